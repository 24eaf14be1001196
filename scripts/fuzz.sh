#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) into build-fuzz/ and runs each for SECONDS (default 30),
# starting from its seed corpus and regression inputs. Exits 1 when any harness finds a
# fault; the input that found it is kept in build-fuzz/findings/<harness>/ and the
# harness's output in build-fuzz/findings/<harness>.log. New inputs that reach new code
# stay in build-fuzz/corpus/<harness>/ for the next run (the repository's seeds are never
# changed). Every file a harness writes goes to a private folder removed afterwards.
# Usage: scripts/fuzz.sh [SECONDS]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-30}
case "$seconds" in ''|*[!0-9]*) echo "usage: scripts/fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
build=$here/build-fuzz
fuzz=$here/tests/fuzz

# Installs what is missing (clang included) and builds only the harnesses.
KRO_BUILD_TARGET=fuzz_harnesses "$here/scripts/setup.sh" "$build" \
  -DCMAKE_CXX_COMPILER=clang++ -DKRO_FUZZ=ON

# Largest input per harness: URL texts and settings files are small, archives larger.
max_len() {
  case "$1" in
    KROSysZipFile) echo 65536 ;;
    KROPLMxStoreCatalog|KROSettingRepository|KROZUBTicket) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kro-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

shopt -s nullglob
harnesses=("$build"/bin/*_fuzz)
[ ${#harnesses[@]} -gt 0 ] || { echo "no fuzz harness was built in $build/bin" >&2; exit 1; }
passed=0
failed=()
for harness in "${harnesses[@]}"; do
  name=$(basename "$harness" _fuzz)
  corpus=$build/corpus/$name
  findings=$build/findings/$name
  rm -rf "$findings"
  mkdir -p "$corpus" "$findings"
  seeds=("$fuzz/corpus/$name")
  [ -d "$fuzz/regressions/$name" ] && seeds+=("$fuzz/regressions/$name")
  echo "== $name: ${seconds}s"
  # -close_fd_mask=1: the module's parsers print refusals on standard output.
  if (cd "$scratch" && TMPDIR=$scratch "$harness" "$corpus" "${seeds[@]}" \
        -max_total_time="$seconds" -max_len="$(max_len "$name")" -rss_limit_mb=2048 \
        -timeout=10 -close_fd_mask=1 -print_final_stats=1 \
        -artifact_prefix="$findings/" >"$build/findings/$name.log" 2>&1); then
    grep -E '^stat::number_of_executed_units' "$build/findings/$name.log" | sed "s/^/   /" || true
    passed=$((passed + 1))
  else
    echo "   FOUND a fault; input in $findings/, output in $build/findings/$name.log" >&2
    tail -n 30 "$build/findings/$name.log" >&2
    failed+=("$name")
  fi
done
[ ${#failed[@]} -eq 0 ] || echo "fuzzing found faults in: ${failed[*]}" >&2
echo "fuzz: $passed passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
