#!/usr/bin/env bash
# Two hosts for network tests: network namespaces A and B joined by a veth pair, with
# addresses that exist only inside them, and nftables rules in B to cut the link.
#
#   two-hosts.sh up                        make hosts A and B (after removing what an
#                                          earlier run of this checkout left)
#   two-hosts.sh down                      stop what "start" started, delete both hosts
#   two-hosts.sh exec A|B CMD...           run CMD inside host A or B
#   two-hosts.sh start A|B NAME CMD...     run CMD in the background inside the host; its
#                                          pid and start time go to STATE/NAME.pid, its
#                                          output to STATE/NAME.log
#   two-hosts.sh stop NAME                 SIGTERM to what "start NAME" started, SIGKILL
#                                          after KRO_NETNS_STOP_SECONDS (default 5)
#   two-hosts.sh signal NAME SIG           send SIG to what "start NAME" started
#   two-hosts.sh running NAME              exit 0 while what "start NAME" started runs
#   two-hosts.sh wait NAME SECONDS         wait until it has ended (exit 1 if it still runs)
#   two-hosts.sh partition drop|reject [both|a-to-b|b-to-a]
#                                          cut the link: drop (packets vanish, connects
#                                          time out) or reject (TCP reset at once)
#   two-hosts.sh heal                      remove the cut
#   two-hosts.sh shape RATE|off            limit both directions of the link to RATE
#                                          (tc units, e.g. 200mbit), or lift the limit
#   two-hosts.sh status                    addresses, rules, started processes
#   two-hosts.sh names                     print A's and B's namespace, address and STATE
#
# Needs root, iproute2 and nftables; without them it prints "skipped: ..." and exits 77.
# Never send to A's or B's address from the machine's own namespace: it has no such
# address, so the packets would follow its default route off the machine. Run clients
# with "exec B" (or "exec A").
#
# Environment: KRO_NETNS_PREFIX (default "kro-"); the namespaces are
# <prefix><suffix>-a and -b, the suffix a hash of the user and this checkout's folder,
# so two checkouts never share hosts and a later run finds what a crashed one left.
# KRO_NETNS_ADDR_A, KRO_NETNS_ADDR_B, KRO_NETNS_PREFIXLEN (10.231.0.1, 10.231.0.2, 30).
# STATE is /run/<namespace stem> (KRO_NETNS_STATE overrides), private to root.
set -euo pipefail
trap 'exit 143' TERM INT

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${KRO_NETNS_PREFIX:-kro-}
suffix=$(printf '%s:%s' "$(id -u)" "$here" | sha256sum | cut -c1-8)
stem=${prefix}${suffix}
NS_A=${stem}-a
NS_B=${stem}-b
ADDR_A=${KRO_NETNS_ADDR_A:-10.231.0.1}
ADDR_B=${KRO_NETNS_ADDR_B:-10.231.0.2}
PREFIXLEN=${KRO_NETNS_PREFIXLEN:-30}
STATE=${KRO_NETNS_STATE:-/run/$stem}
STOP_SECONDS=${KRO_NETNS_STOP_SECONDS:-5}
TABLE=kro_partition

die() {
  echo "two-hosts: $*" >&2
  exit 1
}
usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
  exit 2
}

skip_unless_able() {
  if [ "$(id -u)" != 0 ]; then
    echo "skipped: two-hosts needs root (network namespaces and nftables)"
    exit 77
  fi
  local tool
  for tool in ip nft tc; do
    command -v "$tool" >/dev/null || {
      echo "skipped: $tool not found (apt-get install iproute2 nftables)"
      exit 77
    }
  done
}

check_names() {
  [[ $stem =~ ^[A-Za-z0-9_.-]{1,40}$ ]] || die "KRO_NETNS_PREFIX must be letters, digits, '-', '_', '.' (at most 31)"
  local a
  for a in "$ADDR_A" "$ADDR_B"; do
    [[ $a =~ ^[0-9]{1,3}(\.[0-9]{1,3}){3}$ ]] || die "not an IPv4 address: $a"
  done
  [[ $PREFIXLEN =~ ^[0-9]+$ ]] && [ "$PREFIXLEN" -ge 8 ] && [ "$PREFIXLEN" -le 30 ] ||
    die "KRO_NETNS_PREFIXLEN must be 8 to 30"
  [[ $STOP_SECONDS =~ ^[0-9]+$ ]] || die "KRO_NETNS_STOP_SECONDS must be a whole number"
}

# The state folder holds pid files that steer kill: it must be ours and private.
state_dir() {
  if [ -L "$STATE" ] || { [ -e "$STATE" ] && [ ! -d "$STATE" ]; }; then
    die "$STATE is not a folder (a link or a file): remove it"
  fi
  if [ ! -d "$STATE" ]; then
    (umask 077 && mkdir -p "$STATE")
  fi
  [ "$(stat -c %u "$STATE")" = "$(id -u)" ] || die "$STATE belongs to another user"
  chmod 700 "$STATE"
}

ns_exists() { [ -e "/run/netns/$1" ]; }
ns_of() {
  case $1 in
    A | a) echo "$NS_A" ;;
    B | b) echo "$NS_B" ;;
    *) die "host must be A or B, not '$1'" ;;
  esac
}
valid_name() { [[ $1 =~ ^[A-Za-z0-9_][A-Za-z0-9_.-]{0,63}$ ]] || die "process name must be letters, digits, '-', '_', '.': '$1'"; }

# start_time, proc_state and stop_by_pid.
# shellcheck source-path=SCRIPTDIR source=lib/stop-by-pid.sh
. "$here/scripts/lib/stop-by-pid.sh"

# The pid recorded for NAME when that very process (same start time) still runs.
live_pid() {
  local file=$STATE/$1.pid pid started
  [ -f "$file" ] || return 1
  read -r pid started <"$file" || return 1
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  [ "$(start_time "$pid" || true)" = "$started" ] || return 1
  [ "$(proc_state "$pid" || true)" != Z ] || return 1
  echo "$pid"
}

cmd_up() {
  if ns_exists "$NS_A" || ns_exists "$NS_B" || [ -d "$STATE" ]; then
    echo "two-hosts: removing what an earlier run left"
    cmd_down
  fi
  # The machine must not hold these addresses itself, or traffic could leave the pair.
  if ip -o addr show | grep -Fq -e " $ADDR_A/" -e " $ADDR_B/"; then
    die "$ADDR_A or $ADDR_B is in use on this machine: choose others (KRO_NETNS_ADDR_A, KRO_NETNS_ADDR_B)"
  fi
  state_dir
  trap 'cmd_down >/dev/null 2>&1 || true' EXIT
  local err
  if ! err=$(ip netns add "$NS_A" 2>&1); then
    if grep -qi -e 'permission' -e 'not permitted' <<<"$err"; then
      echo "skipped: no permission to make network namespaces here ($err)"
      exit 77
    fi
    die "ip netns add $NS_A: $err"
  fi
  ip netns add "$NS_B"
  # The veth ends are made inside the namespaces: the machine's side never sees them.
  ip link add veth-a netns "$NS_A" type veth peer name veth-b netns "$NS_B"
  ip -n "$NS_A" addr add "$ADDR_A/$PREFIXLEN" dev veth-a
  ip -n "$NS_B" addr add "$ADDR_B/$PREFIXLEN" dev veth-b
  local ns
  for ns in "$NS_A" "$NS_B"; do ip -n "$ns" link set lo up; done
  ip -n "$NS_A" link set veth-a up
  ip -n "$NS_B" link set veth-b up
  local i
  for ((i = 0; i < 50; i++)); do
    ip -n "$NS_A" -br link show veth-a | grep -qw UP &&
      ip -n "$NS_B" -br link show veth-b | grep -qw UP && break
    sleep 0.1
  done
  [ "$i" -lt 50 ] || die "the link between $NS_A and $NS_B did not come up within 5 s"
  trap - EXIT
  echo "up: $NS_A ($ADDR_A) <-> $NS_B ($ADDR_B); state in $STATE"
}

stop_one() {
  stop_by_pid "$1" "$STOP_SECONDS" live_pid || die "$stop_error"
  rm -f "$STATE/$1.pid"
}

cmd_down() {
  local file ns left
  if [ -d "$STATE" ] && [ ! -L "$STATE" ]; then
    for file in "$STATE"/*.pid; do
      [ -e "$file" ] || continue
      stop_one "$(basename "$file" .pid)"
    done
  fi
  if ns_exists "$NS_B"; then
    ip netns exec "$NS_B" nft delete table inet "$TABLE" 2>/dev/null || true
  fi
  for ns in "$NS_A" "$NS_B"; do
    ns_exists "$ns" || continue
    left=$(ip netns pids "$ns" 2>/dev/null | tr '\n' ' ')
    [ -z "$left" ] || echo "two-hosts: warning: processes not started here are still in $ns, left alone: $left" >&2
    ip netns delete "$ns"
  done
  if [ -d "$STATE" ] && [ ! -L "$STATE" ]; then rm -rf -- "$STATE"; fi
  echo "down: $NS_A and $NS_B removed"
}

need_up() { ns_exists "$NS_A" && ns_exists "$NS_B" || die "the hosts are not up (two-hosts.sh up)"; }

cmd_exec() {
  [ $# -ge 2 ] || usage
  local ns
  ns=$(ns_of "$1")
  shift
  need_up
  exec ip netns exec "$ns" "$@"
}

cmd_start() {
  [ $# -ge 3 ] || usage
  local ns name=$2 pid
  ns=$(ns_of "$1")
  valid_name "$name"
  shift 2
  need_up
  state_dir
  live_pid "$name" >/dev/null && die "$name runs already (pid $(live_pid "$name"))"
  # "ip netns exec" execs the command itself, so the pid is the command's.
  setsid ip netns exec "$ns" "$@" </dev/null >"$STATE/$name.log" 2>&1 &
  pid=$!
  local started
  started=$(start_time "$pid" || true)
  [ -n "$started" ] || die "$name ended at once; its output: $STATE/$name.log"
  echo "$pid $started" >"$STATE/$name.pid"
  echo "started $name in $ns (pid $pid)"
}

cmd_signal() {
  [ $# -eq 2 ] || usage
  valid_name "$1"
  [[ $2 =~ ^[A-Z0-9]+$ ]] || die "signal must be a name or number like KILL or 9"
  local pid
  pid=$(live_pid "$1") || die "$1 does not run"
  kill -s "$2" "$pid"
}

cmd_wait() {
  [ $# -eq 2 ] || usage
  valid_name "$1"
  [[ $2 =~ ^[0-9]+$ ]] || die "SECONDS must be a whole number"
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    live_pid "$1" >/dev/null || return 0
    sleep 0.1
  done
  ! live_pid "$1" >/dev/null
}

cmd_partition() {
  [ $# -ge 1 ] && [ $# -le 2 ] || usage
  local verdict rules=""
  case $1 in
    drop) verdict=drop ;;
    reject) verdict="reject with tcp reset" ;;
    *) die "partition mode must be drop or reject, not '$1'" ;;
  esac
  local direction=${2:-both}
  need_up
  case $direction in
    both | b-to-a | a-to-b) ;;
    *) die "direction must be both, a-to-b or b-to-a, not '$direction'" ;;
  esac
  if [ "$direction" != a-to-b ]; then
    rules+="add rule inet $TABLE out ip daddr $ADDR_A meta l4proto tcp $verdict
add rule inet $TABLE out ip daddr $ADDR_A drop
"
  fi
  if [ "$direction" != b-to-a ]; then
    rules+="add rule inet $TABLE in ip saddr $ADDR_A meta l4proto tcp $verdict
add rule inet $TABLE in ip saddr $ADDR_A drop
"
  fi
  # "iif lo accept" first: the reset a reject in the output chain makes reaches B over lo
  # with A's address as its source, and the input rule would drop it too.
  ip netns exec "$NS_B" nft delete table inet "$TABLE" 2>/dev/null || true
  ip netns exec "$NS_B" nft -f - <<EOF
add table inet $TABLE
add chain inet $TABLE in { type filter hook input priority 0; policy accept; }
add chain inet $TABLE out { type filter hook output priority 0; policy accept; }
add rule inet $TABLE in iif lo accept
$rules
EOF
  echo "partitioned: $1, $direction"
}

cmd_heal() {
  need_up
  if ip netns exec "$NS_B" nft list table inet "$TABLE" >/dev/null 2>&1; then
    ip netns exec "$NS_B" nft delete table inet "$TABLE"
    echo "healed"
  else
    echo "healed (there was no partition)"
  fi
}

cmd_shape() {
  [ $# -eq 1 ] || usage
  [ "$1" = off ] || [[ $1 =~ ^[0-9]+[kmg]?bit$ ]] || die "RATE must look like 200mbit, or be off, not '$1'"
  need_up
  local ns dev
  for ns in A B; do
    dev=veth-$(echo "$ns" | tr AB ab)
    ip -n "$(ns_of "$ns")" link show "$dev" >/dev/null
    tc -n "$(ns_of "$ns")" qdisc del dev "$dev" root 2>/dev/null || true
    if [ "$1" != off ]; then
      tc -n "$(ns_of "$ns")" qdisc add dev "$dev" root tbf rate "$1" burst 256kb latency 100ms
    fi
  done
  echo "shaped: ${1}"
}

cmd_status() {
  local ns file name pid
  for ns in "$NS_A" "$NS_B"; do
    if ns_exists "$ns"; then
      echo "$ns: $(ip -n "$ns" -br addr show | tr -s ' ' | tr '\n' ';')"
    else
      echo "$ns: absent"
    fi
  done
  if ns_exists "$NS_B" && ip netns exec "$NS_B" nft list table inet "$TABLE" >/dev/null 2>&1; then
    echo "partition rules in $NS_B:"
    ip netns exec "$NS_B" nft list table inet "$TABLE"
  else
    echo "no partition"
  fi
  if [ -d "$STATE" ]; then
    for file in "$STATE"/*.pid; do
      [ -e "$file" ] || continue
      name=$(basename "$file" .pid)
      if pid=$(live_pid "$name"); then echo "$name: pid $pid runs"; else echo "$name: ended"; fi
    done
  fi
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case $cmd in
  -h | --help | help | "") usage ;;
esac
check_names
if [ "$cmd" = names ]; then
  [ $# -eq 0 ] || usage
  echo "A $NS_A $ADDR_A"
  echo "B $NS_B $ADDR_B"
  echo "STATE $STATE"
  exit 0
fi
skip_unless_able
case $cmd in
  up) [ $# -eq 0 ] || usage; cmd_up ;;
  down) [ $# -eq 0 ] || usage; cmd_down ;;
  exec) cmd_exec "$@" ;;
  start) cmd_start "$@" ;;
  stop) [ $# -eq 1 ] || usage; valid_name "$1"; stop_one "$1" ;;
  signal) cmd_signal "$@" ;;
  running) [ $# -eq 1 ] || usage; valid_name "$1"; live_pid "$1" >/dev/null ;;
  wait) cmd_wait "$@" ;;
  partition) cmd_partition "$@" ;;
  heal) cmd_heal ;;
  shape) cmd_shape "$@" ;;
  status) cmd_status ;;
  *) usage ;;
esac
