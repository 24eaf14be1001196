# shellcheck shell=bash
# Sourced, not run: an XFS file system with reflink on a loop device, for the benchmarks
# that time cloning (scripts/bench-largefile.sh, scripts/bench-vvs.sh) where the usual
# file system copies. Needs root and xfsprogs (installed from Debian when missing and apt
# is usable).
#
# reflink_up BYTES: makes a sparse image of BYTES in $TMPDIR (or /tmp), makes XFS with
# reflink on it and mounts it on a loop device; sets reflink_mount, or returns 1 with
# reflink_why saying why not (what it made is removed then). reflink_down unmounts and
# removes the image; the caller runs it on every way out (it may run any number of times).
# shellcheck disable=SC2034
reflink_image=""
reflink_mount=""
reflink_mounted=""
reflink_why=""

reflink_up() {
  local tmp=${TMPDIR:-/tmp}
  reflink_why=""
  if [ "$(id -u)" -ne 0 ]; then
    reflink_why="setting up a loop device needs root"
    return 1
  fi
  if ! command -v mkfs.xfs >/dev/null; then
    echo "installing xfsprogs" >&2
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends xfsprogs >/dev/null; } || {
      reflink_why="mkfs.xfs is missing and xfsprogs could not be installed"
      return 1
    }
  fi
  reflink_image=$(mktemp "$tmp/kro-bench-xfs-XXXXXX.img")
  reflink_mount=$(mktemp -d "$tmp/kro-bench-xfs-XXXXXX")
  if ! truncate -s "$1" "$reflink_image"; then
    reflink_why="no room for a sparse image of $1 bytes in $tmp"
  elif ! mkfs.xfs -q -m reflink=1 "$reflink_image" >/dev/null 2>&1; then
    reflink_why="mkfs.xfs could not make an XFS image with reflink"
  elif ! mount -o loop "$reflink_image" "$reflink_mount" 2>/dev/null; then
    reflink_why="the XFS image cannot be mounted on a loop device here"
  else
    reflink_mounted=1
    return 0
  fi
  reflink_down
  return 1
}

reflink_down() {
  if [ -n "$reflink_mounted" ]; then
    umount "$reflink_mount" || echo "reflink_down: could not unmount $reflink_mount" >&2
    reflink_mounted=""
  fi
  if [ -n "$reflink_mount" ]; then rmdir "$reflink_mount" 2>/dev/null || true; fi
  if [ -n "$reflink_image" ]; then rm -f "$reflink_image"; fi
  reflink_mount=""
  reflink_image=""
}
