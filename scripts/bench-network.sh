#!/usr/bin/env bash
# The store server and its client over the network, beside nginx and curl on the same
# files in the same run: kro-stored serves a file:// store and vvs (the host program,
# through the plug-in) puts and gets; nginx (WebDAV PUT) serves a folder and curl puts and
# gets. First on loopback, then (as root, with scripts/two-hosts.sh) with the servers in
# host A and the clients in host B. Prints a table (ours, the peer, ours / peer) and the
# goals beside it. Every server started is stopped by its pid on every way out.
#
# Usage: scripts/bench-network.sh [--quick] [--rounds N] BUILD_DIR
#   --quick     1,000 files of 16 KiB and a 64 MiB stream (else 10,000 and 1 GiB)
#   --rounds N  run every step N times (1 to 20, default 1) and take the median; the
#               large-stream steps alternate who goes first, so take an even N there
# Exit status: 0 when every step worked (goals missed are reported, not failures), 1 when
# a step failed, 2 on a usage error.
set -euo pipefail
trap 'exit 143' TERM INT

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
two=$here/scripts/two-hosts.sh
bench_name=bench-network
# shellcheck source-path=SCRIPTDIR source=lib/bench-common.sh
. "$here/scripts/lib/bench-common.sh"
bench_options "$@"

# The peers and GNU time (for the clients' peak memory), installed when missing.
need_packages=()
command -v nginx >/dev/null || need_packages+=(nginx-light)
command -v curl >/dev/null || need_packages+=(curl)
command -v openssl >/dev/null || need_packages+=(openssl)
[ -x /usr/bin/time ] || need_packages+=(time)
if [ ${#need_packages[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || {
    echo "bench-network: missing ${need_packages[*]}: install them (apt-get install ${need_packages[*]}) or run as root" >&2
    exit 1
  }
  echo "installing ${need_packages[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need_packages[@]}" >/dev/null
fi
nginx_bin=$(command -v nginx)

# --- every way out stops what was started --------------------------------------------
work=""
state=""
local_pids=()
hosts_up=0
cleanup() {
  local pid
  for pid in "${local_pids[@]}"; do stop_pid "$pid"; done
  if [ $hosts_up = 1 ]; then "$two" down >/dev/null 2>&1 || echo "bench-network: two-hosts.sh down failed" >&2; fi
  if [ -n "$work" ] && [ -d "$work" ]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT

umask 077
work=$(mktemp -d "${TMPDIR:-/tmp}/kro-bench-network.XXXXXX")
# nginx's workers run as nobody when we are root: they may pass through, not list.
chmod 711 "$work"

# --- the data ------------------------------------------------------------------------
echo "generating $files files of $file_bytes bytes and one of $big_bytes bytes in $work"
mkdir -p "$work/data/small"
head -c $((files * file_bytes)) /dev/urandom | (cd "$work/data/small" && split -b "$file_bytes" -a 6 -d - f)
head -c "$big_bytes" /dev/urandom >"$work/data/big.bin"
mapfile -t small < <(find "$work/data/small" -type f | sort)
[ ${#small[@]} = "$files" ] || {
  echo "bench-network: made ${#small[@]} files, not $files" >&2
  exit 1
}
big_mb=$(awk -v b="$big_bytes" 'BEGIN { printf "%.0f", b / 1e6 }')

# --- helpers -------------------------------------------------------------------------
kib_of() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }
# Peak memory since the last reset_peak, in KiB, summed over PIDs (nginx: master and
# workers). The reset sets the peak to what the process holds then: memory a phase
# before it took and kept counts again, so growth_of tells what the phase itself added.
reset_peak() {
  local p
  for p in "$@"; do echo 5 >"/proc/$p/clear_refs" 2>/dev/null || true; done
  rss_at_reset=$(sum_of VmRSS "$@")
}
sum_of() { local field=$1 p sum=0; shift; for p in "$@"; do sum=$((sum + $(kib_of "$p" "$field"))); done; echo $sum; }
peak_of() { sum_of VmHWM "$@"; }
growth_of() { echo $(($(peak_of "$@") - rss_at_reset)); }
nginx_pids() { echo "$1"; ps -o pid= --ppid "$1" | tr -d ' '; }

# Runs a client command where the clients live ($side: loopback or B) under GNU time: its
# CPU seconds (user, system) and peak memory (KiB) go to the last line of $rss_file. No
# step may take more than 30 minutes.
on_client() {
  if [ "$side" = loopback ]; then
    timeout -k 10 1800 /usr/bin/time -f '%U %S %M' -o "$rss_file" "$@"
  else
    "$two" exec B timeout -k 10 1800 /usr/bin/time -f '%U %S %M' -o "$rss_file" "$@"
  fi
}

# --- the servers ---------------------------------------------------------------------
token=$("$stored" new-token)
token_sha=$(printf '%s\n' "$token" | "$stored" hash-token)
[[ $token_sha =~ ^[0-9a-f]{64}$ ]] || {
  echo "bench-network: kro-stored hash-token gave no SHA-256" >&2
  exit 1
}
openssl rand -hex 32 >"$work/S1.key"

# kro-stored on ADDRESS; sets stored_pid and stored_url.
start_stored() { # SIDE ADDRESS
  local dir=$work/$1/stored i
  rm -rf -- "$dir"
  mkdir -p "$dir/S1"
  cat >"$dir/settings.json" <<EOF
{
  "listen": {"address": "$2", "port": 0},
  "allowPlainHttp": true,
  "threads": 4,
  "hosts": [{"name": "bench", "tokenSha256": "$token_sha"}],
  "stores": [{"name": "S1", "backend": "file://$dir/S1", "secretFile": "$work/S1.key"}],
  "log": "$dir/requests.log"
}
EOF
  if [ "$1" = loopback ]; then
    "$stored" --settings "$dir/settings.json" --ready-file "$dir/ready" >"$dir/out.log" 2>&1 &
    stored_pid=$!
    local_pids+=("$stored_pid")
  else
    "$two" start A stored "$stored" --settings "$dir/settings.json" --ready-file "$dir/ready" >/dev/null
    read -r stored_pid _ <"$state/stored.pid"
  fi
  for ((i = 0; i < 100; i++)); do
    [ -s "$dir/ready" ] && break
    kill -0 "$stored_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -s "$dir/ready" ] || {
    echo "bench-network: kro-stored did not become ready within 10 s; its output:" >&2
    cat "$dir/out.log" "$state/stored.log" 2>/dev/null >&2 || true
    exit 1
  }
  stored_url=$(cat "$dir/ready")
}

# nginx with its own configuration, pid, logs and temporaries; sets nginx_pid, nginx_url.
start_nginx() { # SIDE ADDRESS
  local dir=$work/$1/nginx port attempt i
  rm -rf -- "$dir"
  mkdir -p "$dir/root" "$dir/tmp" "$dir/logs"
  chmod 711 "$work/$1" "$dir"
  [ "$(id -u)" != 0 ] || chown -R nobody:nogroup "$dir/root" "$dir/tmp"
  for ((attempt = 0; attempt < 20; attempt++)); do
    port=$((20000 + RANDOM % 20000))
    cat >"$dir/nginx.conf" <<EOF
daemon off;
worker_processes 4;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 1024; }
http {
  access_log $dir/logs/access.log;
  sendfile on;
  keepalive_requests 1000000;
  client_body_temp_path $dir/tmp;
  proxy_temp_path $dir/tmp;
  fastcgi_temp_path $dir/tmp;
  uwsgi_temp_path $dir/tmp;
  scgi_temp_path $dir/tmp;
  server {
    listen $2:$port;
    root $dir/root;
    client_max_body_size 0;
    dav_methods PUT;
    create_full_put_path on;
    dav_access user:rw;
  }
}
EOF
    if [ "$1" = loopback ]; then
      "$nginx_bin" -e "$dir/logs/error.log" -p "$dir" -c "$dir/nginx.conf" >"$dir/logs/out.log" 2>&1 &
      nginx_pid=$!
      local_pids+=("$nginx_pid")
    else
      "$two" start A nginx "$nginx_bin" -e "$dir/logs/error.log" -p "$dir" -c "$dir/nginx.conf" >/dev/null
      read -r nginx_pid _ <"$state/nginx.pid"
    fi
    for ((i = 0; i < 50; i++)); do
      [ -s "$dir/nginx.pid" ] && [ "$(ps -o pid= --ppid "$nginx_pid" | wc -l)" -ge 4 ] && break
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ -s "$dir/nginx.pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then
      nginx_url=http://$2:$port
      return 0
    fi
    if [ "$1" = loopback ]; then wait "$nginx_pid" 2>/dev/null || true; else "$two" stop nginx >/dev/null; fi
    grep -q 'Address already in use' "$dir/logs/error.log" 2>/dev/null || break
  done
  echo "bench-network: nginx did not start; its log:" >&2
  cat "$dir/logs/error.log" >&2 || true
  exit 1
}

stop_servers() { # SIDE
  if [ "$1" = loopback ]; then
    stop_pid "$stored_pid"
    stop_pid "$nginx_pid"
  else
    "$two" stop stored >/dev/null
    "$two" stop nginx >/dev/null
  fi
}

# --- the workloads -------------------------------------------------------------------
declare -A ours peer ours_rss peer_rss srv_rss peer_srv_rss
order=()
# record KEY OURS PEER: the medians of a workload (rates: higher is better).
record() {
  ours[$1]=$2
  peer[$1]=$3
  order+=("$1")
}

# vvs with the client's settings; the credential travels in this process's environment.
vvs_on() {
  KRO_STORE_CREDENTIAL=bench:$token KRO_SETTINGS_DIR=$cli/settings KRO_DATA_DIR=$cli/data \
    KROTemp=$cli/tmp on_client "$vvs" "$@"
}
# curl with a configuration file of url / upload-file or url / output pairs.
curl_on() { on_client curl -sS --fail --globoff "$@"; }

# CPU seconds (user and system) a process has used so far, summed over PIDs.
cpu_of() {
  local p ticks=0 t
  for p in "$@"; do
    t=$(sed 's/^.*) //' "/proc/$p/stat" 2>/dev/null | awk '{ print $12 + $13 }') || t=0
    ticks=$((ticks + ${t:-0}))
  done
  awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f", t / hz }'
}
# Times COMMAND... and prints the seconds; a failure marks the step. Where the time went
# (wall, the client's and the server's CPU seconds) goes to $work/cpu.log.
timed() { # WHAT COMMAND...
  local what=$1 start status server_before wall client_cpu
  shift
  local -a server=("$stored_pid")
  [[ $what != curl* ]] || server=("${nginx_all[@]}")
  rm -f "$rss_file" "$rss_file".[0-7]
  server_before=$(cpu_of "${server[@]}")
  start=$(now)
  set +e
  "$@" >"$cli/last.out" 2>"$cli/last.err"
  status=$?
  set -e
  wall=$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.4f", b - a }')
  if [ $status != 0 ]; then
    step_failed "$what ($side): $(head -c 600 "$cli/last.err")"
  fi
  client_cpu=$(last_lines "$rss_file" "$rss_file".[0-7] | awk '{ c += $1 + $2 } END { printf "%.2f", c }')
  printf '%-10s %-22s %8.2f %10s %10.2f\n' "$side" "$what" "$wall" "$client_cpu" \
    "$(awk -v a="$server_before" -v b="$(cpu_of "${server[@]}")" 'BEGIN { print b - a }')" >>"$work/cpu.log"
  echo "$wall"
}

rate() {
  [ -n "$2" ] || step_failed "$side: a step ended before its time was taken"
  awk -v n="$1" -v s="$2" 'BEGIN { if (s > 0) printf "%.1f", n / s; else print 0 }'
}
same_tree() { # WHAT A B
  diff -rq "$2" "$3" >"$cli/diff.out" 2>&1 || step_failed "$1 ($side): what came back differs from what was sent: $(head -c 300 "$cli/diff.out")"
}

# The 8 parallel puts of vvs: eight processes of an eighth of the files each, as eight
# host threads would do it (vvs put sends its files on one connection).
vvs_put_parallel() { # LIST-PREFIX
  local k pids=() status=0
  for ((k = 0; k < 8; k++)); do
    rss_file=$cli/rss.put8.$k vvs_on put --always "${small[@]:$((k * files / 8)):$(((k + 1) * files / 8 - k * files / 8))}" >"$1.$k" 2>"$1.$k.err" &
    pids+=($!)
  done
  for k in "${!pids[@]}"; do wait "${pids[$k]}" || status=1; done
  cat "$1".[0-7] >"$1"
  return $status
}
# The last line of each FILE that exists (GNU time writes a note first when it failed).
last_lines() {
  local f
  for f in "$@"; do [ ! -f "$f" ] || tail -n1 "$f"; done
}
rss_in() { tail -n1 "$1" | awk '{ print $NF }'; }
max_rss() { last_lines "$@" | awk '$NF > m { m = $NF } END { print m + 0 }'; }

run_side() { # SIDE SERVER-ADDRESS
  side=$1
  cli=$work/$side/client
  rm -rf -- "$cli"
  mkdir -p "$cli/settings" "$cli/data" "$cli/tmp"
  start_stored "$side" "$2"
  start_nginx "$side" "$2"
  cat >"$cli/settings/Stores.json" <<EOF
{"stores": [{"name": "S1", "actionUrl": "$stored_url/stores/S1", "kind": "ordinary"}]}
EOF
  mapfile -t nginx_all < <(nginx_pids "$nginx_pid")
  echo "$side: kro-stored $stored_url (pid $stored_pid), nginx $nginx_url (pid $nginx_pid)"

  local put1=() put8=() get1=() get8=() cput1=() cput8=() cget1=() cget8=()
  local bput=() bget=() cbput=() cbget=() r f
  # curl's configurations: the same files, to nginx's folder and back.
  for f in "${small[@]}"; do
    printf 'url = "%s/small/%s"\nupload-file = "%s"\n' "$nginx_url" "${f##*/}" "$f"
  done >"$cli/curl-put.cfg"
  for f in "${small[@]}"; do
    printf 'url = "%s/small/%s"\noutput = "%s/cget/%s"\n' "$nginx_url" "${f##*/}" "$cli" "${f##*/}"
  done >"$cli/curl-get.cfg"

  for ((r = 0; r < rounds; r++)); do
    # Small files, one thread: one vvs put, one bulk get; one curl process, one connection.
    reset_peak "$stored_pid" "${nginx_all[@]}"
    rss_file=$cli/rss.put1
    put1+=("$(rate "$files" "$(timed "put 1 thread" vvs_on put --always "${small[@]}")")")
    cp "$cli/last.out" "$cli/put1.list"
    ours_rss[put1]=$(rss_in "$cli/rss.put1")
    rss_file=$cli/rss.cput1
    cput1+=("$(rate "$files" "$(timed "curl put 1 thread" curl_on -K "$cli/curl-put.cfg")")")
    peer_rss[put1]=$(rss_in "$cli/rss.cput1")

    mapfile -t urls < <(awk -F'\t' '$1 != "receipt" { print $1 }' "$cli/put1.list")
    [ ${#urls[@]} = "$files" ] || step_failed "put 1 thread ($side): ${#urls[@]} URLs for $files files"
    rm -rf -- "$cli/get" "$cli/cget" && mkdir -p "$cli/get" "$cli/cget"
    rss_file=$cli/rss.get1
    get1+=("$(rate "$files" "$(timed "get 1 thread" vvs_on get --to "$cli/get" "${urls[@]}")")")
    ours_rss[get1]=$(rss_in "$cli/rss.get1")
    same_tree "get 1 thread" "$work/data/small" "$cli/get"
    rss_file=$cli/rss.cget1
    cget1+=("$(rate "$files" "$(timed "curl get 1 thread" curl_on -K "$cli/curl-get.cfg")")")
    peer_rss[get1]=$(rss_in "$cli/rss.cget1")
    same_tree "curl get 1 thread" "$work/data/small" "$cli/cget"
    srv_rss[small1]=$(peak_of "$stored_pid")
    peer_srv_rss[small1]=$(peak_of "${nginx_all[@]}")

    # Small files, eight threads.
    reset_peak "$stored_pid" "${nginx_all[@]}"
    rss_file=$cli/rss.put8
    put8+=("$(rate "$files" "$(timed "put 8 threads" vvs_put_parallel "$cli/put8.list")")")
    ours_rss[put8]=$(max_rss "$cli"/rss.put8.[0-7])
    rss_file=$cli/rss.cput8
    cput8+=("$(rate "$files" "$(timed "curl put 8 threads" curl_on --parallel --parallel-max 8 -K "$cli/curl-put.cfg")")")
    peer_rss[put8]=$(rss_in "$cli/rss.cput8")
    rm -rf -- "$cli/get" "$cli/cget" && mkdir -p "$cli/get" "$cli/cget"
    rss_file=$cli/rss.get8
    get8+=("$(rate "$files" "$(timed "get 8 threads" vvs_on get --threads 8 --to "$cli/get" "${urls[@]}")")")
    ours_rss[get8]=$(rss_in "$cli/rss.get8")
    same_tree "get 8 threads" "$work/data/small" "$cli/get"
    rss_file=$cli/rss.cget8
    cget8+=("$(rate "$files" "$(timed "curl get 8 threads" curl_on --parallel --parallel-max 8 -K "$cli/curl-get.cfg")")")
    peer_rss[get8]=$(rss_in "$cli/rss.cget8")
    same_tree "curl get 8 threads" "$work/data/small" "$cli/cget"
    srv_rss[small8]=$(peak_of "$stored_pid")
    peer_srv_rss[small8]=$(peak_of "${nginx_all[@]}")

    # One large stream: vvs's MD5 is the store's on put and checked on get; curl's none.
    reset_peak "${nginx_all[@]}"
    local nginx_at_reset=$rss_at_reset
    reset_peak "$stored_pid"
    # The step that runs first pays for memory the kernel has not handed out yet (on a VM
    # with lazy page init and free page reporting, most of a 1 GiB step), and the next one
    # runs on the pages it freed: ours and the peer take turns at going first.
    local big_url first=ours
    [ $((r % 2)) = 0 ] || first=peer
    ours_stream_put() {
      rss_file=$cli/rss.bput
      bput+=("$(rate "$big_mb" "$(timed "stream put" vvs_on put --always "$work/data/big.bin")")")
      cp "$cli/last.out" "$cli/big.list"
      ours_rss[bput]=$(rss_in "$cli/rss.bput")
    }
    peer_stream_put() {
      rss_file=$cli/rss.cbput
      cbput+=("$(rate "$big_mb" "$(timed "curl stream put" curl_on -T "$work/data/big.bin" "$nginx_url/big.bin")")")
      peer_rss[bput]=$(rss_in "$cli/rss.cbput")
    }
    ours_stream_get() {
      rss_file=$cli/rss.bget
      bget+=("$(rate "$big_mb" "$(timed "stream get" vvs_on get --to "$cli/get" "$big_url")")")
      ours_rss[bget]=$(rss_in "$cli/rss.bget")
      cmp -s "$work/data/big.bin" "$cli/get/big.bin" || step_failed "stream get ($side): the file differs"
    }
    peer_stream_get() {
      rss_file=$cli/rss.cbget
      cbget+=("$(rate "$big_mb" "$(timed "curl stream get" curl_on -o "$cli/cget/big.bin" "$nginx_url/big.bin")")")
      peer_rss[bget]=$(rss_in "$cli/rss.cbget")
      cmp -s "$work/data/big.bin" "$cli/cget/big.bin" || step_failed "curl stream get ($side): the file differs"
    }
    if [ $first = ours ]; then ours_stream_put; peer_stream_put; else peer_stream_put; ours_stream_put; fi
    big_url=$(awk -F'\t' '$1 != "receipt" { print $1; exit }' "$cli/big.list")
    rm -rf -- "$cli/get" "$cli/cget" && mkdir -p "$cli/get" "$cli/cget"
    if [ $first = ours ]; then ours_stream_get; peer_stream_get; else peer_stream_get; ours_stream_get; fi
    srv_rss[big]=$(peak_of "$stored_pid")
    peer_srv_rss[big]=$(peak_of "${nginx_all[@]}")
    srv_rss[growth]=$(growth_of "$stored_pid")
    peer_srv_rss[growth]=$(($(peak_of "${nginx_all[@]}") - nginx_at_reset))
    rm -rf -- "$cli/get" "$cli/cget"
  done
  stop_servers "$side"

  m() { printf '%s\n' "$@" | median; }
  record "$side put 16 KiB, 1 thread (files/s)" "$(m "${put1[@]}")" "$(m "${cput1[@]}")"
  record "$side put 16 KiB, 8 threads (files/s)" "$(m "${put8[@]}")" "$(m "${cput8[@]}")"
  record "$side get 16 KiB, 1 thread (files/s)" "$(m "${get1[@]}")" "$(m "${cget1[@]}")"
  record "$side get 16 KiB, 8 threads (files/s)" "$(m "${get8[@]}")" "$(m "${cget8[@]}")"
  record "$side put $big_mb MB stream (MB/s)" "$(m "${bput[@]}")" "$(m "${cbput[@]}")"
  record "$side get $big_mb MB stream (MB/s)" "$(m "${bget[@]}")" "$(m "${cbget[@]}")"
  local k
  for k in put1 put8 get1 get8 bput bget; do
    ours["$side client peak RSS, $k (MiB)"]=$(awk -v k="${ours_rss[$k]}" 'BEGIN { printf "%.1f", k / 1024 }')
    peer["$side client peak RSS, $k (MiB)"]=$(awk -v k="${peer_rss[$k]}" 'BEGIN { printf "%.1f", k / 1024 }')
    order+=("$side client peak RSS, $k (MiB)")
  done
  for k in small1 small8 big growth; do
    ours["$side server peak RSS, $k (MiB)"]=$(awk -v k="${srv_rss[$k]}" 'BEGIN { printf "%.1f", k / 1024 }')
    peer["$side server peak RSS, $k (MiB)"]=$(awk -v k="${peer_srv_rss[$k]}" 'BEGIN { printf "%.1f", k / 1024 }')
    order+=("$side server peak RSS, $k (MiB)")
  done
  goals "$side"
}

# The one-core MD5 bound: openssl over the stream's file (page cache) and its speed test.
md5_start=$(now)
openssl md5 "$work/data/big.bin" >/dev/null
md5_file_rate=$(rate "$big_mb" "$(awk -v a="$md5_start" -v b="$(now)" 'BEGIN { print b - a }')")
md5_speed=$(openssl speed -seconds 2 md5 2>/dev/null | awk '$1 == "md5" { v = $NF; sub(/k$/, "", v); printf "%.1f", v * 1000 / 1e6 }')
echo "one-core MD5: openssl md5 of the file $md5_file_rate MB/s, openssl speed md5 (16 KiB blocks) $md5_speed MB/s"

goals() { # SIDE
  local s=$1 g1 g8 c8 bp bg srv
  g1=${ours[$s get 16 KiB, 1 thread (files/s)]}
  g8=${ours[$s get 16 KiB, 8 threads (files/s)]}
  c8=${peer[$s get 16 KiB, 8 threads (files/s)]}
  bp=${ours[$s put $big_mb MB stream (MB/s)]}
  bg=${ours[$s get $big_mb MB stream (MB/s)]}
  srv=${ours[$s server peak RSS, growth (MiB)]}
  goal "$s: 8-thread get $g8 files/s >= 4 x 1 thread ($g1)" "$(at_least "$g8" "$g1" 4)"
  goal "$s: 8-thread get $g8 files/s >= 0.8 x curl against nginx ($c8)" "$(at_least "$g8" "$c8" 0.8)"
  goal "$s: stream put $bp MB/s >= 0.9 x MD5 bound ($md5_file_rate)" "$(at_least "$bp" "$md5_file_rate" 0.9)"
  goal "$s: stream get $bg MB/s >= 0.9 x MD5 bound ($md5_file_rate)" "$(at_least "$bg" "$md5_file_rate" 0.9)"
  goal "$s: server grew $srv MiB during the $big_mb MB stream, bounded (< 16 MiB)" "$(at_least 16 "$srv" 1.0001)"
}

run_side loopback 127.0.0.1

if [ "$(id -u)" != 0 ]; then
  echo "two hosts: SKIPPED (needs root for network namespaces)"
elif [ ! -x "$two" ]; then
  echo "two hosts: SKIPPED ($two is missing)"
else
  state=$("$two" names | awk '$1 == "STATE" { print $2 }')
  addr_a=$("$two" names | awk '$1 == "A" { print $3 }')
  set +e
  "$two" up >/dev/null
  status=$?
  set -e
  if [ $status = 77 ]; then
    echo "two hosts: SKIPPED (no network namespaces here)"
  elif [ $status != 0 ]; then
    step_failed "two-hosts.sh up"
  else
    hosts_up=1
    run_side two-hosts "$addr_a"
  fi
fi

echo
printf '%-48s %10s %10s %8s\n' workload ours peer ratio
for key in "${order[@]}"; do
  printf '%-48s %10s %10s %8s\n' "$key" "${ours[$key]}" "${peer[$key]}" \
    "$(awk -v a="${ours[$key]}" -v b="${peer[$key]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')"
done
echo "(peer: curl against nginx; ratio: ours / peer, above 1 is faster for rates and larger for memory)"
echo "(one-core MD5 bound: $md5_file_rate MB/s, openssl md5 of the stream's file; openssl speed md5: $md5_speed MB/s)"
echo
echo "where the time went (seconds; CPU summed over the client's, the server's processes):"
printf '%-10s %-22s %8s %10s %10s\n' side step wall client-CPU server-CPU
cat "$work/cpu.log"
echo
echo goals:
for line in "${goal_lines[@]}"; do echo "  $line"; done
[ ! -e "$work/failed" ] || {
  echo "bench-network: a step FAILED (see above)"
  exit 1
}
