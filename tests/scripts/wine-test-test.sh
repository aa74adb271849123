#!/usr/bin/env bash
# cmake/wine-test.sh with a stand-in for wine64 that plays each case: a run is repeated
# only when it failed without the program printing anything, Wine's lines are set apart,
# and a repeated run leaves its note.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runner=$here/../../cmake/wine-test.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$here/check.sh"

# The stand-in: "wine64 CASE" counts its starts in $tmp/starts and acts out CASE, the
# failing start as Wine's does (its error line on stderr, exit code 1, nothing else).
cat >"$tmp/wine64" <<'WINE'
#!/usr/bin/env bash
n=$(($(cat "$STARTS" 2>/dev/null || echo 0) + 1))
echo "$n" >"$STARTS"
echo "$WINEDEBUG" >"$STARTS.debug"
cat /proc/self/personality >"$STARTS.personality"
start_fails() { echo "err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" >&2; exit 1; }
case $1 in
  passes) echo "[  PASSED  ] 1 test." ;;
  start-fails-once) [ "$n" -gt 1 ] || start_fails; echo "[  PASSED  ] 1 test." ;;
  start-fails-always) start_fails ;;
  prints-a-failure) echo "0044:err:winediag:nodrv_CreateWindow no driver" >&2; echo "[  FAILED  ] A.B"; exit 1 ;;
  says-on-stderr) echo "assertion failed" >&2; exit 3 ;;
  says-nothing-and-passes) ;;
esac
WINE
chmod +x "$tmp/wine64"

# case | exit code | starts | a note (0/1) | its stdout | its stderr without wine-test's own lines
while IFS='|' read -r name code starts noted stdout stderr; do
  rm -rf "$tmp/notes" "$tmp/starts"*
  STARTS=$tmp/starts NORVIKA_WINE_NOTES=$tmp/notes "$runner" "$tmp/wine64" "$name" \
    --gtest_filter=Suite.Case >"$tmp/out" 2>"$tmp/err"
  check "$name: exit code" "$code" "$?"
  check "$name: starts" "$starts" "$(cat "$tmp/starts")"
  check "$name: a note" "$noted" "$(cat "$tmp/notes"/* 2>/dev/null | grep -c '^Suite.Case: exit code 1 with no output;')"
  check "$name: stdout" "$(printf '%b' "$stdout")" "$(cat "$tmp/out")"
  check "$name: stderr" "$(printf '%b' "$stderr")" "$(grep -v '^wine-test: ' "$tmp/err")"
  check "$name: Wine's error channel only" "-all,err+all" "$(cat "$tmp/starts.debug")"
  if setarch "$(uname -m)" -R true 2>/dev/null; then
    check "$name: no address randomisation" 00040000 "$(cat "$tmp/starts.personality")"
  fi
done <<'CASES'
passes|0|1|0|[  PASSED  ] 1 test.|
start-fails-once|0|2|1|[  PASSED  ] 1 test.|  err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018
start-fails-always|1|2|1||  err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018
prints-a-failure|1|1|0|[  FAILED  ] A.B|
says-on-stderr|3|1|0||assertion failed
says-nothing-and-passes|0|1|0||
CASES

# What the stage reads: the second result and Wine's lines of the first start.
rm -rf "$tmp/notes" "$tmp/starts"*
STARTS=$tmp/starts NORVIKA_WINE_NOTES=$tmp/notes "$runner" "$tmp/wine64" start-fails-once \
  --gtest_filter=Suite.Case >/dev/null 2>&1
check "the note" "Suite.Case: exit code 1 with no output; passed the second time
  err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" \
  "$(cat "$tmp/notes"/*)"
rm -rf "$tmp/notes" "$tmp/starts"*
STARTS=$tmp/starts NORVIKA_WINE_NOTES=$tmp/notes "$runner" "$tmp/wine64" start-fails-always \
  --gtest_list_tests >/dev/null 2>&1
check "a listing's note" "start-fails-always (listing its tests): exit code 1 with no output; failed again (exit code 1)" \
  "$(head -n 1 "$tmp/notes"/*)"

checks_end "wine-test"
