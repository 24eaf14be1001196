#!/usr/bin/env bash
# Sets up a fresh machine, builds and runs every test: once plain (then the install check,
# scripts/install-test.sh, on the same build, and the layout check, scripts/format-check.sh),
# then the two-host network tests on the plain build (scripts/network-test.sh: kro-stored
# and vvs in two network namespaces; skipped, with a line saying so, without root), then
# the tests against a one-node Ceph cluster (ctest label "ceph": the test program brings
# the cluster up with scripts/ceph-s3.sh, which installs Ceph's packages when missing, and
# stops it; skipped, saying why, without root and packages) and the vault round trip with
# the stores on that cluster (scripts/ceph-vault-test.sh: kro-stored on S3 backends, vvs
# as the host, radosgw and vvs killed mid-stream; skipped the same way), then once built with
# AddressSanitizer and UndefinedBehaviorSanitizer, then the concurrent tests (ctest label
# "concurrent") built with ThreadSanitizer, then each fuzz harness for a short time
# (KRO_FUZZ_SECONDS, default 30; scripts/fuzz.sh). Each test run goes through ctest,
# whose summary closes its output; any fuzz finding fails the whole run.
# Usage: scripts/test.sh [plain|network|ceph|asan|tsan|fuzz|all]   (default: all)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
which=${1:-all}
jobs=$(nproc)

# The tests against a Ceph cluster (label "ceph": they bring one up, or use KRO_S3_ENV)
# run once, on the plain build, in their own stage.
run() {  # run <build dir> [cmake args...]
  local build=$1; shift
  "$here/scripts/setup.sh" "$build" "$@"
  ctest --test-dir "$build" -LE ceph --output-on-failure -j "$jobs"
}

# Only the concurrent test programs (and what they link) are built with ThreadSanitizer,
# and only their tests are run.
run_tsan() {
  local build=$here/build-tsan
  KRO_BUILD_TARGET=concurrent_tests "$here/scripts/setup.sh" "$build" -DKRO_SANITIZE=thread -DCMAKE_BUILD_TYPE=Debug
  ctest --test-dir "$build" -L concurrent --output-on-failure -j "$jobs"
}

# The network stage needs root; a skip (77) lets the run go on, a failure stops it.
run_network() {
  local status=0
  "$here/scripts/network-test.sh" "$here/build" || status=$?
  case $status in
    0 | 77) ;;
    *) exit "$status" ;;
  esac
}

# After the S3 tests, the round trip on Ceph; a skip (77) lets the run go on, a failure
# stops it.
run_ceph() {
  ctest --test-dir "$here/build" -L ceph --output-on-failure
  local status=0
  "$here/scripts/ceph-vault-test.sh" "$here/build" || status=$?
  case $status in
    0 | 77) ;;
    *) exit "$status" ;;
  esac
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp}

case "$which" in
  plain) run "$here/build"; "$here/scripts/install-test.sh" "$here/build"; "$here/scripts/format-check.sh" ;;
  network) "$here/scripts/setup.sh" "$here/build"; run_network ;;
  ceph) "$here/scripts/setup.sh" "$here/build"; run_ceph ;;
  asan) run "$here/build-asan" -DKRO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug ;;
  tsan) run_tsan ;;
  fuzz) "$here/scripts/fuzz.sh" "${KRO_FUZZ_SECONDS:-30}" ;;
  all)
    run "$here/build"
    "$here/scripts/install-test.sh" "$here/build"
    "$here/scripts/format-check.sh"
    run_network
    run_ceph
    run "$here/build-asan" -DKRO_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
    run_tsan
    "$here/scripts/fuzz.sh" "${KRO_FUZZ_SECONDS:-30}"
    ;;
  *) echo "usage: scripts/test.sh [plain|network|ceph|asan|tsan|fuzz|all]" >&2; exit 2 ;;
esac
