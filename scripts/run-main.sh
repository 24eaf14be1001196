#!/usr/bin/env bash
# Sets up a fresh machine, builds the host program and the plug-in (nothing else: no test
# programs), and runs the main job: the host program's demo, which drives the plug-in end
# to end on a throwaway workspace. Arguments, when given, are passed to the host program
# instead (e.g. "info", "put FILE...").
# KRO_JOBS sets the build's job count (default: the number of processors). The set-up's
# and the build's output go to build/run-main.log and are shown only when they fail.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build
mkdir -p "$build"
log=$build/run-main.log
echo "run-main: building bin/vvs and the plug-in (log: $log)" >&2
if ! KRO_BUILD_TARGET=vvs "$here/scripts/setup.sh" "$build" >"$log" 2>&1; then
  cat "$log" >&2
  echo "run-main: the set-up or the build failed (above; also in $log)" >&2
  exit 1
fi
if [ "$#" -eq 0 ]; then set -- demo; fi
exec "$build/bin/vvs" "$@"
