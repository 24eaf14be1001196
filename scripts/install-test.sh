#!/usr/bin/env bash
# Checks the installed tree: builds (scripts/setup.sh), installs into a temporary prefix,
# builds the README's host example (examples/host/, which the README shows whole) against
# that prefix through find_package alone and runs it, then runs the installed vvs moved
# to another folder with its ../lib (its rpath) for a put/get round trip. Each program
# must load its libraries and the plug-in from the installed (or moved) lib folder.
# Everything temporary lives under one folder in the build dir, removed at the end.
# Usage: scripts/install-test.sh [build-dir]   (default: build/)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(mkdir -p "${1:-$here/build}" && cd "${1:-$here/build}" && pwd)

"$here/scripts/setup.sh" "$build"

work=$(mktemp -d "$build/install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install-test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(ls "$prefix/bin" | tr '\n' ' ')" = "kro-stored vvs " ] ||
  fail "bin/ holds other than kro-stored and vvs: $(ls "$prefix/bin" | tr '\n' ' ')"
[ -f "$prefix/lib/libKROPLMxVVSImpl.so" ] || fail "the plug-in is not in lib/"
! find "$prefix" -name '*test*' -o -name '*Bench*' -o -name '*fuzz*' | grep . ||
  fail "test, benchmark or fuzz files were installed"

# The README shows examples/host/main.cpp whole: the block after its name must be the file.
awk '/^`examples\/host\/main\.cpp`:$/ { found = 1; next }
     found == 1 && /^```cpp$/ { found = 2; next }
     found == 2 && /^```$/ { exit }
     found == 2 { print }' "$here/README.md" >"$work/readme-main.cpp"
diff -u "$here/examples/host/main.cpp" "$work/readme-main.cpp" >&2 ||
  fail "the README's host example differs from examples/host/main.cpp"

# The example sees the installed package only: no package registry, no source paths.
cmake -S "$here/examples/host" -B "$work/host-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
      -DCMAKE_CXX_FLAGS="-Wall -Wextra -Wpedantic -Werror" >/dev/null
grep -qx "KROPLMxVVS_DIR:PATH=$prefix/lib/cmake/KROPLMxVVS" "$work/host-build/CMakeCache.txt" ||
  fail "find_package did not find the installed package"
cmake --build "$work/host-build" >/dev/null

# run <lib folder the program must use> [NAME=VALUE...] <program> [args...]: a clean
# environment with stores and settings of its own; fails when a KRO library or the
# plug-in came from elsewhere (the dynamic loader's record of the files it opened).
run() {
  local lib=$1 program; shift
  for program in "$@"; do [[ $program == *=* ]] || break; done
  mkdir -p "$work/home" "$work/tmp"
  rm -f "$work"/ld.*
  env -i PATH="$PATH" HOME="$work/home" TMPDIR="$work/tmp" KRO_DATA_DIR="$work/data" \
      KRO_SETTINGS_DIR="$work/settings" LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@"
  local loaded
  loaded=$(sed -n 's/.*calling init: \(.*\/libKRO[^/]*\.so\)$/\1/p' "$work"/ld.* | xargs -r realpath | sort -u)
  lib=$(realpath "$lib")
  if grep -v "^$lib/libKRO[^/]*\.so$" <<<"$loaded" | grep . >&2; then
    fail "$program loaded the libraries above from outside $lib"
  fi
  grep -qx "$lib/libKROPLMxVVSImpl.so" <<<"$loaded" || fail "$program did not load $lib/libKROPLMxVVSImpl.so"
}

head -c 100000 /dev/urandom >"$work/sample.bin"
mkdir -m 700 "$work/kro-temp"
run "$prefix/lib" KRO_MODULE_PATH="$prefix/lib" KROTemp="$work/kro-temp" \
    "$work/host-build/host" "$work/sample.bin" "$work/host-copy.bin"
cmp "$work/sample.bin" "$work/host-copy.bin" || fail "the example's copy differs from what it stored"

# vvs moved elsewhere with its ../lib, the install itself gone: only its rpath and the
# object modeler's ../lib find the libraries and the plug-in.
mkdir "$work/moved"
mv "$prefix/bin" "$prefix/lib" "$work/moved/"
rm -rf "$prefix"
vvs=$work/moved/bin/vvs
url=$(run "$work/moved/lib" "$vvs" put "$work/sample.bin" | awk -F'\t' 'NR == 1 { print $1 }')
[ -n "$url" ] || fail "vvs put printed no URL"
run "$work/moved/lib" "$vvs" get --to "$work/back" "$url" >/dev/null
cmp "$work/sample.bin" "$work/back/sample.bin" || fail "vvs get gave back other bytes"
# The store server moved alike finds its libraries the same way.
token=$(env -i PATH="$PATH" "$work/moved/bin/kro-stored" new-token)
[[ $token =~ ^[0-9a-f]{64}$ ]] || fail "the moved kro-stored did not run"
echo "install-test: OK (installed headers, package, example host, moved vvs and kro-stored)"
