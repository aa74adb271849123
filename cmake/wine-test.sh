#!/usr/bin/env bash
# Runs one program of the Windows build under Wine, for ctest (the toolchain's emulator):
#   wine-test.sh WINE64 PROGRAM [ARGUMENT...]
#
# Wine's own error messages (its err class) are set apart from what the program prints,
# which passes through as it comes.
#
# Debian's wine64 has no preloader: the kernel lays out the process before Wine reserves
# the addresses Windows programs expect, and with address randomisation it puts the
# loader's heap anywhere in the gigabyte above the loader. In about one start in eight
# thousand the heap then covers the shared user data page (0x7ffe0000) and Wine exits at
# once with "failed to map the shared user data: c0000018" and no word from the program.
# Wine is therefore started without address randomisation, where the heap begins right
# after the loader, far below that page.
#
# Should a run still end in failure with nothing printed by the program, Wine's errors for
# it are shown and it runs once more (never a run that printed anything). If
# NORVIKA_WINE_NOTES names a folder, each such run leaves a note there for the stage.
set -uo pipefail
wine=$1
shift
tmp=$(mktemp -d "${TMPDIR:-/tmp}/wine-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

launch=("$wine")
if setarch "$(uname -m)" -R true 2>/dev/null; then
  launch=(setarch "$(uname -m)" -R "$wine")
fi
export WINEDEBUG=-all,err+all

# attempt N PROGRAM ARGUMENT...: runs it, its output copied to out.N and its own error
# lines to said.N as they pass through, Wine's lines to wine.N only.
attempt() {
  local n=$1 rc
  shift
  mkfifo "$tmp/stdout.$n" "$tmp/stderr.$n"
  tee "$tmp/out.$n" <"$tmp/stdout.$n" &
  local copier=$!
  awk -v wine="$tmp/wine.$n" -v said="$tmp/said.$n" '
    /^([0-9a-f]+:)*(err|warn|fixme|trace):/ { print >wine; fflush(wine); next }
    { print >"/dev/stderr"; fflush("/dev/stderr"); print >said }
  ' <"$tmp/stderr.$n" &
  local filter=$!
  "${launch[@]}" "$@" >"$tmp/stdout.$n" 2>"$tmp/stderr.$n"
  rc=$?
  wait "$copier" "$filter"
  touch "$tmp/out.$n" "$tmp/said.$n" "$tmp/wine.$n"
  return "$rc"
}

silent() { [ "$1" -ne 0 ] && [ ! -s "$tmp/out.$2" ] && [ ! -s "$tmp/said.$2" ]; }

attempt 1 "$@"
rc=$?
silent "$rc" 1 || exit "$rc"

# The program's name and, for a GoogleTest program, the test it was given.
what=$(basename "$1")
for arg in "${@:2}"; do
  case "$arg" in --gtest_filter=*) what=${arg#--gtest_filter=} ;; --gtest_list_tests) what="$what (listing its tests)" ;; esac
done
{
  echo "wine-test: $what ended with exit code $rc and printed nothing; Wine's own error output:"
  if [ -s "$tmp/wine.1" ]; then sed 's/^/  /' "$tmp/wine.1"; else echo "  (none)"; fi
  echo "wine-test: running $what once more"
} >&2
cp "$tmp/wine.1" "$tmp/first-wine"
attempt 2 "$@"
second=$?
if [ -n "${NORVIKA_WINE_NOTES:-}" ] && mkdir -p "$NORVIKA_WINE_NOTES"; then
  note=$(mktemp "$NORVIKA_WINE_NOTES/note.XXXXXX")
  {
    if [ "$second" -eq 0 ]; then result="passed the second time"; else result="failed again (exit code $second)"; fi
    echo "$what: exit code $rc with no output; $result"
    sed 's/^/  /' "$tmp/first-wine"
  } >"$note"
fi
exit "$second"
