#!/usr/bin/env bash
# Sets up a fresh machine, builds, and runs the main job: the host program loads the
# plug-in by name, creates the component and prints what it answers.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
exec "$here/build/bin/vvs" "$@"
