#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, then configures and builds.
# Idempotent: apt is skipped when every package is already installed.
# Usage: scripts/setup.sh [build-dir] [extra cmake args...]
# KRO_BUILD_TARGET, when set, builds only that target (default: everything); KRO_JOBS sets
# the build's job count (default: the number of processors).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$here/build"}
shift || true

# xfsprogs: the XFS image of scripts/bench-largefile.sh; clang and its runtime libraries
# build the fuzz harnesses (scripts/fuzz.sh); clang-format checks the layout of the code
# (scripts/format-check.sh); Boost (Beast) serves stores over HTTP (tools/kro-stored) and
# libcurl is the client's HTTP; iproute2 and nftables make the two-host network tests,
# which make their TLS certificate with the openssl program; help2man makes the manual
# page of vvs from its help.
packages=(build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          nlohmann-json3-dev libzip-dev libssl-dev zlib1g-dev zip unzip
          xfsprogs clang libclang-rt-14-dev clang-format
          libboost-dev libcurl4-openssl-dev curl iproute2 nftables openssl
          libsqlite3-dev help2man)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "${KRO_JOBS:-$(nproc)}" ${KRO_BUILD_TARGET:+--target "$KRO_BUILD_TARGET"}
