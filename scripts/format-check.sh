#!/usr/bin/env bash
# Fails when a C++ source or header of the repository differs from what clang-format makes
# of it with the repository's .clang-format (clang-format -i on the named files mends it).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format-check: every C++ file follows .clang-format"
