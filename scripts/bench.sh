#!/usr/bin/env bash
# Builds and runs the benchmarks (not part of the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh bench
check_owned build-bench
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
"${as_owner[@]}" cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DNORVIKA_BUILD_BENCH=ON -DNORVIKA_BUILD_TESTS=OFF >/dev/null
"${as_owner[@]}" cmake --build build-bench -j"$jobs"
for b in build-bench/bench/*/bench_*; do
  [ -x "$b" ] && "${as_owner[@]}" "$b" "$@"
done
if [ -f bench/page/run.mjs ]; then
  "${as_owner[@]}" env -C tests/e2e NORVIKA_EXE="$PWD/build-bench/src/app/norvika" \
    node ../../bench/page/run.mjs
fi
