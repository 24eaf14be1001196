#!/usr/bin/env bash
# vvs as a user runs it, with the embedded stores (no server), beside the standard tools
# on the same data, in the same run, on the same file system: every step is a program
# started from here and timed from outside (wall time, user + system CPU and peak memory
# by GNU time), the rounds interleaved (who goes first alternates) and the medians
# printed, with the machine's load. Every vvs run gets fresh settings and data folders.
#
#   put         vvs put -r --always DIR  |  cp -r DIR DEST + sync  |  rclone copy + sync
#   get         vvs get PATH --to OUT (MD5 checked), and --threads 8  |  cp -r + sync of
#               the same files  |  rclone copy --checksum + sync
#   compressed  vvs get --compress  |  zip -r (default level) + unzip + sync
#   stream      vvs put / vvs get of one stream (MD5 computed and checked)  |
#               openssl md5 of the file, the one-core bound of openssl speed, cp + sync
#   large file  vvs put --large  |  cp --reflink=never + sync, and cp --reflink=always +
#               sync where the file system clones (here, else, as root, on an XFS image
#               with reflink: lib/reflink-fs.sh)
#
# Usage: scripts/bench-vvs.sh [--files N[,N...]] [--big MIB[,MIB...]] [--rounds R] BUILD_DIR
#   --files  how many files of 16 KiB (random bytes, in nested folders), one data set
#            each (default 10000; 1 to 1000000)
#   --big    the streams' sizes in MiB, one each (default 1,1024; 1 to 65536)
#   --rounds run every step R times and print the medians (1 to 20, default 3)
# Quick: --files 1000 --big 64 --rounds 1 (under a minute). The work happens in a new
# folder in $TMPDIR (or /tmp), removed at the end. Every download is compared byte for
# byte with its source, outside the timing. Exit status: 0 when every step worked and
# every download was right (a missed goal is printed, not a failure), 1 when a step
# failed, 2 on a usage error. rclone, zip, unzip, openssl and GNU time are installed
# from Debian when missing (as root).
set -euo pipefail
trap 'exit 143' TERM
trap 'exit 130' INT

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_name=bench-vvs
bench_synopsis="[--files N[,N...]] [--big MIB[,MIB...]] [--rounds R] BUILD_DIR"
# shellcheck source-path=SCRIPTDIR source=lib/bench-common.sh
. "$here/scripts/lib/bench-common.sh"
# shellcheck source-path=SCRIPTDIR source=lib/reflink-fs.sh
. "$here/scripts/lib/reflink-fs.sh"

# --- options -------------------------------------------------------------------------
file_counts=(10000)
big_mibs=(1 1024)
rounds=3
list_option() { # NAME VALUE HIGH: a comma-separated list of whole numbers from 1 to HIGH
  local n
  [[ $2 =~ ^[0-9]+(,[0-9]+)*$ ]] || { echo "$bench_name: $1 takes numbers separated by commas" >&2; bench_usage; }
  for n in ${2//,/ }; do
    if [ ${#n} -gt 9 ] || [ "$((10#$n))" -lt 1 ] || [ "$((10#$n))" -gt "$3" ]; then
      echo "$bench_name: $1 takes numbers from 1 to $3, not $n" >&2
      bench_usage
    fi
  done
}
while [ $# -gt 0 ]; do
  case $1 in
    --files)
      list_option --files "${2-}" 1000000
      read -r -a file_counts <<<"${2//,/ }"
      shift 2
      ;;
    --big)
      list_option --big "${2-}" 65536
      read -r -a big_mibs <<<"${2//,/ }"
      shift 2
      ;;
    --rounds)
      bench_rounds "${2-}"
      shift 2
      ;;
    -*) bench_usage ;;
    *) break ;;
  esac
done
[ $# -eq 1 ] || bench_usage
bench_build "$1" vvs

# --- the peers, installed when missing ----------------------------------------------
need_packages=()
command -v rclone >/dev/null || need_packages+=(rclone)
command -v zip >/dev/null || need_packages+=(zip)
command -v unzip >/dev/null || need_packages+=(unzip)
command -v openssl >/dev/null || need_packages+=(openssl)
[ -x /usr/bin/time ] || need_packages+=(time)
if [ ${#need_packages[@]} -gt 0 ]; then
  [ "$(id -u)" = 0 ] || {
    echo "$bench_name: missing ${need_packages[*]}: install them (apt-get install ${need_packages[*]}) or run as root" >&2
    exit 1
  }
  echo "installing ${need_packages[*]}"
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need_packages[@]}" >/dev/null
fi

# --- every way out stops what was started and removes the work ------------------------
work=""
step_pid=""
cleanup() {
  if [ -n "$step_pid" ]; then stop_pid "$step_pid"; fi
  reflink_down
  if [ -n "$work" ] && [ -d "$work" ]; then rm -rf -- "$work"; fi
}
trap cleanup EXIT

umask 077
work=$(mktemp -d "${TMPDIR:-/tmp}/kro-bench-vvs.XXXXXX")
src=$work/src # the data; vvs runs here so that vault paths are "data/..." and "big-M.bin"
mkdir -p "$src"
# rclone reads no configuration of the user's: local paths need none.
export RCLONE_CONFIG=$work/rclone.conf
: >"$RCLONE_CONFIG"

load() { cut -d ' ' -f 1-3 /proc/loadavg; }
echo "bench-vvs in $work ($(df -T "$work" | awk 'NR == 2 { print $2 }')), $(nproc) processors, load $(load)"
echo "vvs: $vvs; $(rclone version 2>/dev/null | head -n 1); $(zip -v | sed -n 2p | sed 's/^ *//'); $(openssl version)"

# --- measuring -------------------------------------------------------------------------
# Per step key ("workload|tool"): the wall and CPU seconds of each round, the largest peak.
declare -A walls cpus peaks
keys=() # in the order first measured, for the table

# measure KEY COMMAND...: syncs (what earlier steps left unwritten is not this step's to
# write), then runs COMMAND under GNU time, bounded at two hours, its output thrown away
# and its errors kept, and records the figures under KEY; false, with step_failed, when
# the command failed.
measure() {
  local key=$1 t0 t1 status=0 user sys peak
  shift
  sync
  t0=$(now)
  timeout -k 10 7200 /usr/bin/time -f '%U %S %M' -o "$work/time.out" "$@" >/dev/null 2>"$work/step.err" &
  step_pid=$!
  wait "$step_pid" || status=$?
  step_pid=""
  t1=$(now)
  if [ "$status" != 0 ]; then
    step_failed "$key: exit status $status: $(tail -n 5 "$work/step.err")"
    return 1
  fi
  read -r user sys peak < <(tail -n 1 "$work/time.out")
  [ -n "${walls[$key]+set}" ] || keys+=("$key")
  walls[$key]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }') "
  cpus[$key]+="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }') "
  [ "${peaks[$key]:-0}" -ge "$peak" ] || peaks[$key]=$peak
}
wall_of() { tr ' ' '\n' <<<"${walls[$1]-}" | grep . | median; }
cpu_of() { tr ' ' '\n' <<<"${cpus[$1]-}" | grep . | median; }
# The fastest and the slowest round's wall seconds, "min-max": how far the rounds agree.
range_of() { tr ' ' '\n' <<<"${walls[$1]-}" | grep . | sort -g | awk 'NR == 1 { a = $1 } { b = $1 } END { printf "%.2f-%.2f", a, b }'; }

# A fresh vault: settings, data, temporary folders and large-file roots of its own.
vault=""
new_vault() { # DIR
  vault=$1
  rm -rf -- "$vault"
  mkdir -p "$vault"/{settings,data,tmp,systmp}
}
# vvs_in DIR ARG...: the command line of vvs run in DIR on the vault, with nothing of the
# caller's settings; the large-file roots are $lf_work and $lf_staging when set.
vvs_in() {
  local dir=$1
  shift
  cmd=(env -i -C "$dir" PATH="$PATH" HOME="$HOME" KRO_SETTINGS_DIR="$vault/settings"
    KRO_DATA_DIR="$vault/data" KROTemp="$vault/tmp" TMPDIR="$vault/systmp"
    KRO_AUDIT_LOG="$vault/audit.log" KRO_ERROR_LOG="$vault/error.log")
  if [ -n "${lf_work:-}" ]; then
    cmd+=(UnixLFRootWorkingDir="$lf_work" WindowsLFRootWorkingDir="$lf_work"
      UnixLFRootStagingDir="$lf_staging" WindowsLFRootStagingDir="$lf_staging" LFServerType=1)
  fi
  cmd+=("$vvs" "$@")
}
# The peers' compound steps, each ending with a sync of the file system it wrote; they
# take their paths as arguments ($1...), never pasted into the script.
# shellcheck disable=SC2016
copy_sync='cp -r -- "$1" "$2" && sync -f "$2"'
# shellcheck disable=SC2016
rclone_sync='rclone copy -q --checksum --transfers 4 -- "$1" "$2" && sync -f "$2"'
# shellcheck disable=SC2016
zip_unzip_sync='cd "$1" && zip -q -r "$2" data && unzip -q "$2" -d "$3" && sync -f "$3"'
# shellcheck disable=SC2016
copy_sync_never='cp --reflink=never -- "$1" "$2" && sync -f "$2"'
# shellcheck disable=SC2016
reflink_sync='cp --reflink=always -- "$1" "$2" && sync -f "$2"'

# same FROM TO: the download's bytes, names and folders are the source's.
same() {
  diff -r -q -- "$1" "$2" >"$work/diff.out" 2>&1 || {
    step_failed "the download $2 differs from $1: $(head -n 3 "$work/diff.out")"
    return 1
  }
}

# rounds_of STEP...: runs the steps (shell functions) R times, round r starting with step
# r mod count, so that each goes first as often as the others.
rounds_of() {
  local r k count=$#
  local -a steps=("$@")
  for ((r = 0; r < rounds; r++)); do
    for ((k = 0; k < count; k++)); do
      "${steps[(r + k) % count]}" || true
    done
  done
}

# --- small files -----------------------------------------------------------------------
# make_files N: N files of 16 KiB of random bytes in $src/data, a hundred to a folder,
# ten folders to a parent (data/aK/bK/fNNNNNNN).
make_files() {
  local n=$1 k groups flat=$work/flat
  rm -rf -- "$src/data" "$flat"
  mkdir -p "$flat"
  head -c $((n * 16384)) /dev/urandom | (cd "$flat" && split -b 16384 -a 7 -d - f)
  groups=$(((n + 99) / 100))
  for ((k = 0; k < groups; k++)); do
    mkdir -p "$src/data/a$((k / 10))/b$((k % 10))"
    mv -t "$src/data/a$((k / 10))/b$((k % 10))" -- "$flat/f$(printf '%05d' "$k")"??
  done
  rmdir "$flat"
  [ "$(find "$src/data" -type f | wc -l)" = "$n" ] || {
    echo "$bench_name: made the wrong number of files in $src/data" >&2
    exit 1
  }
}

small_files() { # N
  local n=$1 w="$1 x 16 KiB"
  echo "[$w] generating; load $(load)"
  make_files "$n"
  local out=$work/out

  put_vvs() {
    new_vault "$work/vault-small"
    vvs_in "$src" put -r --always data
    measure "put $w|vvs put -r --always" "${cmd[@]}"
  }
  put_cp() {
    rm -rf -- "$out"
    measure "put $w|cp -r + sync" sh -c "$copy_sync" sh "$src/data" "$out"
  }
  put_rclone() {
    rm -rf -- "$out"
    measure "put $w|rclone copy + sync" sh -c "$rclone_sync" sh "$src/data" "$out"
  }
  echo "[$w] put; load $(load)"
  rounds_of put_vvs put_cp put_rclone
  rm -rf -- "$out"
  [ -d "$work/vault-small/data" ] || return 0 # every put failed: nothing to get

  # The gets read the vault the last put made.
  get_vvs() { # KEY OPTION...
    local key=$1
    shift
    rm -rf -- "$out"
    vvs_in "$src" get "$@" --to "$out" data
    measure "$key" "${cmd[@]}" && same "$src/data" "$out/data"
  }
  get_one() { get_vvs "get $w|vvs get"; }
  get_eight() { get_vvs "get $w|vvs get --threads 8" --threads 8; }
  get_cp() {
    rm -rf -- "$out"
    measure "get $w|cp -r + sync" sh -c "$copy_sync" sh "$src/data" "$out"
  }
  get_rclone() {
    rm -rf -- "$out"
    measure "get $w|rclone copy --checksum + sync" sh -c "$rclone_sync" sh "$src/data" "$out"
  }
  echo "[$w] get; load $(load)"
  rounds_of get_one get_cp get_eight get_rclone

  get_zipped() { get_vvs "compressed get $w|vvs get --compress" --compress; }
  zip_unzip() {
    rm -rf -- "$out" "$work/data.zip"
    measure "compressed get $w|zip -r + unzip + sync" sh -c "$zip_unzip_sync" sh "$src" "$work/data.zip" "$out"
  }
  echo "[$w] compressed get; load $(load)"
  rounds_of get_zipped zip_unzip
  rm -rf -- "$out" "$work/data.zip" "$work/vault-small" "$src/data"
}

# --- one stream --------------------------------------------------------------------------
md5_bound="" # bytes per second of MD5 on one core (openssl speed, 1 MiB blocks)
stream() { # MIB
  local m=$1 w="$1 MiB stream" file=big-$1.bin out=$work/out
  echo "[$w] generating; load $(load)"
  head -c $((m * 1048576)) /dev/urandom >"$src/$file"

  put_vvs() {
    new_vault "$work/vault-big"
    vvs_in "$src" put --always "$file"
    measure "put $w|vvs put" "${cmd[@]}"
  }
  md5() { measure "put $w|openssl md5" openssl md5 "$src/$file"; }
  put_cp() {
    rm -rf -- "$out"
    mkdir -p "$out"
    measure "put $w|cp + sync" sh -c "$copy_sync" sh "$src/$file" "$out"
  }
  echo "[$w] put; load $(load)"
  rounds_of put_vvs md5 put_cp
  [ -d "$work/vault-big/data" ] || return 0

  get_vvs() {
    rm -rf -- "$out"
    vvs_in "$src" get --to "$out" "$file"
    measure "get $w|vvs get" "${cmd[@]}" && same "$src/$file" "$out/$file"
  }
  get_cp() {
    rm -rf -- "$out"
    mkdir -p "$out"
    measure "get $w|cp + sync" sh -c "$copy_sync" sh "$src/$file" "$out"
  }
  echo "[$w] get; load $(load)"
  rounds_of get_vvs get_cp
  rm -rf -- "$out" "$work/vault-big" "${src:?}/$file"
}

# --- one large file ------------------------------------------------------------------------
# large_file MIB ROOT: vvs put --large of a file under ROOT's large-file working root, the
# vault and the copies on ROOT's file system too; cp --reflink=always when ROOT clones.
# clones DIR: whether files in DIR can be cloned (cp --reflink=always works there).
clones() {
  local status=0
  echo x >"$1/.kro-probe"
  cp --reflink=always "$1/.kro-probe" "$1/.kro-probe-clone" 2>/dev/null || status=1
  rm -f -- "$1/.kro-probe" "$1/.kro-probe-clone"
  return $status
}

large_file() {
  local m=$1 root=$2 w file=big-$1.bin clones=0
  lf_work=$root/lf/work
  lf_staging=$root/lf/staging
  mkdir -p "$lf_work" "$lf_staging"
  w="$m MiB, $(df -T "$root" | awk 'NR == 2 { print $2 }')"
  if clones "$lf_work"; then
    clones=1
    w+=", clones"
  fi
  echo "[$w] generating; load $(load)"
  head -c $((m * 1048576)) /dev/urandom >"$lf_work/$file"
  local out=$root/out

  put_large() {
    new_vault "$root/vault-large"
    vvs_in "$lf_work" put --large "$file"
    measure "large file $w|vvs put --large" "${cmd[@]}"
  }
  put_cp() { # a copy: cp would clone where it can
    rm -rf -- "$out"
    mkdir -p "$out"
    measure "large file $w|cp --reflink=never + sync" sh -c "$copy_sync_never" sh "$lf_work/$file" "$out"
  }
  put_reflink() {
    rm -rf -- "$out"
    mkdir -p "$out"
    measure "large file $w|cp --reflink=always + sync" sh -c "$reflink_sync" sh "$lf_work/$file" "$out"
  }
  echo "[$w] put; load $(load)"
  if [ $clones = 1 ]; then rounds_of put_large put_cp put_reflink; else rounds_of put_large put_cp; fi
  rm -rf -- "$out" "$root/vault-large" "$root/lf"
  lf_work=""
  lf_staging=""
}

# --- the runs --------------------------------------------------------------------------------
load_start=$(load)
for n in "${file_counts[@]}"; do small_files "$((10#$n))"; done
if [ ${#big_mibs[@]} -gt 0 ]; then
  md5_bound=$(openssl speed -evp md5 -bytes 1048576 -seconds 3 2>/dev/null |
    awk '$1 == "md5" { v = $NF; sub(/k$/, "", v); print v * 1000 }')
fi
for m in "${big_mibs[@]}"; do stream "$((10#$m))"; done
largest=0
for m in "${big_mibs[@]}"; do [ "$((10#$m))" -le "$largest" ] || largest=$((10#$m)); done
if [ "$largest" -gt 0 ]; then
  mkdir -p "$work/large"
  # Here first; then, when this file system does not clone, on an XFS image with reflink.
  for m in "${big_mibs[@]}"; do large_file "$((10#$m))" "$work/large"; done
  if ! clones "$work/large"; then
    # Room for the file, the cp copy and the store's copy (clones take none), with margin.
    if reflink_up $((largest * 1048576 * 3 + 512 * 1048576)); then
      for m in "${big_mibs[@]}"; do large_file "$((10#$m))" "$reflink_mount"; done
      reflink_down
    else
      echo "[large file on XFS with reflink] SKIPPED: $reflink_why"
    fi
  fi
fi
load_end=$(load)

# --- the table ---------------------------------------------------------------------------------
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo
echo "Medians of $rounds round(s), rounds interleaved; wall = seconds as a user waits (the"
echo "range: the fastest and the slowest round), cpu = user + system seconds of the program"
echo "and its children, peak = the largest resident memory of one process (GNU time), in"
echo "MiB. Load (1, 5, 15 min) at the start $load_start, at the end $load_end; $(nproc)"
echo "processors. Data in the page cache; every peer's time ends with sync -f of its"
echo "destination; vvs syncs what it writes itself."
if [ -n "$md5_bound" ]; then
  printf 'MD5 bound (openssl speed -evp md5, 1 MiB blocks, one core): %.0f MB/s\n' \
    "$(awk -v b="$md5_bound" 'BEGIN { print b / 1e6 }')"
fi
printf '\n%-36s %-36s %9s %14s %8s %8s\n' workload tool "wall s" "rounds' range" "cpu s" "peak MiB"
workload=""
for key in "${keys[@]}"; do
  w=${key%%|*}
  printf '%-36s %-36s %9.3f %14s %8.2f %8s\n' "$([ "$w" = "$workload" ] || echo "$w")" "${key#*|}" \
    "$(wall_of "$key")" "$(range_of "$key")" "$(cpu_of "$key")" "$(mib "${peaks[$key]}")"
  workload=$w
done

# compare KEY_OURS KEY_PEER [FACTOR]: the ratio (the peer's wall time / ours: above 1,
# ours is faster) and whether it is at least FACTOR, the goal, when there is one.
comparisons=()
compare() {
  local ours peer ratio goal_text="-" verdict=""
  ours=$(wall_of "$1")
  peer=$(wall_of "$2")
  [ -n "$ours" ] && [ -n "$peer" ] || return 0
  ratio=$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }')
  if [ -n "${3-}" ]; then
    goal_text=">= ${3}x"
    verdict=MISSED
    [ "$(at_least "$ratio" 1 "$3")" = 0 ] || verdict=met
  fi
  comparisons+=("$(printf '%-36s %-28s %-34s %6sx  %-8s %s' "${1%%|*}" "${1#*|}" "${2#*|}" \
    "$ratio" "$goal_text" "$verdict")")
}
for n in "${file_counts[@]}"; do
  w="$((10#$n)) x 16 KiB"
  compare "put $w|vvs put -r --always" "put $w|cp -r + sync" 0.7
  compare "put $w|vvs put -r --always" "put $w|rclone copy + sync" 1
  compare "get $w|vvs get" "get $w|cp -r + sync" 0.7
  compare "get $w|vvs get" "get $w|rclone copy --checksum + sync" 1
  compare "get $w|vvs get --threads 8" "get $w|cp -r + sync" 0.7
  compare "get $w|vvs get --threads 8" "get $w|rclone copy --checksum + sync" 1
  compare "get $w|vvs get --threads 8" "get $w|vvs get" 4
  compare "compressed get $w|vvs get --compress" "compressed get $w|zip -r + unzip + sync" 1.5
done
for key in "${keys[@]}"; do
  case $key in
    "large file "*"clones|vvs put --large")
      compare "$key" "${key%|*}|cp --reflink=never + sync" 20
      compare "$key" "${key%|*}|cp --reflink=always + sync"
      ;;
    "large file "*"|vvs put --large") compare "$key" "${key%|*}|cp --reflink=never + sync" ;;
  esac
done
printf '\n%-36s %-28s %-34s %7s  %-8s %s\n' workload ours peer ratio goal ""
printf '%s\n' "${comparisons[@]}"

# The goals that are not ratios to a peer: the stream against the MD5 bound, memory and
# linear time of the put of many files.
echo
for m in "${big_mibs[@]}"; do
  m=$((10#$m))
  if [ "$m" -lt 64 ] || [ -z "$md5_bound" ]; then continue; fi # below, starting up dominates
  for way in put get; do
    key="$way $m MiB stream|vvs $way"
    t=$(wall_of "$key")
    [ -n "$t" ] || continue
    rate=$(awk -v m="$m" -v t="$t" 'BEGIN { printf "%.0f", m * 1048576 / t / 1e6 }')
    goal "$way of $m MiB: $rate MB/s >= 0.9 x the MD5 bound" "$(at_least "$rate" "$(awk -v b="$md5_bound" 'BEGIN { print b / 1e6 }')" 0.9)"
  done
done
first_n=""
for n in "${file_counts[@]}"; do
  n=$((10#$n))
  key="put $n x 16 KiB|vvs put -r --always"
  [ -n "${peaks[$key]-}" ] || continue
  goal "put of $n files: peak $(mib "${peaks[$key]}") MiB < 64 MiB" "$([ "${peaks[$key]}" -lt 65536 ] && echo 1 || echo 0)"
  per_file=$(awk -v t="$(wall_of "$key")" -v n="$n" 'BEGIN { print t / n }')
  if [ -z "$first_n" ]; then
    first_n=$n
    first_per_file=$per_file
  elif [ "$n" -gt "$first_n" ]; then
    goal "put time linear: $(awk -v a="$per_file" 'BEGIN { printf "%.1f", a * 1e6 }') us/file at $n files <= 1.5 x $(awk -v a="$first_per_file" 'BEGIN { printf "%.1f", a * 1e6 }') at $first_n" \
      "$(at_least "$(awk -v a="$first_per_file" 'BEGIN { print a * 1.5 }')" "$per_file" 1)"
  fi
done
[ ${#goal_lines[@]} -eq 0 ] || printf '%s\n' "${goal_lines[@]}"

if [ -e "$work/failed" ]; then
  echo "$bench_name: a step failed (see FAILED above)" >&2
  exit 1
fi
