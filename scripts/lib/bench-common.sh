# shellcheck shell=bash
# Sourced, not run: what the side-by-side benchmarks share (scripts/bench-network.sh,
# scripts/bench-s3.sh, scripts/bench-vvs.sh): their options, the build's programs,
# stopping what they started, medians and the goal lines.
#
# The sourcing script sets bench_name (its name in messages), bench_synopsis when its
# options differ from bench_options' and, for step_failed, work; the values bench_options,
# bench_rounds and bench_build set are the caller's.
# shellcheck disable=SC2034,SC2154

# bench_options "$@": reads [--quick] [--rounds N] BUILD_DIR into files, file_bytes,
# big_bytes, rounds, build, vvs and stored (the build's vvs and kro-stored, which must be
# there); a usage error exits 2, a missing program 1.
bench_usage() {
  echo "usage: scripts/$bench_name.sh ${bench_synopsis:-[--quick] [--rounds N] BUILD_DIR}" >&2
  exit 2
}
bench_options() {
  files=10000
  file_bytes=16384
  big_bytes=$((1024 * 1024 * 1024))
  rounds=1
  while [ $# -gt 0 ]; do
    case $1 in
      --quick)
        files=1000
        big_bytes=$((64 * 1024 * 1024))
        shift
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
  bench_build "$1" vvs kro-stored
}
# bench_rounds VALUE: sets rounds to VALUE, a whole number from 1 to 20, else a usage error.
bench_rounds() {
  if ! [[ $1 =~ ^[0-9]+$ ]] || [ "$1" -lt 1 ] || [ "$1" -gt 20 ]; then
    echo "$bench_name: --rounds takes a number from 1 to 20" >&2
    bench_usage
  fi
  rounds=$1
}
# bench_build BUILD_DIR PROGRAM...: sets build (absolute), vvs and stored (the build's vvs
# and kro-stored); each PROGRAM named must be in the build's bin (else exit 1), a missing
# folder is a usage error.
bench_build() {
  build=$(cd "$1" 2>/dev/null && pwd) || {
    echo "$bench_name: no build folder $1" >&2
    exit 2
  }
  shift
  vvs=$build/bin/vvs
  stored=$build/bin/kro-stored
  local program
  for program in "$@"; do
    [ -x "$build/bin/$program" ] || {
      echo "$bench_name: $build/bin/$program is missing: build first (cmake --build $build)" >&2
      exit 1
    }
  done
}

stop_pid() { # PID (a child of this shell): SIGTERM, SIGKILL after 5 s
  local i
  kill -TERM "$1" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

now() { date +%s.%N; }
# A marker file, since steps run in subshells ($(...)).
step_failed() {
  echo "FAILED: $*" >&2
  : >"$work/failed"
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "" }'; }

goal_lines=()
goal() { # TEXT HOLDS(0/1)
  if [ "$2" = 1 ]; then goal_lines+=("met     $1"); else goal_lines+=("MISSED  $1"); fi
}
at_least() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { print (a >= f * b) ? 1 : 0 }'; }
