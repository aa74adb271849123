#!/usr/bin/env bash
# Sets up, builds and runs every test: C++ tests (plain and sanitized), the page's
# component tests, the end-to-end suite against the real program, and the Windows stage
# (the Qt-free part cross-built with MinGW-w64 and run under Wine). Ends with one line
# per stage: its minutes and the runner's own closing line.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh test
jobs=$(nproc 2>/dev/null || echo 2)

# Every folder the stages write in, looked at before the first stage starts.
check_owned build build-asan build-win/wine build-win ui/node_modules tests/e2e/node_modules \
  tests/e2e/artifacts

summary=()
failed=""
print_summary() {
  [ ${#summary[@]} -gt 0 ] || return 0
  echo "== summary"
  printf '%s\n' "${summary[@]}"
  [ -z "$failed" ] || echo "test: $failed" >&2
}
trap 'rm -f "${log:-}"; print_summary' EXIT

# stage NAME PATTERN COMMAND...: runs COMMAND, then notes the time it took and the lines
# of its output that match PATTERN (the runner's own count of passes and failures), if any.
# The scripts of the set-up, the build and the Windows stage run their commands as the
# checkout's owner themselves; the test runners are started so here. COMMAND runs in this
# shell, its output copied to the log on the way, so that a signal to this script reaches
# a runner started as the owner (see run_as_owner). The copy outlives a signal that ends
# the run: it passes on the runner's last words, and the summary said on the way out.
stage() {
  local name=$1 pattern=$2 start=$SECONDS rc=0 line copier
  shift 2
  echo "== $name"
  log=$(mktemp)
  exec 3> >(trap '' INT TERM HUP; exec tee "$log")
  copier=$!
  "$@" >&3 2>&1 3>&- || rc=$?
  exec 3>&-
  wait "$copier" || true
  line=""
  if [ -n "$pattern" ]; then
    line=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | { grep -aE "$pattern" || true; } | sed 's/^ *//' | paste -sd ';' - | sed 's/;/; /g')
  fi
  rm -f "$log"
  local took=$((SECONDS - start))
  [ "$rc" -eq 0 ] || line="FAILED (exit code $rc) ${line}"
  summary+=("$(printf '%-22s %3d min %02d s   %s' "$name" $((took / 60)) $((took % 60)) "$line")")
  if [ "$rc" -ne 0 ]; then
    # Said after the summary, where it is seen; the stage's own last lines say why.
    script_said=1
    failed="the stage \"$name\" failed (exit code $rc); its output, above the summary, says why"
  fi
  return "$rc"
}

stage "set-up" '' scripts/setup.sh
stage "build" '' scripts/build.sh --asan
stage "C++ tests" 'tests passed' \
  "${as_owner[@]}" ctest --test-dir build --output-on-failure -j"$jobs"
stage "C++ tests, sanitized" 'tests passed' "${as_owner[@]}" env ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j"$jobs"
stage "page component tests" '^ *Tests ' "${as_owner[@]}" bash -c 'cd ui && npx vitest run'
stage "end-to-end tests" '^# (pass|fail) ' "${as_owner[@]}" bash -c \
  'cd tests/e2e && NORVIKA_EXE="$PWD/../../build/src/app/norvika" npm test'
stage "Windows (Wine)" 'tests passed|ran again' scripts/test-windows.sh
