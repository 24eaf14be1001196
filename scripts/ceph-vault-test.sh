#!/usr/bin/env bash
# The store server with its stores in an S3 bucket: a one-node Ceph cluster
# (scripts/ceph-s3.sh) in a private folder, kro-stored on 127.0.0.1 serving three stores
# on s3:// backends under their own prefixes of one bucket (S1 and S2 ordinary, L1 for
# large files, with a server staging root), and vvs as the host storing and fetching
# through it, byte for byte compared; the objects in the bucket are checked against the
# stores' receipts. Then the faults: radosgw killed while kro-stored sends a stream to it
# and while it reads one from it (the error names the file, nothing partial is visible,
# the same request works once radosgw runs again), and vvs killed in the middle of an
# upload (kro-stored aborts its multipart upload: nothing is left in the bucket).
# Each check prints one PASS or FAIL line; everything started is stopped by pid on every
# way out.
#
# Usage: scripts/ceph-vault-test.sh [--long] BUILD_DIR
#   --long   bigger data (1,000 small files, 256 MiB streams) and a bigger memstore
# Exit status: 0 when every check passed, 1 when one failed, 2 on a usage error, 77 when
# skipped (the Ceph packages are missing and installing them needs root).
# KRO_CEPH_VAULT_TEST_KEEP=1 keeps the work folder (settings, logs, the files moved) for
# a look afterwards; the cluster is stopped all the same.
set -euo pipefail
trap 'exit 143' TERM INT

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ceph=$here/scripts/ceph-s3.sh
# shellcheck source-path=SCRIPTDIR source=lib/stop-by-pid.sh
. "$here/scripts/lib/stop-by-pid.sh"
# shellcheck source-path=SCRIPTDIR source=lib/vault-checks.sh
. "$here/scripts/lib/vault-checks.sh"

long=0
if [ "${1:-}" = --long ]; then
  long=1
  shift
fi
if [ $# -ne 1 ] || [ "${1:0:1}" = - ]; then
  echo "usage: scripts/ceph-vault-test.sh [--long] BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || {
  echo "ceph-vault-test: no build folder $1" >&2
  exit 2
}
vvs=$build/bin/vvs
stored=$build/bin/kro-stored
for program in "$vvs" "$stored"; do
  [ -x "$program" ] || {
    echo "ceph-vault-test: $program is missing: build first (cmake --build $build)" >&2
    exit 1
  }
done

MiB=$((1024 * 1024))
if [ $long = 1 ]; then
  small_files=1000
  mid_files=8
  large_bytes=$((512 * MiB))
  cut_bytes=$((256 * MiB))
  memstore_mb=3072
  client_seconds=600
else
  small_files=300
  mid_files=3
  large_bytes=$((24 * MiB))
  cut_bytes=$((64 * MiB))
  memstore_mb=1024
  client_seconds=120
fi
# The client's network settings: short, so a fault ends a request within seconds (a
# check-in's commit and a large file's adoption send blanks while the server puts the
# streams into the bucket, so they may take longer).
connect_timeout=2
low_speed_seconds=10
retries=1

work=""
cluster=""
client_pids=()
server_pid=""
server_live() { kill -0 "$server_pid" 2>/dev/null && echo "$server_pid"; }
stop_server() {
  [ -n "$server_pid" ] || return 0
  stop_by_pid kro-stored 5 server_live >/dev/null || echo "ceph-vault-test: $stop_error" >&2
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
cleanup() {
  local pid
  trap '' TERM INT
  for pid in "${client_pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  stop_server
  if [ -n "$cluster" ]; then
    "$ceph" down "$cluster" >/dev/null 2>&1 || echo "ceph-vault-test: ceph-s3.sh down $cluster failed" >&2
  fi
  if [ -n "$work" ] && [ -d "$work" ]; then
    if [ "${KRO_CEPH_VAULT_TEST_KEEP:-0}" = 1 ]; then
      echo "ceph-vault-test: kept $work"
    else
      rm -rf -- "$work"
    fi
  fi
}
trap cleanup EXIT

umask 077
work=$(mktemp -d "${TMPDIR:-/tmp}/kro-ceph-vault.XXXXXX")
cluster=$work/ceph
srv=$work/server      # the server's files: settings, keys, log
cli=$work/client      # the host's files: settings, data, temporaries, files sent and fetched
staging=$work/staging # the large-file staging root both see
mkdir -p "$srv" "$staging" "$cli/settings" "$cli/data" "$cli/tmp" "$cli/files" "$cli/got" \
  "$cli/lfwork/files" "$cli/lfwork/got"

# --- the cluster ---------------------------------------------------------------------
set +e
KRO_CEPH_MEMSTORE_MB=$memstore_mb "$ceph" up "$cluster" >"$work/ceph-up.log" 2>&1
status=$?
set -e
if [ $status = 77 ]; then
  grep -m1 '^skipped' "$work/ceph-up.log" || echo "skipped: no Ceph cluster could be had here"
  exit 77
fi
if [ $status != 0 ]; then
  echo "ceph-vault-test: the Ceph cluster did not come up:" >&2
  sed 's/^/      /' "$work/ceph-up.log" >&2
  exit 1
fi
# The cluster's settings, read (not sourced: they stay out of every child's environment).
env_value() { sed -n "s/^export $1=//p" "$cluster/s3.env"; }
endpoint=$(env_value KRO_S3_ENDPOINT)
region=$(env_value KRO_S3_REGION)
bucket=$(env_value KRO_S3_BUCKET)
access_key=$(env_value KRO_S3_ACCESS_KEY)
secret_key=$(env_value KRO_S3_SECRET_KEY)
[[ $endpoint =~ ^http://127\.0\.0\.1:[0-9]+$ && $bucket =~ ^[a-z0-9.-]+$ && -n $access_key && -n $secret_key ]] || {
  echo "ceph-vault-test: $cluster/s3.env is not what ceph-s3.sh writes" >&2
  exit 1
}
echo "Ceph up: $endpoint, bucket $bucket"

# --- the bucket, seen directly ---------------------------------------------------------
# s3 OUT CURL-ARGS... URL-PATH-AND-QUERY: a signed request; prints the HTTP status. The
# key pair reaches curl on its standard input, never on its command line.
s3() {
  local out=$1
  shift
  local target=${*: -1}
  printf 'user = "%s:%s"\n' "$access_key" "$secret_key" |
    curl -K - -s -o "$out" -w '%{http_code}' --max-time 10 --aws-sigv4 "aws:amz:$region:s3" \
      -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' "${@:1:$#-1}" "$endpoint$target" || true
}
# Percent-encodes everything but RFC 3986's unreserved characters, and "/" in a path
# (url_encode) but not in a query's value (query_encode), as the signature wants it.
url_encode() { percent_encode "$1" '/'; }
query_encode() { percent_encode "$1" ''; }
percent_encode() { # TEXT KEEP
  local LC_ALL=C text=$1 i c out=""
  for ((i = 0; i < ${#text}; i++)); do
    c=${text:i:1}
    case $c in
      [A-Za-z0-9._~-]) out+=$c ;;
      "$2") out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}
xml_unescape() { sed -e 's/&lt;/</g; s/&gt;/>/g; s/&quot;/"/g; s/&apos;/'"'"'/g; s/&#39;/'"'"'/g; s/&amp;/\&/g'; }
# Every object under PREFIX as "key<TAB>size", sorted; paged, at most 100 pages.
list_objects() { # PREFIX
  local token="" page=0 answer=$work/list.xml more
  while [ $page -lt 100 ]; do
    # the parameters in the order the signature wants them
    local query="/$bucket?"
    [ -z "$token" ] || query+="continuation-token=$(query_encode "$token")&"
    query+="list-type=2&prefix=$(query_encode "$1")"
    [ "$(s3 "$answer" "$query")" = 200 ] || {
      echo "ceph-vault-test: listing $1 of $bucket failed: $(head -c 300 "$answer")" >&2
      return 1
    }
    sed 's/<Contents>/\n/g' "$answer" | sed -n 's:.*<Key>\([^<]*\)</Key>.*<Size>\([0-9]*\)</Size>.*:\1\t\2:p' | xml_unescape
    more=$(grep -o '<IsTruncated>true</IsTruncated>' "$answer" || true)
    [ -n "$more" ] || break
    token=$(grep -o '<NextContinuationToken>[^<]*' "$answer" | sed 's/^<NextContinuationToken>//' | xml_unescape)
    page=$((page + 1))
  done | sort
}
# The keys of the multipart uploads not completed nor aborted under PREFIX, sorted.
list_uploads() { # PREFIX
  local answer=$work/uploads.xml
  [ "$(s3 "$answer" "/$bucket?prefix=$(query_encode "$1")&uploads=")" = 200 ] || {
    echo "ceph-vault-test: listing the uploads of $bucket failed: $(head -c 300 "$answer")" >&2
    return 1
  }
  sed 's/<Upload>/\n/g' "$answer" | sed -n 's:.*<Key>\([^<]*\)</Key>.*:\1:p' | xml_unescape | sort
}

# --- the server ------------------------------------------------------------------------
token=$("$stored" new-token)
token_sha=$(printf '%s\n' "$token" | "$stored" hash-token)
[[ $token_sha =~ ^[0-9a-f]{64}$ ]] || {
  echo "ceph-vault-test: kro-stored hash-token gave no SHA-256" >&2
  exit 1
}
credential="vaulthost:$token"
printf '%s\n%s\n' "$access_key" "$secret_key" >"$srv/s3.keys"
chmod 0600 "$srv/s3.keys"
for store in S1 S2 L1; do openssl rand -hex 32 >"$srv/$store.key"; done
stores=(S1 S2 L1)
prefix_of() { echo "$(tr '[:upper:]' '[:lower:]' <<<"$1")/"; } # S1 -> s1/
backend_of() { echo "s3://$bucket/$(prefix_of "$1")?endpoint=$endpoint&region=$region"; }

write_server_settings() { # PORT
  cat >"$srv/stored.json" <<EOF
{
  "listen": {"address": "127.0.0.1", "port": $1},
  "threads": 4,
  "limits": {"headerTimeoutSeconds": 2, "idleTimeoutSeconds": 10, "stopGraceSeconds": 2},
  "hosts": [{"name": "vaulthost", "tokenSha256": "$token_sha"}],
  "stores": [
    {"name": "S1", "backend": "$(backend_of S1)", "s3Keys": "file:$srv/s3.keys",
     "secretFile": "$srv/S1.key"},
    {"name": "S2", "backend": "$(backend_of S2)", "s3Keys": "file:$srv/s3.keys",
     "secretFile": "$srv/S2.key"},
    {"name": "L1", "backend": "$(backend_of L1)", "s3Keys": "file:$srv/s3.keys",
     "secretFile": "$srv/L1.key", "stagingRoot": "$staging"}
  ],
  "log": "$srv/requests.log"
}
EOF
}

servers=0
# Starts kro-stored on the settings' port and waits for its ready file.
start_server() {
  servers=$((servers + 1))
  rm -f "$srv/ready"
  (exec "$stored" --settings "$srv/stored.json" --ready-file "$srv/ready" </dev/null \
    >>"$srv/stored.out" 2>&1) &
  server_pid=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$srv/ready" ] && break
    server_live >/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$srv/ready" ]; then
    fail "kro-stored did not become ready within 10 s; its output:"
    sed 's/^/      /' "$srv/stored.out" || true
    exit 1
  fi
}

write_server_settings 0
start_server
url=$(cat "$srv/ready")
port=${url##*:}
port=${port%%/*}
[[ $url == "http://127.0.0.1:"* && $port =~ ^[0-9]+$ ]] || {
  echo "ceph-vault-test: unexpected ready URL: $url" >&2
  exit 1
}
write_server_settings "$port" # a restarted server comes back where the host looks
echo "kro-stored serves $url"

# --- the host ------------------------------------------------------------------------
cat >"$cli/settings/Stores.json" <<EOF
{
  "stores": [
    {"name": "S1", "actionUrl": "$url/stores/S1", "kind": "ordinary"},
    {"name": "S2", "actionUrl": "$url/stores/S2", "kind": "ordinary"},
    {"name": "L1", "actionUrl": "$url/stores/L1", "kind": "largefile"}
  ],
  "network": {"connectTimeoutSeconds": $connect_timeout, "lowSpeedBytesPerSecond": 1024,
              "lowSpeedSeconds": $low_speed_seconds, "retries": $retries,
              "retryBaseMilliseconds": 100, "retryMaxMilliseconds": 400}
}
EOF

# vvs as the host; the credential goes through the environment of that one process,
# which may take client_seconds at most.
client() {
  KRO_STORE_CREDENTIAL=$credential KRO_SETTINGS_DIR=$cli/settings KRO_DATA_DIR=$cli/data \
    KROTemp=$cli/tmp UnixLFRootWorkingDir=$cli/lfwork UnixLFRootStagingDir=$staging \
    WindowsLFRootWorkingDir=$cli/lfwork WindowsLFRootStagingDir=$staging LFServerType=1 \
    timeout -k 5 "$client_seconds" "$vvs" "$@"
}
# The same in the background, as the very process in $client_pid (stopped on every way out).
client_pid=""
client_in_background() { # OUT ERR ARGS...
  local out=$1 err=$2
  shift 2
  (
    export KRO_STORE_CREDENTIAL=$credential KRO_SETTINGS_DIR=$cli/settings KRO_DATA_DIR=$cli/data \
      KROTemp=$cli/tmp UnixLFRootWorkingDir=$cli/lfwork UnixLFRootStagingDir=$staging \
      WindowsLFRootWorkingDir=$cli/lfwork WindowsLFRootStagingDir=$staging LFServerType=1
    exec "$vvs" "$@"
  ) >"$out" 2>"$err" &
  client_pid=$!
  client_pids+=("$client_pid")
}

small_sizes=(0 1 100 4095 4096 4097 16384 65535 65536 131072)
for ((i = 0; i < small_files; i++)); do
  make_file "$cli/files/doc-$i.bin" "${small_sizes[i % ${#small_sizes[@]}]}"
done
mid_sizes=($((MiB - 1)) $((3 * MiB)) $((8 * MiB + 1)) $((5 * MiB)))
for ((i = 0; i < mid_files; i++)); do
  make_file "$cli/files/mid-$i.bin" "${mid_sizes[i % ${#mid_sizes[@]}]}"
done
make_file "$cli/files/with blank.txt" 777


# What the receipts of LIST say each store holds: "key<TAB>size<TAB>md5" (the key is the
# store's prefix and the stream's name), sorted. A receipt is "ZUBReceipt;store=URL;
# streams=N;bytes=B;" (files=N for large files), then N entries "name:size:md5;" with
# "%", ";" and ":" of names percent-encoded; what follows the N entries is not read.
receipt_entries() { # LIST
  local key size md5
  awk -F'\t' '$1 == "receipt" { print $2 "\t" $3 }' "$1" |
    awk -F'\t' '{
      n = split($2, part, ";"); want = -1; first = 0
      for (i = 2; i <= n && !first; i++) {
        if (part[i] ~ /^(streams|files)=[0-9]+$/) { sub(/^[a-z]+=/, "", part[i]); want = part[i] + 0 }
        else if (part[i] !~ /^(store|bytes)=/) first = i
      }
      if (want < 0 || !first) { print "BROKEN\t" $1; next }
      for (i = first; i < first + want; i++) {
        if (split(part[i], field, ":") != 3) { print "BROKEN\t" $1; next }
        print tolower($1) "/" field[1] "\t" field[2] "\t" field[3]
      }
    }' |
    while IFS=$'\t' read -r key size md5; do
      printf '%b\t%s\t%s\n' "${key//%/\\x}" "$size" "$md5"
    done | sort
}
all_receipts=$work/receipts.all
: >"$all_receipts"
# Every stream the receipts of LIST name is an object of that size whose metadata holds
# the receipt's size and MD5.
check_bucket() { # WHAT LIST
  local entries=$work/receipt.entries key size md5 bad=0 total=0 line
  receipt_entries "$2" >"$entries"
  if [ ! -s "$entries" ] || grep -q '^BROKEN' "$entries"; then
    fail "the bucket after $1: the receipts list no stream, or cannot be read: $(grep -m1 '^BROKEN' "$entries" || true)"
    return 1
  fi
  cat "$entries" >>"$all_receipts"
  # One curl for all of them: HEAD each object, print its status and metadata.
  {
    printf 'user = "%s:%s"\n' "$access_key" "$secret_key"
    while IFS=$'\t' read -r key _ _; do
      printf 'url = "%s/%s/%s"\noutput = "/dev/null"\n' "$endpoint" "$bucket" "$(url_encode "$key")"
    done <"$entries"
  } | curl -K - -s -I --max-time 60 --aws-sigv4 "aws:amz:$region:s3" \
    -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' \
    -w '%{http_code}\t%header{content-length}\t%header{x-amz-meta-size}\t%header{x-amz-meta-md5}\n' \
    >"$work/heads" || true
  while IFS=$'\t' read -r key size md5 && IFS= read -r line <&3; do
    total=$((total + 1))
    if [ "$line" != "200	$size	$size	$md5" ]; then
      bad=$((bad + 1))
      [ $bad -gt 3 ] || note "$key: receipt $size $md5, object: $(tr '\t' ' ' <<<"$line")"
    fi
  done <"$entries" 3<"$work/heads"
  if [ $bad = 0 ] && [ "$total" = "$(wc -l <"$entries")" ]; then
    pass "the bucket after $1: $total objects of the receipts' size and MD5"
  else
    fail "the bucket after $1: $bad of $(wc -l <"$entries") objects differ from the receipts"
  fi
}

mapfile -t docs < <(find "$cli/files" -maxdepth 1 -name 'doc-*' | sort -V)
mapfile -t mids < <(find "$cli/files" -maxdepth 1 -name 'mid-*' | sort -V)
put_files "plain" "$cli/plain.list" -- "${docs[@]}" "${mids[@]}" "$cli/files/with blank.txt" || true
check_bucket "put plain" "$cli/plain.list" || true
get_and_compare "plain" "$cli/plain.list" "$cli/got/plain" || true
get_and_compare "--compress" "$cli/plain.list" "$cli/got/compressed" --compress || true
get_and_compare "--threads 8" "$cli/plain.list" "$cli/got/threads" --threads 8 || true

mkdir -p "$cli/files/tx"
for i in 0 1 2 3 4 5; do cp "${docs[i]}" "$cli/files/tx/tx-$i.bin"; done
cp "${mids[0]}" "$cli/files/tx/tx-mid.bin"
put_files "--transaction" "$cli/tx.list" --transaction -- "$cli/files/tx/"* || true
check_bucket "put --transaction" "$cli/tx.list" || true
get_and_compare "of a transaction" "$cli/tx.list" "$cli/got/tx" || true

make_file "$cli/lfwork/files/large.bin" "$large_bytes"
put_files "--large ($large_bytes bytes)" "$cli/large.list" --large -- "$cli/lfwork/files/large.bin" || true
check_bucket "put --large" "$cli/large.list" || true
get_and_compare "--large" "$cli/large.list" "$cli/lfwork/got/large" --large || true
if [ -z "$(find "$staging" -type f -print -quit)" ]; then
  pass "the staging root holds no file after the large-file round trip"
else
  fail "the staging root keeps: $(find "$staging" -type f | head -n 3 | tr '\n' ' ')"
fi

# The visible objects of every store (hidden staging under PREFIX.tmp/ aside).
visible_objects() {
  local store
  for store in "${stores[@]}"; do list_objects "$(prefix_of "$store")"; done |
    awk -F'\t' '$1 !~ /^[^\/]*\/\.tmp\//' | sort
}
# The leftovers of writes cut short: staged objects and unfinished multipart uploads.
leftovers() {
  local store
  for store in "${stores[@]}"; do
    list_objects "$(prefix_of "$store").tmp/" | sed 's/^/object /'
    list_uploads "$(prefix_of "$store")" | sed 's/^/upload /'
  done
}
visible_objects >"$work/objects-before-faults"
awk -F'\t' '{ print $1 "\t" $2 }' "$all_receipts" | sort -u >"$work/receipted-objects"
if cmp -s "$work/objects-before-faults" "$work/receipted-objects"; then
  pass "the bucket holds exactly the $(wc -l <"$work/receipted-objects") streams of the receipts"
else
  fail "the bucket and the receipts differ: $(diff "$work/receipted-objects" "$work/objects-before-faults" | grep '^[<>]' | head -n 4 | tr '\n' ' ')"
fi
leftovers >"$work/leftovers-before-faults"
if [ ! -s "$work/leftovers-before-faults" ]; then
  pass "no staged object or unfinished upload left by the round trips"
else
  fail "the round trips left: $(head -n 4 "$work/leftovers-before-faults" | tr '\n' ' ')"
fi

# --- radosgw killed while kro-stored sends a stream to it -------------------------------
# How far the background vvs is: the bytes it has read (rchar: the file it sends) or
# written (wchar: the file it fetches), from /proc; 0 once it has ended.
io_bytes() { # rchar|wchar
  local key value
  { while read -r key value; do
    [ "$key" != "$1:" ] || {
      echo "$value"
      return 0
    }
  done <"/proc/$client_pid/io"; } 2>/dev/null || true
  echo 0
}
# Waits until the background vvs has moved more than BYTES (at most 15 s) while it runs.
wait_for_bytes() { # rchar|wchar BYTES
  local i
  for ((i = 0; i < 1500; i++)); do
    [ "$(io_bytes "$1")" -le "$2" ] || return 0
    kill -0 "$client_pid" 2>/dev/null || return 1
    sleep 0.01
  done
  return 1
}
# A quarter of the stream in: kro-stored has begun its multipart upload and sends parts.
quarter=$((cut_bytes / 4))
# SIGKILL at once, by the pid and start time the cluster folder records (ceph-s3.sh
# rgw-kill does the same, a shell start later); then rgw-kill waits until it is gone.
kill_rgw() {
  local pid started
  read -r pid started <"$cluster/pid/rgw" || true
  [ -z "$pid" ] || [ "$(start_time "$pid" || true)" != "$started" ] || kill -KILL "$pid" 2>/dev/null || true
  "$ceph" rgw-kill "$cluster" >>"$work/rgw.log" 2>&1
}
start_rgw() {
  if "$ceph" rgw-start "$cluster" >>"$work/rgw.log" 2>&1; then
    echo "radosgw started again"
  else
    fail "radosgw did not start again: $(tail -n 5 "$work/rgw.log" | tr '\n' ' ')"
    exit 1
  fi
}
make_file "$cli/files/cut.bin" "$cut_bytes"
client_in_background "$cli/cut.out" "$cli/cut.err" put "$cli/files/cut.bin"
if wait_for_bytes rchar "$quarter"; then
  moved=$(io_bytes rchar)
  kill_rgw
  note "radosgw killed with $moved bytes read by vvs"
  wait_client 30
  if [ "$client_status" = 1 ] && grep -q 'cut.bin' "$cli/cut.err"; then
    pass "upload cut by radosgw's death fails (exit 1) naming the file"
    note "$(grep -m1 'cut.bin' "$cli/cut.err" | head -c 400)"
  else
    fail "upload cut by radosgw's death: exit $client_status; $(head -c 600 "$cli/cut.err")"
  fi
  start_rgw
  visible_objects >"$work/objects-after-cut"
  cut_name=$(grep -o "sending stream '[^']*'" "$cli/cut.err" | head -n 1 | sed "s/^sending stream '//; s/'\$//" || true)
  if [ -z "$cut_name" ]; then
    fail "the cut upload's error does not name its stream: $(head -c 400 "$cli/cut.err")"
  elif cut -f1 "$work/objects-after-cut" | grep -qF -- "/$cut_name"; then
    fail "an object is under the cut stream's name $cut_name"
  elif cmp -s "$work/objects-before-faults" "$work/objects-after-cut"; then
    pass "no object visible from the cut upload, none under its name"
  else
    fail "the cut upload changed the visible objects: $(diff "$work/objects-before-faults" "$work/objects-after-cut" | grep '^[<>]' | head -n 4 | tr '\n' ' ')"
  fi
  leftovers >"$work/leftovers-after-rgw-kill"
  note "left in the bucket by the cut upload (reported, not checked): $(sed 's/ .*//' "$work/leftovers-after-rgw-kill" | sort | uniq -c | awk '{ printf "%s %s ", $1, $2 }')"
  put_files "of the cut file once radosgw runs again" "$cli/cut.list" -- "$cli/files/cut.bin" || true
  check_bucket "the cut file's put" "$cli/cut.list" || true
  get_and_compare "of the cut file" "$cli/cut.list" "$cli/got/cut" || true
else
  wait_client 60
  fail "upload to cut: vvs did not read a quarter of the file within 15 s (exit $client_status); $(head -c 600 "$cli/cut.err")"
fi

# --- radosgw killed while kro-stored reads a stream from it -----------------------------
mapfile -t cut_url < <(urls_of "$cli/cut.list" 2>/dev/null || true)
if [ ${#cut_url[@]} = 1 ]; then
  mkdir -p "$cli/got/killed"
  client_in_background "$cli/killed.out" "$cli/killed.err" get --to "$cli/got/killed" "${cut_url[0]}"
  if wait_for_bytes wchar "$quarter"; then
    moved=$(io_bytes wchar)
    kill_rgw
    note "radosgw killed with $moved bytes written by vvs"
    wait_client 30
    if [ "$client_status" = 1 ] && grep -Eq 'cut\.bin|S1|S2' "$cli/killed.err"; then
      pass "download cut by radosgw's death fails (exit 1) naming the stream's store or file"
      note "$(head -n1 "$cli/killed.err" | head -c 400)"
    else
      fail "download cut by radosgw's death: exit $client_status; $(head -c 600 "$cli/killed.err")"
    fi
    if [ -z "$(ls -A "$cli/got/killed")" ]; then
      pass "the cut download left no file under any name in its folder"
    else
      fail "the cut download left: $(ls -A "$cli/got/killed" | head -c 200)"
    fi
    start_rgw
    get_and_compare "of the cut download once radosgw runs again" "$cli/cut.list" "$cli/got/killed" || true
  else
    wait_client 60
    fail "download to cut: vvs did not write a quarter of the stream within 15 s (exit $client_status); $(head -c 600 "$cli/killed.err")"
  fi
else
  fail "download to cut: the stream to fetch was not stored"
fi

# --- after kro-stored's restart, no leftover of the radosgw kills -----------------------
# kro-stored sweeps a store's leftovers when it opens it. Whether this build does: an
# upload begun by hand before the restart is gone after it. Until it does, what the
# kills left is reported only.
check_sweep_after_restart() {
  local marker i
  marker="$(prefix_of S1).tmp/sweep-probe"
  [ "$(s3 "$work/probe-upload.xml" -X POST "/$bucket/$(url_encode "$marker")?uploads=")" = 200 ] || {
    fail "a multipart upload to probe kro-stored's sweep could not be begun: $(head -c 300 "$work/probe-upload.xml")"
    return 1
  }
  stop_server
  start_server
  echo "kro-stored restarted"
  # The sweep may still run once the server is ready: the probe gets 3 s to go.
  for ((i = 0; i < 30; i++)); do
    leftovers >"$work/leftovers-after-restart"
    grep -qxF "upload $marker" "$work/leftovers-after-restart" || break
    sleep 0.1
  done
  if grep -qxF "upload $marker" "$work/leftovers-after-restart"; then
    note "kro-stored does not sweep leftovers when it opens a store: $(wc -l <"$work/leftovers-after-restart") left (reported, not checked)"
    return 0
  fi
  if [ ! -s "$work/leftovers-after-restart" ]; then
    pass "after kro-stored's restart no staged object or unfinished upload is left"
  else
    fail "kro-stored's restart swept its probe but left: $(head -n 4 "$work/leftovers-after-restart" | tr '\n' ' ')"
  fi
}
check_sweep_after_restart || true

# --- vvs killed in the middle of an upload, radosgw alive -------------------------------
visible_objects >"$work/objects-before-vvs-kill"
leftovers >"$work/leftovers-before-vvs-kill"
make_file "$cli/files/abandoned.bin" "$cut_bytes"
client_in_background "$cli/abandoned.out" "$cli/abandoned.err" put "$cli/files/abandoned.bin"
uploads_begun() { [ "$(grep -c '^upload ' "$1" || true)" -gt "$(grep -c '^upload ' "$work/leftovers-before-vvs-kill" || true)" ]; }
if wait_for_bytes rchar "$quarter"; then
  # Held still while the bucket is looked at, so the kill surely lands mid-upload.
  kill -STOP "$client_pid" 2>/dev/null || true
  for ((i = 0; i < 20; i++)); do
    leftovers >"$work/leftovers-at-vvs-kill"
    uploads_begun "$work/leftovers-at-vvs-kill" && break
    sleep 0.05
  done
  kill -KILL "$client_pid" 2>/dev/null || true
  wait "$client_pid" 2>/dev/null || true
  if uploads_begun "$work/leftovers-at-vvs-kill"; then
    note "vvs killed with a multipart upload under way"
  else
    fail "vvs killed mid-upload: no multipart upload was under way when it was killed"
  fi
  # kro-stored notices the cut body at once (the connection closes) and aborts the upload.
  for ((i = 0; i < 100; i++)); do
    leftovers >"$work/leftovers-after-vvs-kill"
    cmp -s "$work/leftovers-before-vvs-kill" "$work/leftovers-after-vvs-kill" && break
    sleep 0.1
  done
  if cmp -s "$work/leftovers-before-vvs-kill" "$work/leftovers-after-vvs-kill"; then
    pass "vvs killed mid-upload: kro-stored left no multipart upload or staged object"
  else
    fail "vvs killed mid-upload: within 10 s still left: $(diff "$work/leftovers-before-vvs-kill" "$work/leftovers-after-vvs-kill" | grep '^>' | head -n 4 | tr '\n' ' ')"
  fi
  visible_objects >"$work/objects-after-vvs-kill"
  if cmp -s "$work/objects-before-vvs-kill" "$work/objects-after-vvs-kill"; then
    pass "vvs killed mid-upload: no object visible from it"
  else
    fail "vvs killed mid-upload changed the visible objects: $(diff "$work/objects-before-vvs-kill" "$work/objects-after-vvs-kill" | grep '^[<>]' | head -n 4 | tr '\n' ' ')"
  fi
else
  wait_client 60
  fail "upload to abandon: vvs did not read a quarter of the file within 15 s (exit $client_status); $(head -c 600 "$cli/abandoned.err")"
fi

stop_server

# A check-in's commit and a large file's adoption end only once every stream is in the
# bucket; meanwhile the server keeps the answer alive with blanks, so the client's
# low-speed limit no longer cuts it: the longest such answer, beside the limit, shows
# how much longer than the limit the store may take.
longest=$(sed -n 's/.*"durationMs":\([0-9]*\),"operation":"\(commitBatch\|adopt\)".*/\1 \2/p' \
  "$srv/requests.log" 2>/dev/null | sort -n | tail -n 1)
[ -z "$longest" ] || note "longest kept-alive answer: ${longest#* } in ${longest%% *} ms (the client's low-speed limit: $low_speed_seconds s)"

# The host's token and the S3 keys are secrets: no output, error text or log may hold them.
# The patterns go to grep in a private file, not on its command line.
printf '%s\n%s\n' "$token" "$secret_key" >"$work/secrets"
leaks=$(grep -rlF --exclude-dir=files --exclude-dir=lfwork --exclude-dir=got --exclude-dir=ceph \
  --exclude=s3.keys --exclude=secrets -f "$work/secrets" "$work" 2>/dev/null || true)
rm -f "$work/secrets"
if [ -z "$leaks" ]; then
  pass "the host's token and the S3 secret key are in no output or log"
else
  fail "a secret was written to: $(echo "$leaks" | tr '\n' ' ')"
fi

if [ $failures = 0 ]; then
  echo "ceph-vault-test: every check passed"
  exit 0
fi
echo "ceph-vault-test: $failures checks failed"
exit 1
