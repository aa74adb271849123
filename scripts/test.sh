#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ tests (plain and sanitized), the page's
# component tests and the end-to-end suite against the real program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --asan
jobs=$(nproc 2>/dev/null || echo 2)

echo "== C++ tests"
ctest --test-dir build --output-on-failure -j"$jobs"
echo "== C++ tests, sanitized"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"
echo "== page component tests"
(cd ui && npx vitest run)
echo "== end-to-end tests"
(cd tests/e2e && NORVIKA_EXE="$PWD/../../build/src/app/norvika" npm test)
