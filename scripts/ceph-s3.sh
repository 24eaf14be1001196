#!/usr/bin/env bash
# A one-node Ceph cluster with an S3 endpoint (RADOS Gateway) on 127.0.0.1, for the tests
# of stores kept on S3. Everything the cluster has lives inside DIR.
#
#   ceph-s3.sh up DIR     start a cluster in DIR (an empty or new folder, or one this
#                         script made); installs the Debian packages first when missing.
#                         A DIR whose cluster is up and answers is only reported.
#   ceph-s3.sh down DIR   stop the daemons "up DIR" started (by their pid files: SIGTERM,
#                         SIGKILL after KRO_CEPH_STOP_SECONDS) and remove what it made in
#                         DIR; a DIR that is not up is fine.
#   ceph-s3.sh rgw-stop DIR    stop radosgw alone as "down" does; the monitor and the OSD
#                         run on, and memstore keeps every object meanwhile
#   ceph-s3.sh rgw-kill DIR    SIGKILL to radosgw alone, as a crash (no grace), and wait
#                         until it is gone
#   ceph-s3.sh rgw-start DIR   start radosgw again in a DIR that is up but for it, on the
#                         same port and keys; returns once a signed PUT and GET work
#                         (within KRO_CEPH_TIMEOUT); a radosgw that runs is only reported
#   ceph-s3.sh env DIR    print DIR/s3.env (shell "export" lines: KRO_S3_ENDPOINT,
#                         KRO_S3_REGION, KRO_S3_BUCKET, KRO_S3_ACCESS_KEY,
#                         KRO_S3_SECRET_KEY, KRO_CEPH_CONF); on a terminal the secret key
#                         is masked: eval "$(ceph-s3.sh env DIR)" or ". DIR/s3.env".
#
# The cluster: one monitor (msgr2 only) and one OSD on memstore, in RAM and bounded, with
# pools of size 1; radosgw's beast frontend on a free port; an S3 user whose keys
# radosgw generates, and one empty bucket. "up" returns once a signed PUT and GET of a
# small object work. Keys are never printed, never on a command line, and DIR (0700) and
# s3.env (0600) are private to the user who ran "up".
#
# Exit status:
#   0   done (for "up": the cluster answers S3 requests)
#   1   failed: the reason, and for "up" the tail of the daemons' logs (up stops what it
#       started and leaves DIR's logs for a look; "down DIR" removes them)
#   2   wrong usage
#   77  skipped: the Ceph packages are missing and installing them needs root
#
# Environment (optional):
#   KRO_CEPH_TIMEOUT        seconds "up" may take once the packages are there (60)
#   KRO_CEPH_MEMSTORE_MB    the OSD's memory store size in MiB (1024); a full store
#                           blocks writes, it does not refuse them
#   KRO_CEPH_STOP_SECONDS   seconds "down" waits after SIGTERM before SIGKILL (10)
#   KRO_S3_BUCKET           the bucket's name (kro-test)
#   KRO_S3_REGION           the region requests are signed for (us-east-1)
set -euo pipefail

packages=(ceph-mon ceph-osd radosgw ceph-common curl)
TIMEOUT=${KRO_CEPH_TIMEOUT:-60}
MEMSTORE_MB=${KRO_CEPH_MEMSTORE_MB:-1024}
STOP_SECONDS=${KRO_CEPH_STOP_SECONDS:-10}
BUCKET=${KRO_S3_BUCKET:-kro-test}
REGION=${KRO_S3_REGION:-us-east-1}
MARK=.kro-ceph-s3 # the file that says this script made DIR's contents
S3_USER=kro-test
RGW_NAME=client.rgw.s3
OSD_KEYRING_NAME=osd.keyring

die() {
  echo "ceph-s3: $*" >&2
  exit 1
}
usage() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
  exit 2
}
is_uint() { [[ $1 =~ ^[0-9]+$ ]]; }
now_us() { echo "${EPOCHREALTIME/./}"; }
T0=$(now_us)
say() {
  local us=$(($(now_us) - T0))
  printf '[%d.%02ds] %s\n' $((us / 1000000)) $((us % 1000000 / 10000)) "$*"
}

# --- the folder -------------------------------------------------------------------------

# Sets DIR to the absolute form of $1. The path goes into ceph.conf and into unix socket
# names (at most 107 bytes), so it is held to plain characters and a bounded length.
set_dir() {
  local given=$1 abs
  case $given in
  /*) abs=$given ;;
  *) abs=$PWD/$given ;;
  esac
  abs=$(realpath -m -- "$abs")
  [[ $abs =~ ^/[A-Za-z0-9_./-]+$ ]] || die "DIR must be a path of letters, digits, '_', '.', '-' and '/': '$given'"
  [ "$abs" != / ] || die "DIR must not be /"
  [ "${#abs}" -le 80 ] || die "DIR is too long for Ceph's admin sockets (at most 80 characters): $abs"
  DIR=$abs
  CONF=$DIR/ceph.conf
  ENV_FILE=$DIR/s3.env
}

# The folder must be ours alone: no symlink, owned by us, and either marked as made by
# this script or empty.
check_dir_is_ours() {
  [ ! -L "$DIR" ] || die "$DIR is a symbolic link; give the folder itself"
  [ -d "$DIR" ] || return 0
  [ -O "$DIR" ] || die "$DIR belongs to another user"
  [ -e "$DIR/$MARK" ] || [ -z "$(ls -A "$DIR")" ] ||
    die "$DIR is not empty and was not made by this script; give an empty or new folder"
}

# --- processes, recorded as "pid start-time" so a recycled pid is never signalled -------

# shellcheck source-path=SCRIPTDIR source=lib/stop-by-pid.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/stop-by-pid.sh"

# Prints the pid recorded for daemon NAME while that very process still runs.
live_pid() {
  local file=$DIR/pid/$1 pid started
  [ -f "$file" ] || return 1
  read -r pid started <"$file" || return 1
  is_uint "$pid" || return 1
  [ "$(start_time "$pid" || true)" = "$started" ] || return 1
  [ "$(proc_state "$pid" || true)" != Z ] || return 1
  echo "$pid"
}

# launch NAME CMD...: runs CMD in its own session (so a terminal's ^C or a job's process
# group signal does not reach it), output to log/NAME.out, and records its pid at once.
# It gets no descriptor but those three: one inherited pipe held by a daemon keeps the
# caller's reader waiting for as long as the cluster runs.
launch() {
  local name=$1
  shift
  LAUNCHING=$name
  (
    for fd in /proc/self/fd/*; do
      fd=${fd##*/}
      [ "$fd" -le 2 ] || eval "exec $fd>&-"
    done
    exec setsid "$@"
  ) </dev/null >>"$DIR/log/$name.out" 2>&1 &
  record_pid "$name" "$!"
  LAUNCHING=
}
record_pid() { printf '%s %s\n' "$2" "$(start_time "$2")" >"$DIR/pid/$1"; }

stop_one() {
  stop_by_pid "$1" "$STOP_SECONDS" live_pid || die "$stop_error"
  rm -f "$DIR/pid/$1"
}

# radosgw first, the monitor last, so no daemon waits on one already gone.
stop_all() {
  local name
  [ -d "$DIR/pid" ] || return 0
  for name in rgw osd mon; do stop_one "$name"; done
}

all_alive() {
  local name
  for name in mon osd rgw; do live_pid "$name" >/dev/null || return 1; done
}
any_alive() {
  local name
  for name in mon osd rgw; do live_pid "$name" >/dev/null && return 0; done
  return 1
}

# --- packages ----------------------------------------------------------------------------

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}

ceph_pids() { ps -eo pid=,comm= | awk '$2 ~ /^(ceph-(mon|osd|mgr|mds|crash)|radosgw)$/ { print $1 }' | sort; }

# Installs the missing packages with no service started by them: while apt runs,
# /usr/sbin/policy-rc.d answers 101 ("action forbidden"), which invoke-rc.d and
# deb-systemd-invoke obey; a policy the machine had is put back afterwards.
install_packages() {
  local missing
  mapfile -t missing < <(missing_packages)
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" != 0 ]; then
    echo "skipped: ceph-s3 needs the packages ${missing[*]}, and installing them needs root"
    exit 77
  fi
  command -v apt-get >/dev/null || die "missing packages ${missing[*]} and no apt-get to install them"
  say "installing ${missing[*]}"
  local policy=/usr/sbin/policy-rc.d saved=/usr/sbin/policy-rc.d.kro-ceph-s3 before after
  [ ! -e "$saved" ] || die "$saved is left from an interrupted install: check it and move it back to $policy"
  before=$(ceph_pids)
  [ ! -e "$policy" ] || mv -- "$policy" "$saved"
  trap 'rm -f -- "$policy"; [ ! -e "$saved" ] || mv -- "$saved" "$policy"' EXIT
  printf '#!/bin/sh\nexit 101\n' >"$policy"
  chmod 0755 "$policy"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=300 update -q >/dev/null || die "apt-get update failed"
  apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends "${missing[@]}" >/dev/null ||
    die "apt-get install ${missing[*]} failed"
  rm -f -- "$policy"
  [ ! -e "$saved" ] || mv -- "$saved" "$policy"
  trap - EXIT
  after=$(ceph_pids)
  if [ "$after" != "$before" ]; then
    echo "ceph-s3: warning: Ceph processes not started by this script run now (left alone):" \
      "$(comm -13 <(echo "$before") <(echo "$after") | tr '\n' ' ')" >&2
  fi
  if [ -d /run/systemd/system ] && systemctl --quiet is-active 'ceph*' 2>/dev/null; then
    echo "ceph-s3: warning: Ceph systemd units are active (left alone): systemctl list-units 'ceph*'" >&2
  fi
  say "installed"
}

# --- ports --------------------------------------------------------------------------------

# Picks a block of 22 free TCP ports below the ephemeral range (so no client's outgoing
# connection takes one meanwhile): the monitor, radosgw, and 20 for the OSD to bind.
pick_ports() {
  local low used base i try
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range
  [ "$low" -gt 10100 ] || low=61000
  used=$(ss -Htan | awk '{ n = split($4, a, ":"); print a[n] }' | sort -u)
  for ((try = 0; try < 50; try++)); do
    base=$((10000 + (RANDOM * 32768 + RANDOM) % (low - 10000 - 22)))
    for ((i = 0; i < 22; i++)); do
      grep -qx "$((base + i))" <<<"$used" && continue 2
    done
    MON_PORT=$base
    RGW_PORT=$((base + 1))
    OSD_PORT_MIN=$((base + 2))
    OSD_PORT_MAX=$((base + 21))
    return 0
  done
  die "found no 22 free TCP ports in a row below $low"
}

# --- the cluster --------------------------------------------------------------------------

write_conf() {
  local fsid
  fsid=$(cat /proc/sys/kernel/random/uuid)
  cat >"$CONF" <<EOF
[global]
fsid = $fsid
mon_host = [v2:127.0.0.1:$MON_PORT]
public_addr = 127.0.0.1
cluster_addr = 127.0.0.1
ms_bind_msgr1 = false
ms_bind_ipv6 = false
ms_bind_port_min = $OSD_PORT_MIN
ms_bind_port_max = $OSD_PORT_MAX
auth_cluster_required = cephx
auth_service_required = cephx
auth_client_required = cephx
auth_allow_insecure_global_id_reclaim = false
keyring = $DIR/keys/\$name.keyring
run_dir = $DIR/run
log_file = $DIR/log/\$name.log
log_to_stderr = false
err_to_stderr = false
mon_cluster_log_file = $DIR/log/cluster.log
crash_dir = $DIR/crash
exporter_sock_dir = $DIR/run
osd_pool_default_size = 1
osd_pool_default_min_size = 1
osd_pool_default_pg_num = 8
osd_pool_default_pgp_num = 8
osd_pool_default_pg_autoscale_mode = off
osd_crush_chooseleaf_type = 0
mon_allow_pool_size_one = true
mon_max_pg_per_osd = 1000
mon_warn_on_pool_no_redundancy = false
mon_warn_on_insecure_global_id_reclaim_allowed = false

[mon]
mon_data = $DIR/mon
keyring = $DIR/mon/keyring
admin_socket = $DIR/run/\$name.asok
# The monitor proposes each map change after paxos_propose_interval (1 s by default);
# radosgw's first start makes about twenty, so the default puts the first PUT ~19 s out.
paxos_propose_interval = 0.02
paxos_min_wait = 0.01
mon_data_avail_warn = 5

[osd]
osd_data = $DIR/osd
keyring = $DIR/osd/$OSD_KEYRING_NAME
admin_socket = $DIR/run/\$name.asok
osd_objectstore = memstore
memstore_device_bytes = $((MEMSTORE_MB * 1024 * 1024))

[$RGW_NAME]
admin_socket = $DIR/run/\$name.asok
rgw_data = $DIR/rgw
# Without tcp_nodelay every small response waits ~40 ms (Nagle against delayed ACK).
rgw_frontends = beast endpoint=127.0.0.1:$RGW_PORT tcp_nodelay=1
rgw_enable_usage_log = false
EOF
}

# ceph CLI and radosgw-admin, bounded by the time "up" has left.
left() {
  local s=$((DEADLINE - $(date +%s)))
  [ "$s" -gt 0 ] || s=1
  echo "$s"
}
cephc() { timeout --foreground "$(left)" ceph --conf "$CONF" --connect-timeout "$(left)" "$@"; }
rgw_admin() { timeout --foreground "$(left)" radosgw-admin --conf "$CONF" "$@"; }

tail_logs() {
  local f
  for f in "$DIR"/log/*; do
    [ -s "$f" ] || continue
    echo "--- tail of $f" >&2
    tail -n 12 "$f" >&2
  done
}
fail_up() {
  echo "ceph-s3: $*" >&2
  tail_logs
  exit 1
}

# wait_until WHAT DAEMON CMD...: runs CMD every 0.2 s until it succeeds; fails when the
# deadline passes or DAEMON has ended.
wait_until() {
  local what=$1 daemon=$2
  shift 2
  until "$@"; do
    live_pid "$daemon" >/dev/null || fail_up "$daemon ended while waiting for $what"
    [ "$(date +%s)" -lt "$DEADLINE" ] || fail_up "$what: not within $TIMEOUT s"
    sleep 0.2
  done
}

# s3 METHOD PATH OUT [curl args...]: a signed request whose body goes to OUT; prints the
# HTTP status (000 when none came). The key pair reaches curl on its standard input,
# never on its command line.
s3() {
  local method=$1 path=$2 out=$3
  shift 3
  local how=(-X "$method")
  [ "$method" != HEAD ] || how=(--head)
  printf 'user = "%s:%s"\n' "$ACCESS_KEY" "$SECRET_KEY" |
    curl -K - -s -o "$out" -w '%{http_code}' --max-time 10 "${how[@]}" \
      --aws-sigv4 "aws:amz:$REGION:s3" -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' \
      "$@" "http://127.0.0.1:$RGW_PORT$path" || true
}

# Reads back the settings "up" wrote, each checked, not sourced.
env_value() { sed -n "s/^export $1=//p" "$ENV_FILE"; }
read_env_file() {
  ACCESS_KEY=$(env_value KRO_S3_ACCESS_KEY)
  SECRET_KEY=$(env_value KRO_S3_SECRET_KEY)
  REGION=$(env_value KRO_S3_REGION)
  BUCKET=$(env_value KRO_S3_BUCKET)
  RGW_PORT=$(env_value KRO_S3_ENDPOINT)
  RGW_PORT=${RGW_PORT##*:}
  is_uint "$RGW_PORT" && valid_keys && [[ $REGION =~ ^[a-z0-9-]{1,32}$ && $BUCKET =~ ^[a-z0-9.-]+$ ]]
}
valid_keys() { [[ $ACCESS_KEY =~ ^[A-Za-z0-9]+$ && $SECRET_KEY =~ ^[A-Za-z0-9/+]+$ ]]; }

mon_answers() { cephc mon stat >/dev/null 2>&1; }
osd_is_up() { cephc osd stat -f json 2>/dev/null | grep -q '"num_up_osds": *1'; }
rgw_answers() { curl -s -o /dev/null --max-time 2 "http://127.0.0.1:$RGW_PORT/"; }
# 409: the bucket is there already, and ours.
bucket_made() { case $(s3 PUT "/$BUCKET" /dev/null) in 200 | 409) return 0 ;; *) return 1 ;; esac }

# A signed PUT of a small object, read back equal, then deleted so the bucket stays empty.
probe() {
  local want=$DIR/run/probe.put got=$DIR/run/probe.get code
  printf 'probe %s\n' "$(now_us)" >"$want"
  [ "$(s3 PUT "/$BUCKET/.kro-probe" /dev/null -T "$want")" = 200 ] || return 1
  [ "$(s3 GET "/$BUCKET/.kro-probe" "$got")" = 200 ] && cmp -s "$want" "$got" || return 1
  code=$(s3 DELETE "/$BUCKET/.kro-probe" /dev/null)
  rm -f "$want" "$got"
  [ "$code" = 204 ]
}

# The access and secret key of radosgw-admin's JSON answer, into ACCESS_KEY and SECRET_KEY.
take_keys() {
  ACCESS_KEY=$(grep -m1 -o '"access_key": *"[^"]*"' <<<"$1" | sed 's/.*"\([^"]*\)"$/\1/') || true
  SECRET_KEY=$(grep -m1 -o '"secret_key": *"[^"]*"' <<<"$1" | sed 's/.*"\([^"]*\)"$/\1/') || true
  valid_keys
}

write_env_file() {
  local tmp=$DIR/run/s3.env.new
  cat >"$tmp" <<EOF
export KRO_S3_ENDPOINT=http://127.0.0.1:$RGW_PORT
export KRO_S3_REGION=$REGION
export KRO_S3_BUCKET=$BUCKET
export KRO_S3_ACCESS_KEY=$ACCESS_KEY
export KRO_S3_SECRET_KEY=$SECRET_KEY
export KRO_CEPH_CONF=$CONF
EOF
  chmod 0600 "$tmp"
  mv -f "$tmp" "$ENV_FILE"
}

# Runs at the exit of "up": unless it finished, it stops what it started. A second
# signal (GNU timeout signals the script and then its process group) must not cut the
# stopping short, so from here on TERM and INT are ignored. A signal may come while a
# command's output is redirected, so the note goes to the stderr "up" began with (fd 3).
stop_unfinished_up() {
  trap '' TERM INT
  [ "${UP_DONE:-0}" != 1 ] || return 0
  # A signal between a daemon's start and its pid file: $! is that daemon (still our
  # child, so its pid cannot have been reused).
  if [ -n "${LAUNCHING:-}" ] && [ ! -s "$DIR/pid/$LAUNCHING" ] && [ -n "${!:-}" ]; then
    record_pid "$LAUNCHING" "$!"
  fi
  stop_all >/dev/null 2>&3
  echo "ceph-s3: up did not finish; its daemons are stopped, logs in $DIR/log" >&3
}

cmd_up() {
  is_uint "$TIMEOUT" && [ "$TIMEOUT" -gt 0 ] || die "KRO_CEPH_TIMEOUT must be a positive number of seconds"
  is_uint "$MEMSTORE_MB" && [ "$MEMSTORE_MB" -ge 64 ] || die "KRO_CEPH_MEMSTORE_MB must be at least 64"
  [[ $BUCKET =~ ^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$ ]] || die "KRO_S3_BUCKET is not a valid bucket name: '$BUCKET'"
  [[ $REGION =~ ^[a-z0-9-]{1,32}$ ]] || die "KRO_S3_REGION must be lower-case letters, digits and '-': '$REGION'"
  check_dir_is_ours
  if [ -e "$DIR/$MARK" ] && all_alive && [ -f "$ENV_FILE" ]; then
    if read_env_file && [ "$(s3 HEAD "/$BUCKET" /dev/null)" = 200 ]; then
      say "already up in $DIR: http://127.0.0.1:$RGW_PORT, bucket $BUCKET; settings in $ENV_FILE"
      exit 0
    fi
    echo "ceph-s3: the cluster in $DIR does not answer: starting it anew"
  fi
  if [ -e "$DIR/$MARK" ] && any_alive; then
    echo "ceph-s3: stopping what is left of the cluster in $DIR"
    stop_all
  fi
  install_packages
  local tool
  for tool in ceph ceph-mon ceph-osd ceph-authtool monmaptool radosgw radosgw-admin curl ss setsid timeout; do
    command -v "$tool" >/dev/null || die "$tool not found"
  done

  DEADLINE=$(($(date +%s) + TIMEOUT))
  umask 077
  mkdir -p "$DIR"
  check_dir_is_ours
  chmod 0700 "$DIR"
  # memstore keeps nothing across a stop, so every up builds the cluster anew.
  find "$DIR" -mindepth 1 -maxdepth 1 ! -name "$MARK" -exec rm -rf {} +
  : >"$DIR/$MARK"
  mkdir -p "$DIR"/{keys,mon,osd,rgw,log,run,pid,crash}
  # From here on, leaving early stops whatever was started (an interrupt included).
  exec 3>&2
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap stop_unfinished_up EXIT

  pick_ports
  write_conf
  ceph-authtool --create-keyring "$DIR/keys/mon.keyring" --gen-key -n mon. --cap mon 'allow *' >/dev/null
  ceph-authtool --create-keyring "$DIR/keys/client.admin.keyring" --gen-key -n client.admin \
    --cap mon 'allow *' --cap osd 'allow *' --cap mgr 'allow *' >/dev/null
  ceph-authtool "$DIR/keys/mon.keyring" --import-keyring "$DIR/keys/client.admin.keyring" >/dev/null
  monmaptool --create --addv a "[v2:127.0.0.1:$MON_PORT]" --fsid "$(sed -n 's/^fsid = //p' "$CONF")" \
    "$DIR/run/monmap" >/dev/null
  ceph-mon --conf "$CONF" --mkfs -i a --monmap "$DIR/run/monmap" --keyring "$DIR/keys/mon.keyring" \
    >"$DIR/log/mon-mkfs.out" 2>&1 || fail_up "ceph-mon --mkfs failed"
  launch mon ceph-mon -f --conf "$CONF" -i a
  wait_until "the monitor on 127.0.0.1:$MON_PORT" mon mon_answers
  say "monitor up on 127.0.0.1:$MON_PORT"

  # The OSD's key goes to the monitor on standard input and into its keyring by the
  # shell itself, so it is on no command line.
  local osd_uuid osd_key osd_id
  osd_uuid=$(cat /proc/sys/kernel/random/uuid)
  osd_key=$(ceph-authtool --gen-print-key)
  osd_id=$(printf '{"cephx_secret": "%s"}' "$osd_key" | cephc osd new "$osd_uuid" -i - 2>>"$DIR/log/cli.out") ||
    fail_up "ceph osd new failed"
  is_uint "$osd_id" || fail_up "ceph osd new gave no OSD number"
  printf '[osd.%s]\n\tkey = %s\n' "$osd_id" "$osd_key" >"$DIR/osd/$OSD_KEYRING_NAME"
  unset osd_key
  ceph-osd --conf "$CONF" -i "$osd_id" --mkfs --osd-uuid "$osd_uuid" >"$DIR/log/osd-mkfs.out" 2>&1 ||
    fail_up "ceph-osd --mkfs failed"
  launch osd ceph-osd -f --conf "$CONF" -i "$osd_id"
  wait_until "osd.$osd_id to come up" osd osd_is_up
  say "osd.$osd_id up (memstore, $MEMSTORE_MB MiB)"

  cephc auth get-or-create "$RGW_NAME" mon 'allow rw' osd 'allow rwx' \
    -o "$DIR/keys/$RGW_NAME.keyring" >/dev/null 2>>"$DIR/log/cli.out" || fail_up "no key for radosgw"
  launch rgw radosgw -f --conf "$CONF" -n "$RGW_NAME"
  wait_until "radosgw on 127.0.0.1:$RGW_PORT" rgw rgw_answers
  say "radosgw answers on http://127.0.0.1:$RGW_PORT"

  local answer
  answer=$(rgw_admin user create --uid="$S3_USER" --display-name="ceph-s3 test user" 2>>"$DIR/log/cli.out") ||
    fail_up "radosgw-admin user create failed"
  take_keys "$answer" || fail_up "radosgw-admin user create gave no key pair"
  unset answer
  wait_until "the bucket $BUCKET" rgw bucket_made
  wait_until "a signed PUT and GET" rgw probe
  write_env_file
  UP_DONE=1
  say "up: S3 on http://127.0.0.1:$RGW_PORT, bucket $BUCKET; settings in $ENV_FILE"
}

cmd_down() {
  if [ ! -e "$DIR/$MARK" ]; then
    echo "ceph-s3: nothing of this script's in $DIR"
    return 0
  fi
  [ ! -L "$DIR" ] && [ -O "$DIR" ] || die "$DIR is not a folder of this user"
  stop_all
  rm -rf -- "${DIR:?}"/{keys,mon,osd,rgw,log,run,pid,crash} "$CONF" "$ENV_FILE" "${DIR:?}/$MARK"
  rmdir -- "$DIR" 2>/dev/null || true
  say "down: $DIR"
}

# The cluster in DIR must be one of ours, up but for radosgw, with its settings.
check_rgw_dir() {
  [ -e "$DIR/$MARK" ] && [ ! -L "$DIR" ] && [ -O "$DIR" ] || die "no cluster of this script's in $DIR"
  live_pid mon >/dev/null && live_pid osd >/dev/null || die "the monitor or the OSD in $DIR does not run (ceph-s3.sh up $DIR)"
  [ -f "$ENV_FILE" ] && read_env_file || die "no valid $ENV_FILE (ceph-s3.sh up $DIR)"
}

cmd_rgw_stop() {
  check_rgw_dir
  stop_one rgw
}

cmd_rgw_kill() {
  check_rgw_dir
  local pid i
  pid=$(live_pid rgw) || {
    echo "ceph-s3: radosgw does not run in $DIR"
    return 0
  }
  kill -KILL "$pid" 2>/dev/null || true
  for ((i = 0; i < 50; i++)); do
    live_pid rgw >/dev/null || break
    sleep 0.1
  done
  live_pid rgw >/dev/null && die "radosgw (pid $pid) survived SIGKILL"
  rm -f "$DIR/pid/rgw"
  say "killed radosgw (pid $pid)"
}

cmd_rgw_start() {
  is_uint "$TIMEOUT" && [ "$TIMEOUT" -gt 0 ] || die "KRO_CEPH_TIMEOUT must be a positive number of seconds"
  check_rgw_dir
  if live_pid rgw >/dev/null; then
    say "radosgw runs already in $DIR: http://127.0.0.1:$RGW_PORT"
    return 0
  fi
  DEADLINE=$(($(date +%s) + TIMEOUT))
  umask 077
  # A radosgw that never answers is not left behind.
  trap 'exit 143' TERM
  trap 'exit 130' INT
  trap 'trap "" TERM INT; stop_one rgw >/dev/null 2>&1 || true' EXIT
  launch rgw radosgw -f --conf "$CONF" -n "$RGW_NAME"
  wait_until "radosgw on 127.0.0.1:$RGW_PORT" rgw rgw_answers
  wait_until "a signed PUT and GET" rgw probe
  trap - EXIT TERM INT
  say "radosgw answers again on http://127.0.0.1:$RGW_PORT"
}

cmd_env() {
  [ -e "$DIR/$MARK" ] && all_alive && [ -f "$ENV_FILE" ] || die "no cluster is up in $DIR (ceph-s3.sh up $DIR)"
  if [ -t 1 ]; then
    sed 's/^\(export KRO_S3_SECRET_KEY=\).*/\1(not shown on a terminal)/' "$ENV_FILE"
    echo "ceph-s3: the secret key is in $ENV_FILE: eval \"\$($0 env $DIR)\" or . $ENV_FILE" >&2
  else
    cat "$ENV_FILE"
  fi
}

[ $# -eq 2 ] || usage
case $1 in
up | down | env | rgw-stop | rgw-kill | rgw-start) set_dir "$2" ;;
*) usage ;;
esac
is_uint "$STOP_SECONDS" || die "KRO_CEPH_STOP_SECONDS must be a number of seconds"
case $1 in
up) cmd_up ;;
down) cmd_down ;;
env) cmd_env ;;
rgw-stop) cmd_rgw_stop ;;
rgw-kill) cmd_rgw_kill ;;
rgw-start) cmd_rgw_start ;;
esac
