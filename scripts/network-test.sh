#!/usr/bin/env bash
# The store server and the client on two hosts (network namespaces, scripts/two-hosts.sh):
# kro-stored serves stores on folders of host A over TLS, vvs in host B stores and fetches
# through it, byte for byte compared; then the faults a network brings: the server killed
# in the middle of an upload and of a download, the link dropped, the link refused, healed.
# Each check prints one PASS or FAIL line; everything started is stopped by pid on every
# way out.
#
# Usage: scripts/network-test.sh [--long] BUILD_DIR
#   --long   bigger streams (1 GiB instead of 64 MiB) and more files
# Exit status: 0 when every check passed, 1 when one failed, 2 on a usage error, 77 when
# skipped (not root, or no network namespaces here). KRO_NETWORK_TEST_KEEP=1 keeps the
# work folder (certificate, settings, logs) for a look afterwards.
set -euo pipefail
trap 'exit 143' TERM INT

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
two=$here/scripts/two-hosts.sh

long=0
if [ "${1:-}" = --long ]; then
  long=1
  shift
fi
if [ $# -ne 1 ] || [ "${1:0:1}" = - ]; then
  echo "usage: scripts/network-test.sh [--long] BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" 2>/dev/null && pwd) || {
  echo "network-test: no build folder $1" >&2
  exit 2
}
vvs=$build/bin/vvs
stored=$build/bin/kro-stored
for program in "$vvs" "$stored"; do
  [ -x "$program" ] || {
    echo "network-test: $program is missing: build first (cmake --build $build)" >&2
    exit 1
  }
done
if [ "$(id -u)" != 0 ]; then
  echo "skipped: the network tests need root (network namespaces and nftables)"
  exit 77
fi

if [ $long = 1 ]; then
  big_bytes=$((1024 * 1024 * 1024))
  small_files=40
else
  big_bytes=$((64 * 1024 * 1024))
  small_files=12
fi
# The client's network settings; the time bounds below are computed from them.
connect_timeout=2
low_speed_seconds=3
retries=1
retry_base_ms=100
retry_max_ms=400
stores=3 # S1, S2, L1
# Slow enough that a kill lands in the middle of a stream, fast enough to stay short;
# the large stream then takes longer than a few of the server's header timeouts (1 s), so
# a server that took a slow but steady reader for a stalled one would cut it.
shaped_rate=160mbit
[ $long = 0 ] || shaped_rate=1gbit

# shellcheck source-path=SCRIPTDIR source=lib/vault-checks.sh
. "$here/scripts/lib/vault-checks.sh"

work=""
client_pids=()
cleanup() {
  local pid
  for pid in "${client_pids[@]}"; do
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  "$two" down >/dev/null 2>&1 || echo "network-test: two-hosts.sh down failed" >&2
  if [ -n "$work" ] && [ -d "$work" ]; then
    if [ "${KRO_NETWORK_TEST_KEEP:-0}" = 1 ]; then
      echo "network-test: kept $work"
    else
      rm -rf -- "$work"
    fi
  fi
}
trap cleanup EXIT

# One run per checkout at a time: a second "up" would tear down the first run's hosts.
state=$("$two" names | awk '$1 == "STATE" { print $2 }')
exec 9>"$state.lock"
flock -n 9 || {
  echo "network-test: another run of this checkout holds $state.lock" >&2
  exit 1
}

set +e
"$two" up
status=$?
set -e
if [ $status = 77 ]; then exit 77; fi
[ $status = 0 ] || {
  echo "network-test: the two hosts could not be made" >&2
  exit 1
}
read -r _ _ addr_a < <("$two" names | grep '^A ')

umask 077
work=$(mktemp -d "${TMPDIR:-/tmp}/kro-network-test.XXXXXX")
srv=$work/a        # host A's files: settings, certificate, store folders
cli=$work/b        # host B's files: settings, data, temporaries, files sent and fetched
staging=$work/staging # shared by both hosts, as a large-file staging root on a file server
mkdir -p "$srv/stores/S1" "$srv/stores/S2" "$srv/stores/L1" "$staging" \
  "$cli/settings" "$cli/data" "$cli/tmp" "$cli/files" "$cli/got" "$cli/lfwork/files" \
  "$cli/lfwork/got"

# --- host A: certificate, token, settings, server -----------------------------------
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=$addr_a" -addext "subjectAltName=IP:$addr_a" \
  -keyout "$srv/server.key" -out "$srv/server.pem" 2>"$srv/openssl.log" || {
  cat "$srv/openssl.log" >&2
  exit 1
}
token=$("$stored" new-token)
[ ${#token} -ge 16 ] || {
  echo "network-test: kro-stored new-token gave no token" >&2
  exit 1
}
token_sha=$(printf '%s\n' "$token" | "$stored" hash-token)
[[ $token_sha =~ ^[0-9a-f]{64}$ ]] || {
  echo "network-test: kro-stored hash-token gave no SHA-256" >&2
  exit 1
}
credential="hostb:$token"
for store in S1 S2 L1; do openssl rand -hex 32 >"$srv/$store.key"; done

write_server_settings() { # PORT
  cat >"$srv/stored.json" <<EOF
{
  "listen": {"address": "$addr_a", "port": $1},
  "tls": {"certificate": "$srv/server.pem", "key": "$srv/server.key"},
  "threads": 4,
  "limits": {"headerTimeoutSeconds": 1, "idleTimeoutSeconds": 10, "stopGraceSeconds": 2},
  "hosts": [{"name": "hostb", "tokenSha256": "$token_sha"}],
  "stores": [
    {"name": "S1", "backend": "file://$srv/stores/S1", "secretFile": "$srv/S1.key"},
    {"name": "S2", "backend": "file://$srv/stores/S2", "secretFile": "$srv/S2.key"},
    {"name": "L1", "backend": "file://$srv/stores/L1", "secretFile": "$srv/L1.key",
     "stagingRoot": "$staging"}
  ]
}
EOF
}

servers=0
server_name=""
port=0
# Starts kro-stored in host A on the settings' port and waits for its ready file.
start_server() {
  servers=$((servers + 1))
  server_name=server$servers
  rm -f "$srv/ready"
  "$two" start A "$server_name" "$stored" --settings "$srv/stored.json" --ready-file "$srv/ready" \
    >/dev/null 9>&-
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$srv/ready" ] && break
    "$two" running "$server_name" || break
    sleep 0.1
  done
  if [ ! -s "$srv/ready" ]; then
    fail "kro-stored did not become ready within 10 s; its output:"
    sed 's/^/      /' "$state/$server_name.log" || true
    exit 1
  fi
}

write_server_settings 0
start_server
url=$(cat "$srv/ready")
port=${url##*:}
port=${port%%/*}
[[ $url == "https://$addr_a:"* && $port =~ ^[0-9]+$ ]] || {
  echo "network-test: unexpected ready URL: $url" >&2
  exit 1
}
write_server_settings "$port" # a restarted server comes back where the clients look
echo "kro-stored serves $url in host A"

# --- host B: the client's settings ---------------------------------------------------
cat >"$cli/settings/Stores.json" <<EOF
{
  "stores": [
    {"name": "S1", "actionUrl": "$url/stores/S1", "kind": "ordinary"},
    {"name": "S2", "actionUrl": "$url/stores/S2", "kind": "ordinary"},
    {"name": "L1", "actionUrl": "$url/stores/L1", "kind": "largefile"}
  ],
  "network": {"connectTimeoutSeconds": $connect_timeout, "lowSpeedBytesPerSecond": 1024,
              "lowSpeedSeconds": $low_speed_seconds, "retries": $retries,
              "retryBaseMilliseconds": $retry_base_ms, "retryMaxMilliseconds": $retry_max_ms,
              "caFile": "$srv/server.pem"}
}
EOF

# vvs in host B; the credential goes through the environment of that one process.
client() {
  KRO_STORE_CREDENTIAL=$credential KRO_SETTINGS_DIR=$cli/settings KRO_DATA_DIR=$cli/data \
    KROTemp=$cli/tmp UnixLFRootWorkingDir=$cli/lfwork UnixLFRootStagingDir=$staging \
    WindowsLFRootWorkingDir=$cli/lfwork WindowsLFRootStagingDir=$staging LFServerType=1 "$two" exec B "$vvs" "$@" 9>&-
}
# The same in the background; its pid lands in $client_pid (stopped on every way out).
client_pid=""
client_in_background() { # OUT ERR ARGS...
  local out=$1 err=$2
  shift 2
  client "$@" >"$out" 2>"$err" &
  client_pid=$!
  client_pids+=("$client_pid")
}

health=$("$two" exec B curl -sS --max-time 5 --cacert "$srv/server.pem" "$url/health" 2>&1) || true
if [[ $health == *'"ok"'* ]]; then pass "health answered from host B"; else fail "health: $health"; fi

sizes=(0 1 4096 65537 307200 1048575 1048576 1048577 3000001)
for ((i = 0; i < small_files; i++)); do
  make_file "$cli/files/doc-$i.bin" "${sizes[i % ${#sizes[@]}]}"
done
make_file "$cli/files/with blank.txt" 777
make_file "$cli/files/big.bin" "$big_bytes"


mapfile -t docs < <(find "$cli/files" -maxdepth 1 -name 'doc-*' | sort)
put_files "plain" "$cli/plain.list" -- "${docs[@]}" "$cli/files/with blank.txt" || true
get_and_compare "plain" "$cli/plain.list" "$cli/got/plain" || true
get_and_compare "--compress" "$cli/plain.list" "$cli/got/compressed" --compress || true
get_and_compare "--threads 8" "$cli/plain.list" "$cli/got/threads" --threads 8 || true

KRO_ZUB_COMPRESS_CHECKIN=1 put_files "deflated" "$cli/deflated.list" -- "${docs[@]:0:6}" || true
get_and_compare "of deflated uploads" "$cli/deflated.list" "$cli/got/deflated" || true

mkdir -p "$cli/files/tx"
for i in 0 1 2; do cp "${docs[i]}" "$cli/files/tx/tx-$i.bin"; done
put_files "--transaction" "$cli/tx.list" --transaction -- "$cli/files/tx/"* || true
get_and_compare "of a transaction" "$cli/tx.list" "$cli/got/tx" || true

put_files "a large stream ($big_bytes bytes)" "$cli/big.list" -- "$cli/files/big.bin" || true
get_and_compare "a large stream" "$cli/big.list" "$cli/got/big" || true

cp "$cli/files/big.bin" "$cli/lfwork/files/large.bin"
put_files "--large" "$cli/large.list" --large -- "$cli/lfwork/files/large.bin" || true
get_and_compare "--large" "$cli/large.list" "$cli/lfwork/got/large" --large || true

# What the stores show: every visible name of each store folder.
store_names() { find "$srv/stores" -mindepth 2 -maxdepth 2 ! -name '.*' -printf '%P\n' | sort; }

# --- the server killed in the middle of an upload --------------------------------------
"$two" shape "$shaped_rate" >/dev/null
store_names >"$work/names-before-cut"
make_file "$cli/files/cut.bin" "$big_bytes"
# The module's trace names the URL the host made for the file, which put never prints
# for a file it could not store.
KRO_TRACE=PLMxVVS KRO_TRACE_FILE=$cli/cut.trace \
  client_in_background "$cli/cut.out" "$cli/cut.err" put "$cli/files/cut.bin"
# Cut once the server has taken in a few MiB of the stream.
for ((i = 0; i < 150; i++)); do
  [ -n "$(find "$srv/stores" -name '.tmp-*' -size +2M -print -quit)" ] && break
  kill -0 "$client_pid" 2>/dev/null || break
  sleep 0.1
done
cut=0
if [ -n "$(find "$srv/stores" -name '.tmp-*' -size +2M -print -quit)" ]; then
  "$two" signal "$server_name" KILL
  "$two" wait "$server_name" 5
  cut=1
  cut_at=$(now)
  wait_client 30
  took=$(seconds_since "$cut_at")
  if [ "$client_status" = 1 ] && grep -q 'cut.bin' "$cli/cut.err"; then
    pass "upload cut by the server's death fails (exit 1, ${took} s after the kill) naming the file"
    note "$(grep -m1 'cut.bin' "$cli/cut.err" | head -c 400)"
  else
    fail "upload cut by the server's death: exit $client_status; $(head -c 600 "$cli/cut.err")"
  fi
else
  wait_client 30
  fail "upload to cut: no stream arrived at the server within 15 s (exit $client_status); $(head -c 600 "$cli/cut.err")"
  "$two" stop "$server_name" >/dev/null
fi
start_server
echo "kro-stored restarted on the same folders"
if [ $cut = 1 ]; then
  store_names >"$work/names-after-cut"
  if cmp -s "$work/names-before-cut" "$work/names-after-cut"; then
    pass "no partial stream visible after the restart"
  else
    fail "the stores changed by the cut upload: $(diff "$work/names-before-cut" "$work/names-after-cut" | tr '\n' ' ' | head -c 400)"
  fi
  get_and_compare "of committed streams after the restart" "$cli/plain.list" "$cli/got/after-restart" || true
  cut_url=$(grep -so "zub:([0-9A-F]*)SDv1([^ ]*'cut.bin'[^ ]*)" "$cli/cut.trace" | head -n1 || true)
  mkdir -p "$cli/got/cut"
  if [ -z "$cut_url" ]; then
    fail "the cut stream's URL is not in the module's trace $cli/cut.trace"
  elif client get --to "$cli/got/cut" "$cut_url" >"$cli/got/cut.out" 2>"$cli/got/cut.err"; then
    fail "get of the cut stream succeeded"
  elif [ -z "$(ls -A "$cli/got/cut")" ]; then
    pass "get of the cut stream fails cleanly and leaves nothing"
    note "$(head -n1 "$cli/got/cut.err" | head -c 400)"
  else
    fail "get of the cut stream left files: $(ls -A "$cli/got/cut" | head -c 200)"
  fi
fi

# --- the server killed in the middle of a download ---------------------------------------
# Whether a download into FOLDER is under way with more than 2 MiB written: vvs downloads
# into a private .vvs-get-* folder there, and the client writes a stream as a file without
# a name until it is complete (O_TMPFILE), so it is found through the descriptors that
# point into that folder (or by name, where the file system has no unnamed files).
downloading() { # FOLDER
  local fd
  [ -z "$(find "$1" -mindepth 2 -path "$1/.vvs-get-*" -type f -size +2M -print -quit)" ] || return 0
  while read -r fd; do
    [ "$(stat -L -c %s "$fd" 2>/dev/null || echo 0)" -gt $((2 * 1024 * 1024)) ] && return 0
  done < <(find /proc/[0-9]*/fd -maxdepth 1 -lname "$1/.vvs-get-*" 2>/dev/null)
  return 1
}
mapfile -t big_url < <(urls_of "$cli/big.list")
mkdir -p "$cli/got/killed"
if [ ${#big_url[@]} = 1 ]; then
  # The client traces each repeat of a request on its "ZUBHttp" channel.
  KRO_TRACE=ZUBHttp KRO_TRACE_FILE=$cli/killed.trace \
    client_in_background "$cli/killed.out" "$cli/killed.err" get --to "$cli/got/killed" \
    "${big_url[0]}"
  for ((i = 0; i < 150; i++)); do
    downloading "$cli/got/killed" && break
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
  done
  if downloading "$cli/got/killed"; then
    "$two" signal "$server_name" KILL
    "$two" wait "$server_name" 5
    cut_at=$(now)
    # Each retry may wait a connect timeout and a backoff; two seconds for the rest.
    bound=$(awk -v r=$retries -v c=$connect_timeout -v m=$retry_max_ms \
      'BEGIN { printf "%.1f", (r + 1) * c + r * m / 1000 + 2 }')
    wait_client 30
    took=$(seconds_since "$cut_at")
    if [ "$client_status" = 1 ] && grep -Eq "S1|S2|$addr_a" "$cli/killed.err" &&
      within "$took" "$bound"; then
      pass "download cut by the server's death fails in ${took} s (bound ${bound} s) naming the store"
      note "$(head -n1 "$cli/killed.err" | head -c 400)"
    else
      fail "download cut by the server's death: exit $client_status after ${took} s (bound ${bound} s); $(head -c 600 "$cli/killed.err")"
    fi
    repeats=$(grep -c 'try [0-9]* of [0-9]*' "$cli/killed.trace" 2>/dev/null || true)
    if [ "${repeats:-0}" -ge 1 ]; then
      pass "the cut download was tried again ($repeats repeats traced)"
      note "$(grep -m1 'try [0-9]* of [0-9]*' "$cli/killed.trace" | head -c 400)"
    else
      fail "the cut download was not tried again (no repeat in $cli/killed.trace)"
    fi
    if [ -z "$(ls -A "$cli/got/killed")" ]; then
      pass "the cut download left nothing in its folder"
    else
      fail "the cut download left: $(ls -A "$cli/got/killed" | head -c 200)"
    fi
  else
    fail "download to cut: no bytes arrived within 15 s; $(head -c 600 "$cli/killed.err")"
    "$two" stop "$server_name" >/dev/null
  fi
  start_server
  echo "kro-stored restarted"
  get_and_compare "of the large stream after the restart, over the slowed link" "$cli/big.list" \
    "$cli/got/big-again" || true
else
  fail "download to cut: the large stream was not stored"
fi
# --- partitions ---------------------------------------------------------------------------
make_file "$cli/files/probe.bin" 5000
put_files "a stream to fetch across partitions" "$cli/probe.list" -- "$cli/files/probe.bin" || true
mapfile -t one_url < <(urls_of "$cli/probe.list")
# The store could not be reached: an error saying no store holds the stream misleads.
names_unreachable_store() { # WHAT ERR
  if grep -q "$addr_a" "$2" && ! grep -qi 'no store holds' "$2"; then
    pass "$1: the error names the store that could not be reached"
  else
    fail "$1: the error does not say which store could not be reached: $(head -n1 "$2" | head -c 300)"
  fi
}
partition_get() { # MODE DIR
  "$two" partition "$1" both >/dev/null
  mkdir -p "$2"
  local start status
  start=$(now)
  set +e
  KRO_TRACE=ZUBHttp KRO_TRACE_FILE=$2.trace client get --to "$2" "${one_url[0]}" >"$2.out" 2>"$2.err"
  status=$?
  set -e
  took=$(seconds_since "$start")
  get_status=$status
}
if [ ${#one_url[@]} = 1 ]; then
  # A dropped link: every connect runs into its timeout, then the retries; a stream not
  # found in its placement store is looked for in each other store, so each is asked once.
  bound=$(awk -v n=$stores -v r=$retries -v c=$connect_timeout -v m=$retry_max_ms \
    'BEGIN { printf "%.1f", n * ((r + 1) * c + r * m / 1000) + 2 }')
  partition_get drop "$cli/got/drop"
  if [ "$get_status" = 1 ] && within "$took" "$bound"; then
    pass "partition drop: the get times out in ${took} s (bound ${bound} s)"
  else
    fail "partition drop: exit $get_status after ${took} s (bound ${bound} s: $stores stores asked once each)"
  fi
  note "$(grep -c 'try [0-9]* of' "$cli/got/drop.trace" 2>/dev/null || true) requests repeated; $(head -n1 "$cli/got/drop.err" | head -c 400)"
  names_unreachable_store "partition drop" "$cli/got/drop.err"
  # A link dropped in the middle of a download: the stream stalls until the low-speed
  # limit gives up on it, then each retry waits a connect timeout and a backoff. libcurl
  # judges the speed over its last five seconds or so, so it sees the stall about six
  # seconds after the bytes stop (measured with curl alone over this link: 9.2 s for 3 s);
  # ending the session may wait for one more connect.
  "$two" heal >/dev/null
  mkdir -p "$cli/got/stalled"
  [ ${#big_url[@]} = 1 ] && KRO_TRACE=ZUBHttp KRO_TRACE_FILE=$cli/stalled.trace client_in_background "$cli/stalled.out" "$cli/stalled.err" get --to "$cli/got/stalled" \
    "${big_url[0]}"
  for ((i = 0; i < 150 && ${#big_url[@]} == 1; i++)); do
    downloading "$cli/got/stalled" && break
    kill -0 "$client_pid" 2>/dev/null || break
    sleep 0.1
  done
  if downloading "$cli/got/stalled"; then
    "$two" partition drop both >/dev/null
    cut_at=$(now)
    bound=$(awk -v s=$low_speed_seconds -v r=$retries -v c=$connect_timeout -v m=$retry_max_ms \
      'BEGIN { printf "%.1f", s + 6 + r * (c + m / 1000) + c + 2 }')
    wait_client 30
    took=$(seconds_since "$cut_at")
    if [ "$client_status" = 1 ] && within "$took" "$bound" &&
      [ -z "$(ls -A "$cli/got/stalled")" ]; then
      pass "partition drop during a download: fails in ${took} s (bound ${bound} s), nothing left"
      note "$(head -n1 "$cli/stalled.err" | head -c 400)"
    else
      fail "partition drop during a download: exit $client_status after ${took} s (bound ${bound} s), left: $(ls -A "$cli/got/stalled" | head -c 200); $(head -c 600 "$cli/stalled.err")"
    fi
  else
    fail "download to stall: no bytes arrived within 15 s; $(head -c 600 "$cli/stalled.err")"
  fi
  "$two" heal >/dev/null

  # A refused link: a reset at once, so only the backoffs are waited for.
  bound=$(awk -v r=$retries -v m=$retry_max_ms 'BEGIN { printf "%.1f", r * m / 1000 + 1.5 }')
  partition_get reject "$cli/got/reject"
  if [ "$get_status" = 1 ] && within "$took" "$bound"; then
    pass "partition reject: the get fails at once, in ${took} s (bound ${bound} s)"
    note "$(head -n1 "$cli/got/reject.err" | head -c 400)"
  else
    fail "partition reject: exit $get_status after ${took} s (bound ${bound} s); $(head -c 600 "$cli/got/reject.err")"
  fi
  names_unreachable_store "partition reject" "$cli/got/reject.err"
  "$two" heal >/dev/null
  get_and_compare "after the heal" "$cli/probe.list" "$cli/got/healed" || true
else
  fail "partitions: no stream to fetch (its put failed)"
fi
"$two" shape off >/dev/null

"$two" stop "$server_name" >/dev/null

# The host's token is a secret: no output, error text, trace or request log may hold it.
leaks=$(grep -rlF --exclude-dir=files -- "$token" "$work" "$state" 2>/dev/null || true)
if [ -z "$leaks" ]; then
  pass "the host's token is in no output, trace or log"
else
  fail "the host's token was written to: $(echo "$leaks" | tr '\n' ' ')"
fi

if [ $failures = 0 ]; then
  echo "network-test: every check passed"
  exit 0
fi
echo "network-test: $failures checks failed"
exit 1
