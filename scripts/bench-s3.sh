#!/usr/bin/env bash
# The store server with its stores on S3, beside curl against the same S3 service, on the
# same data in the same run: a one-node Ceph cluster (scripts/ceph-s3.sh) comes up in a
# temporary folder, kro-stored serves a store whose backend is an s3:// prefix of its
# bucket, and vvs (the host program, through the plug-in) puts and gets through it;
# curl --aws-sigv4 sends the same PUTs and GETs straight to radosgw, under a prefix of its
# own. Prints a table (ours, curl on as many connections, the ratio, curl on 16) and the
# goals beside it. Everything started is stopped by its pid (the cluster by
# ceph-s3.sh down) on every way out. Not part of CI.
#
# Usage: scripts/bench-s3.sh [--quick] [--rounds N] BUILD_DIR
#   --quick     1,000 files of 16 KiB and a 64 MiB stream (else 10,000 and 1 GiB)
#   --rounds N  run every step N times (1 to 20, default 1) and take the median; the
#               large-stream steps alternate who goes first, so take an even N there
# Environment: KRO_CEPH_MEMSTORE_MB, the cluster's memory store in MiB (6144; it must
# hold the data of both sides, about 3.5 GiB at full size).
# Exit status: 0 when every step worked (goals missed are reported, not failures), 1 when
# a step failed, 2 on a usage error, 77 when the cluster cannot be had here.
set -euo pipefail
trap 'exit 143' TERM INT

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ceph_script=$here/scripts/ceph-s3.sh
bench_name=bench-s3
# shellcheck source-path=SCRIPTDIR source=lib/bench-common.sh
. "$here/scripts/lib/bench-common.sh"
bench_options "$@"
for tool in curl openssl; do
  command -v "$tool" >/dev/null || {
    echo "bench-s3: $tool is missing (apt-get install $tool)" >&2
    exit 1
  }
done

# --- every way out stops what was started --------------------------------------------
work=""
cluster=""
stored_pid=""
cleanup() {
  [ -z "$stored_pid" ] || stop_pid "$stored_pid"
  if [ -n "$cluster" ]; then "$ceph_script" down "$cluster" >/dev/null 2>&1 || echo "bench-s3: ceph-s3.sh down $cluster failed" >&2; fi
  if [ -n "$work" ] && [ -d "$work" ]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT

umask 077
work=$(mktemp -d "${TMPDIR:-/tmp}/kro-bench-s3.XXXXXX")

# --- the cluster -----------------------------------------------------------------------
cluster=$work/ceph
set +e
KRO_CEPH_MEMSTORE_MB=${KRO_CEPH_MEMSTORE_MB:-6144} "$ceph_script" up "$cluster" >"$work/ceph-up.log" 2>&1
status=$?
set -e
if [ $status = 77 ]; then
  echo "bench-s3: SKIPPED (no Ceph packages here, and installing them needs root)"
  exit 77
fi
[ $status = 0 ] || {
  echo "bench-s3: the cluster did not come up:" >&2
  cat "$work/ceph-up.log" >&2
  exit 1
}
# The keys stay in this shell's variables and in 0600 files; never on a command line.
s3_value() { (. "$cluster/s3.env" && printf '%s' "${!1}"); }
endpoint=$(s3_value KRO_S3_ENDPOINT)
region=$(s3_value KRO_S3_REGION)
bucket=$(s3_value KRO_S3_BUCKET)
ceph_conf=$(s3_value KRO_CEPH_CONF)
access_key=$(s3_value KRO_S3_ACCESS_KEY)
secret_key=$(s3_value KRO_S3_SECRET_KEY)
cat >"$work/curl-s3.cfg" <<EOF
aws-sigv4 = "aws:amz:$region:s3"
user = "$access_key:$secret_key"
header = "x-amz-content-sha256: UNSIGNED-PAYLOAD"
EOF
# Their pid files hold "pid start-time"; read only, for the CPU figures.
rgw_pid=$(awk '{ print $1 }' "$cluster/pid/rgw" 2>/dev/null || true)
osd_pid=$(awk '{ print $1 }' "$cluster/pid/osd" 2>/dev/null || true)
echo "cluster: radosgw $endpoint (pid ${rgw_pid:-?}), osd pid ${osd_pid:-?}, bucket $bucket"

# --- the data ------------------------------------------------------------------------
echo "generating $files files of $file_bytes bytes and one of $big_bytes bytes in $work"
mkdir -p "$work/data/small"
head -c $((files * file_bytes)) /dev/urandom | (cd "$work/data/small" && split -b "$file_bytes" -a 6 -d - f)
head -c "$big_bytes" /dev/urandom >"$work/data/big.bin"
mapfile -t small < <(find "$work/data/small" -type f | sort)
[ ${#small[@]} = "$files" ] || {
  echo "bench-s3: made ${#small[@]} files, not $files" >&2
  exit 1
}
big_mb=$(awk -v b="$big_bytes" 'BEGIN { printf "%.0f", b / 1e6 }')

# --- the store server ------------------------------------------------------------------
token=$("$stored" new-token)
token_sha=$(printf '%s\n' "$token" | "$stored" hash-token)
[[ $token_sha =~ ^[0-9a-f]{64}$ ]] || {
  echo "bench-s3: kro-stored hash-token gave no SHA-256" >&2
  exit 1
}
openssl rand -hex 32 >"$work/S1.key"
mkdir -p "$work/stored"
cat >"$work/stored/settings.json" <<EOF
{
  "listen": {"address": "127.0.0.1", "port": 0},
  "threads": 8,
  "hosts": [{"name": "bench", "tokenSha256": "$token_sha"}],
  "stores": [{"name": "S1", "backend": "s3://$bucket/vvs?endpoint=$endpoint&region=$region",
              "s3Keys": "env:KRO_BENCH_S3", "secretFile": "$work/S1.key"}],
  "log": "$work/stored/requests.log"
}
EOF
KRO_BENCH_S3_ACCESS_KEY=$access_key KRO_BENCH_S3_SECRET_KEY=$secret_key \
  "$stored" --settings "$work/stored/settings.json" --ready-file "$work/stored/ready" >"$work/stored/out.log" 2>&1 &
stored_pid=$!
for ((i = 0; i < 100; i++)); do
  [ -s "$work/stored/ready" ] && break
  kill -0 "$stored_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/stored/ready" ] || {
  echo "bench-s3: kro-stored did not become ready within 10 s; its output:" >&2
  cat "$work/stored/out.log" >&2
  exit 1
}
stored_url=$(cat "$work/stored/ready")
echo "kro-stored $stored_url (pid $stored_pid), store S1 on s3://$bucket/vvs"

cli=$work/client
mkdir -p "$cli/settings" "$cli/data" "$cli/tmp"
cat >"$cli/settings/Stores.json" <<EOF
{"stores": [{"name": "S1", "actionUrl": "$stored_url/stores/S1", "kind": "ordinary"}]}
EOF
printf 'header = "Authorization: Bearer bench:%s"\n' "$token" >"$cli/host.cfg"

# --- helpers -------------------------------------------------------------------------
cpu_of() { # PID...: CPU seconds used so far
  local p ticks=0 t
  for p in "$@"; do
    [ -n "$p" ] || continue
    t=$(sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null | awk '{ print $12 + $13 }') || t=0
    ticks=$((ticks + ${t:-0}))
  done
  awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }'
}
vvs_on() {
  KRO_STORE_CREDENTIAL=bench:$token KRO_SETTINGS_DIR=$cli/settings KRO_DATA_DIR=$cli/data \
    KROTemp=$cli/tmp timeout -k 10 1800 "$vvs" "$@"
}
curl_s3() { timeout -k 10 1800 curl -sS --fail --globoff -K "$work/curl-s3.cfg" "$@"; }

# Times COMMAND... and prints its wall seconds; a failure marks the step. The wall and
# the CPU seconds of kro-stored, radosgw and the OSD go to $work/cpu.log.
timed() { # WHAT COMMAND...
  local what=$1 start status before wall
  shift
  before=$(cpu_of "$stored_pid")/$(cpu_of "$rgw_pid")/$(cpu_of "$osd_pid")
  start=$(now)
  set +e
  "$@" >"$cli/last.out" 2>"$cli/last.err"
  status=$?
  set -e
  wall=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.4f", b - a }')
  [ $status = 0 ] || step_failed "$what: $(head -c 600 "$cli/last.err")"
  printf '%-26s %8.2f %14s -> %s\n' "$what" "$wall" "$before" \
    "$(cpu_of "$stored_pid")/$(cpu_of "$rgw_pid")/$(cpu_of "$osd_pid")" >>"$work/cpu.log"
  echo "$wall"
}
rate() { awk -v n="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.1f", n / s; else print 0 }'; }
same_tree() { # WHAT A B
  diff -rq "$2" "$3" >"$cli/diff.out" 2>&1 || step_failed "$1: what came back differs from what was sent: $(head -c 300 "$cli/diff.out")"
}

# Every put sends its files anew (--always), though the vault index holds them from the
# step or round before.
# The one-thread put: one vvs put of every file, one check-in (its commit is a long
# answer, so the client waits for it however long the store needs).
vvs_put_serial() { vvs_on put --always "${small[@]}"; }

# The 8 parallel puts of vvs: eight processes of an eighth of the files each, as eight
# host threads would do it (vvs put sends its files on one connection).
vvs_put_parallel() { # LIST
  local k pids=() status=0
  for ((k = 0; k < 8; k++)); do
    vvs_on put --always "${small[@]:$((k * files / 8)):$(((k + 1) * files / 8 - k * files / 8))}" >"$1.$k" 2>"$1.$k.err" &
    pids+=($!)
  done
  for k in "${!pids[@]}"; do wait "${pids[$k]}" || status=1; done
  cat "$1".[0-7] >"$1"
  cat "$1".[0-7].err >&2
  return $status
}

# curl's configurations: the same files to radosgw under "curl/", and back.
s3_url=$endpoint/$bucket/curl
for f in "${small[@]}"; do
  printf 'url = "%s/small/%s"\nupload-file = "%s"\n' "$s3_url" "${f##*/}" "$f"
done >"$cli/curl-put.cfg"
for f in "${small[@]}"; do
  printf 'url = "%s/small/%s"\noutput = "%s/cget/%s"\n' "$s3_url" "${f##*/}" "$cli" "${f##*/}"
done >"$cli/curl-get.cfg"
for f in "${small[@]}"; do
  printf 'url = "%s/small/%s"\noutput = "/dev/null"\n' "$s3_url" "${f##*/}"
done >"$cli/curl-head.cfg"

declare -A wall_of
run_steps() { # ROUND: every step once; its wall seconds in wall_of[ROUND.step]
  local p=$1 r=$1 n big_url
  # Small files, one connection.
  wall_of[$p.put1]=$(timed "vvs put 1" vvs_put_serial)
  cp "$cli/last.out" "$cli/put1.list"
  wall_of[$p.cput1]=$(timed "curl put serial" curl_s3 -K "$cli/curl-put.cfg")
  mapfile -t urls < <(awk -F'\t' '$1 != "receipt" { print $1 }' "$cli/put1.list")
  [ ${#urls[@]} = "$files" ] || step_failed "vvs put 1: ${#urls[@]} URLs for $files files"
  rm -rf -- "$cli/get" "$cli/cget" && mkdir -p "$cli/get" "$cli/cget"
  wall_of[$p.get1]=$(timed "vvs get 1" vvs_on get --to "$cli/get" "${urls[@]}")
  same_tree "vvs get 1" "$work/data/small" "$cli/get"
  wall_of[$p.cget1]=$(timed "curl get serial" curl_s3 -K "$cli/curl-get.cfg")
  same_tree "curl get serial" "$work/data/small" "$cli/cget"

  # The records of every name at once (one POST stat), beside as many HEADs.
  # The stream names are the server's: those of the last puts in its request log.
  grep '"operation":"put"' "$work/stored/requests.log" | tail -n "$files" | grep -o '"stream":"[^"]*"' |
    sed 's/^"stream"://' | awk 'BEGIN { printf "{\"names\":[" } { printf "%s%s", (NR > 1 ? "," : ""), $0 } END { printf "]}" }' >"$cli/stat.json"
  wall_of[$p.stat]=$(timed "vvs stat (POST stat)" timeout 600 curl -sS --fail -K "$cli/host.cfg" \
    -H 'Content-Type: application/json' --data-binary @"$cli/stat.json" -o "$cli/stat.out" "$stored_url/stores/S1/stat")
  n=$({ grep -o '"result":"0x00000000"' "$cli/stat.out" || true; } | wc -l)
  [ "$n" = "$files" ] || step_failed "stat: $n of $files names described"
  wall_of[$p.chead16]=$(timed "curl head 16" curl_s3 --head --parallel --parallel-max 16 -K "$cli/curl-head.cfg")

  # Small files, eight (and curl sixteen) connections.
  wall_of[$p.put8]=$(timed "vvs put 8" vvs_put_parallel "$cli/put8.list")
  wall_of[$p.cput8]=$(timed "curl put 8" curl_s3 --parallel --parallel-max 8 -K "$cli/curl-put.cfg")
  wall_of[$p.cput16]=$(timed "curl put 16" curl_s3 --parallel --parallel-max 16 -K "$cli/curl-put.cfg")
  rm -rf -- "$cli/get" "$cli/cget" && mkdir -p "$cli/get" "$cli/cget"
  wall_of[$p.get8]=$(timed "vvs get 8" vvs_on get --threads 8 --to "$cli/get" "${urls[@]}")
  same_tree "vvs get 8" "$work/data/small" "$cli/get"
  wall_of[$p.cget8]=$(timed "curl get 8" curl_s3 --parallel --parallel-max 8 -K "$cli/curl-get.cfg")
  same_tree "curl get 8" "$work/data/small" "$cli/cget"
  rm -rf -- "$cli/cget" && mkdir -p "$cli/cget"
  wall_of[$p.cget16]=$(timed "curl get 16" curl_s3 --parallel --parallel-max 16 -K "$cli/curl-get.cfg")
  same_tree "curl get 16" "$work/data/small" "$cli/cget"
  rm -rf -- "$cli/get" "$cli/cget" && mkdir -p "$cli/get" "$cli/cget"

  # One large stream: vvs's MD5 is the store's on put and checked on get; curl's none.
  # The step that runs first pays for memory the kernel has not handed out yet (most of
  # a 1 GiB step on a VM), the next runs on the pages it freed: ours and curl take turns
  # at going first, so take an even number of rounds.
  ours_stream_put() {
    wall_of[$p.bput]=$(timed "vvs stream put" vvs_on put --always "$work/data/big.bin")
    big_url=$(awk -F'\t' '$1 != "receipt" { print $1; exit }' "$cli/last.out")
  }
  curl_stream_put() { wall_of[$p.cbput]=$(timed "curl stream put" curl_s3 -T "$work/data/big.bin" "$s3_url/big.bin"); }
  ours_stream_get() {
    wall_of[$p.bget]=$(timed "vvs stream get" vvs_on get --to "$cli/get" "$big_url")
    cmp -s "$work/data/big.bin" "$cli/get/big.bin" || step_failed "vvs stream get: the file differs"
  }
  curl_stream_get() {
    wall_of[$p.cbget]=$(timed "curl stream get" curl_s3 -o "$cli/cget/big.bin" "$s3_url/big.bin")
    cmp -s "$work/data/big.bin" "$cli/cget/big.bin" || step_failed "curl stream get: the file differs"
  }
  if [ $((r % 2)) = 0 ]; then
    ours_stream_put && curl_stream_put && ours_stream_get && curl_stream_get
  else
    curl_stream_put && ours_stream_put && curl_stream_get && ours_stream_get
  fi
  rm -rf -- "$cli/get" "$cli/cget"
  # Replaced objects wait for radosgw's collector; free them now, so rounds fit.
  timeout 300 radosgw-admin --conf "$ceph_conf" gc process --include-all >/dev/null 2>&1 ||
    echo "bench-s3: radosgw-admin gc process failed (the memory store may fill over rounds)" >&2
}

for ((r = 0; r < rounds; r++)); do
  echo "round $((r + 1)) of $rounds"
  run_steps "$r"
done
[ -z "$stored_pid" ] || { stop_pid "$stored_pid"; stored_pid=""; }

# --- the table -----------------------------------------------------------------------
median_wall() { # STEP
  local r
  for ((r = 0; r < rounds; r++)); do echo "${wall_of[$r.$1]}"; done | median
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
declare -A rate_of
echo
printf '%-34s %10s %8s %10s %8s %7s %10s\n' workload ours wall curl wall ratio "curl 16"
row() { # LABEL UNITS STEP CURL-STEP [CURL16-STEP]: UNITS per second of each
  local w c w16="" a b b16="-"
  w=$(median_wall "$3")
  c=$(median_wall "$4")
  a=$(rate "$2" "$w")
  b=$(rate "$2" "$c")
  if [ -n "${5:-}" ]; then
    w16=$(median_wall "$5")
    b16=$(rate "$2" "$w16")
  fi
  rate_of[$3]=$a
  rate_of[$4]=$b
  printf '%-34s %10s %7.2fs %10s %7.2fs %7s %10s\n' "$1" "$a" "$w" "$b" "$c" "$(ratio "$a" "$b")" "$b16"
  goal "$1: ours $a >= 0.8 x curl's $b" "$(at_least "$a" "$b" 0.8)"
}
row "put 16 KiB, 1 thread (files/s)" "$files" put1 cput1
row "put 16 KiB, 8 threads (files/s)" "$files" put8 cput8 cput16
row "get 16 KiB, 1 thread (files/s)" "$files" get1 cget1
row "get 16 KiB, 8 threads (files/s)" "$files" get8 cget8 cget16
row "stat of $files names (names/s)" "$files" stat chead16
row "put $big_mb MB stream (MB/s)" "$big_mb" bput cbput
row "get $big_mb MB stream (MB/s)" "$big_mb" bget cbget
goal "put: 8 threads ${rate_of[put8]} >= 4 x 1 thread (${rate_of[put1]})" "$(at_least "${rate_of[put8]}" "${rate_of[put1]}" 4)"
goal "get: 8 threads ${rate_of[get8]} >= 4 x 1 thread (${rate_of[get1]})" "$(at_least "${rate_of[get8]}" "${rate_of[get1]}" 4)"
echo "(curl: curl --aws-sigv4 straight to radosgw on as many connections (serial; 8 beside 8"
echo " threads; a stat beside HEADs on 16); ratio: ours / curl; medians of $rounds round(s))"
echo
echo "where the time went (wall seconds; CPU seconds kro-stored/radosgw/osd before -> after):"
cat "$work/cpu.log"
echo
echo goals:
for line in "${goal_lines[@]}"; do echo "  $line"; done
[ ! -e "$work/failed" ] || {
  echo "bench-s3: a step FAILED (see above)"
  exit 1
}
