#!/usr/bin/env bash
# Builds the program and its tests into build/ (and, with --asan, the store and command
# tests with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh build
again_as_owner "$@"
jobs=$(nproc 2>/dev/null || echo 2)

check_owned build
[ "${1:-}" != "--asan" ] || check_owned build-asan

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

if [ "${1:-}" = "--asan" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DNORVIKA_SANITIZE=ON -DNORVIKA_BUILD_APP=OFF >/dev/null
  cmake --build build-asan -j"$jobs"
fi
