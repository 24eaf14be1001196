#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the main job: the host program's demo, which
# drives the plug-in end to end on a throwaway workspace. Arguments, when given, are
# passed to the host program instead (e.g. "info", "put FILE...").
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
if [ "$#" -eq 0 ]; then set -- demo; fi
exec "$here/build/bin/vvs" "$@"
