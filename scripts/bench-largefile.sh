#!/usr/bin/env bash
# Times a large-file check-in (1 GiB by default) beside cp, cp --reflink=always and
# md5sum, on two file systems: the one of $TMPDIR (or /tmp; ext4 here), which copies,
# and an XFS image with reflink on a loop device, which clones, so that the staging
# without data movement shows in figures.
#
# Usage: scripts/bench-largefile.sh [build-dir] [bytes]
# The XFS part needs root (loop device, mount) and xfsprogs; xfsprogs is installed from
# Debian when missing and apt is usable. When the loop device cannot be set up, the
# script says why and skips that part (exit 0 when the rest ran). The image (sparse, in
# $TMPDIR) and its mount are removed at the end, also after a failure or Ctrl-C.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$here/build"}
bytes=${2:-1073741824}
bench="$build/bin/KROBench"
tmp=${TMPDIR:-/tmp}

if [ ! -x "$bench" ]; then
  echo "bench-largefile: $bench is missing; build first (cmake --build $build --target KROBench)" >&2
  exit 2
fi

run() {  # run <folder> <title>
  echo "=== $2: $(df -T "$1" | awk 'NR == 2 { print $2 " on " $1 }') ($1)"
  "$bench" --only large-file-checkin --large "$bytes" --dir "$1"
  echo
}

run "$tmp" "the temporary folder's file system"

skip() {
  echo "=== XFS with reflink: SKIPPED: $*"
  exit 0
}

# shellcheck source-path=SCRIPTDIR source=lib/reflink-fs.sh
. "$here/scripts/lib/reflink-fs.sh"
trap reflink_down EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Room for the file, its cp copy and the store's copy (clones take none), with margin.
reflink_up $((bytes * 3 + 512 * 1024 * 1024)) || skip "$reflink_why"
run "$reflink_mount" "XFS with reflink on a loop device"
