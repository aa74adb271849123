#!/usr/bin/env bash
# The Windows stage of the tests: the Qt-free part (platform, store, commands, reminder, the
# driver) and its tests cross-built with MinGW-w64 into build-win/ and run under Wine, and
# the resource script compiled and read back. Needs no display. What is slow to make (SQLite
# for Windows, the Wine prefix) is kept in build-win/ between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh windows
out=build-win
# The prefix first, so that a prefix of another user's is named as such.
check_owned "$out/wine" "$out"
started=${NORVIKA_WINDOWS_STARTED:-$(date +%s)}
jobs=$(nproc 2>/dev/null || echo 2)

# --- SQLite: the amalgamation of the Linux build's version, from Debian's source package.
. scripts/debian-sources.sh
version=$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null) ||
  stop "libsqlite3-dev is not installed; scripts/setup.sh installs it"
upstream=${version%%-*}
sqlite_dir="$out/sqlite-$version"

# SQLite is made in a folder of its own outside the checkout, only its maker's (mode 700),
# whose path holds no space (SQLite's configure and make cannot work in one). What apt
# reads and writes there (the entries, which may hold a login, its lists and its log) is
# only its reader's as well, and goes as soon as the package is downloaded. The folder
# goes when the script ends, however it ends; so does Wine's server, once started.
private=()
wine_started=""
finish() {
  [ -z "$wine_started" ] || end_wine
  [ ${#private[@]} -eq 0 ] || rm -rf "${private[@]}"
}
trap finish EXIT

# quietly WHAT COMMAND...: runs COMMAND with its output kept in $log; when it fails, shows
# that output and ends the stage with one line saying what could not be done.
quietly() {
  local what=$1 rc=0
  shift
  "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" -eq 0 ] && return 0
  cat "$log" >&2
  stop "could not $what (exit code $rc, its output is above); SQLite for Windows is made" \
    "again on the next run"
}

# fetch_sqlite DIR: SQLite's source package of $version downloaded into DIR by apt, from the
# source entries of Debian's own archives among those the machine installs from, for its
# release, as the machine has them (mirror lists, logins, options; a vendor's archive is
# told apart by its release information, not its line). apt reads these and its own
# folders only, in DIR/apt: the machine's lists stay as they are.
fetch_sqlite() {
  local apt=$1/apt release mask
  mask=$(umask)
  umask 077
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources/parts"
  log=$apt/log
  release=$(debian_release) || stop "/etc/os-release names no release (VERSION_CODENAME)"
  # debian-sources says itself what is wrong.
  debian_sources_write "$apt/sources" deb-src "$release" || { script_said=1; exit 1; }
  mv "$apt/sources/debian.sources" "$apt/sources/parts/"
  apt_opts=(-q -o "Dir::Etc::SourceList=$apt/sources/debian.list"
            -o "Dir::Etc::SourceParts=$apt/sources/parts"
            -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
            -o APT::Sandbox::User=root)
  quietly "read Debian's source archives" apt-get "${apt_opts[@]}" update
  quietly "download SQLite $version's source package" \
    env -C "$1" apt-get "${apt_opts[@]}" source --download-only "sqlite3=$version"
  rm -rf "$apt"
  umask "$mask"
}

# Run as root in an ordinary user's checkout, the stage downloads SQLite's source package
# as root, who may read the machine's logins for its archives (apt keeps them for root
# only), hands the folder to the checkout's owner (NORVIKA_SQLITE_PACKAGE names it) and
# runs on as the owner, who makes SQLite there and does everything that writes in the
# checkout: root never touches their Wine prefix. That folder is made in /tmp, where the
# owner can reach it (root's TMPDIR may be root's alone), and root removes it at the end.
# The stage's time counts from root's start (NORVIKA_WINDOWS_STARTED).
work=${NORVIKA_SQLITE_PACKAGE:-}
if [ ! -f "$sqlite_dir/sqlite3.c" ] && [ -z "$work" ]; then
  echo "windows: making SQLite $version for Windows"
  for tool in dpkg-source:dpkg-dev tclsh:tcl make:build-essential; do
    command -v "${tool%%:*}" >/dev/null ||
      stop "${tool%%:*} is not installed; scripts/setup.sh installs it (${tool#*:})"
  done
  if [ ${#as_owner[@]} -gt 0 ]; then
    work=$(mktemp -d /tmp/norvika-sqlite.XXXXXX)
  else
    work=$(mktemp -d "${TMPDIR:-/tmp}/norvika-sqlite.XXXXXX")
  fi
  private+=("$work")
  fetch_sqlite "$work"
  if [ ${#as_owner[@]} -gt 0 ]; then
    chown -R "$writer:" "$work"
    export NORVIKA_SQLITE_PACKAGE=$work
  fi
fi
export NORVIKA_WINDOWS_STARTED=$started
again_as_owner "$@"
mkdir -p "$out"
# An earlier run made SQLite in the checkout, where a login of the entries was left.
rm -rf "$out/sqlite-source"

if [ ! -f "$sqlite_dir/sqlite3.c" ]; then
  log=$work/log
  top=$PWD
  cd "$work"
  # apt has checked the files against the signed index; the .dsc's own signature would
  # need Debian's developer keys.
  quietly "unpack SQLite's source package" dpkg-source -x "sqlite3_$version.dsc" src
  # The amalgamation is generated by Tcl scripts (tclsh from Debian's tcl).
  mkdir build
  cd build
  quietly "configure SQLite's sources" ../src/configure --disable-tcl
  quietly "generate SQLite's amalgamation" make -j"$jobs" sqlite3.c
  cd "$top"
  made=$(sed -n 's/^#define SQLITE_VERSION *"\([^"]*\)".*/\1/p' "$work/build/sqlite3.h")
  [ "$made" = "$upstream" ] ||
    stop "the source package made SQLite ${made:-of no version} where $upstream was wanted" \
      "(the version of libsqlite3-dev); SQLite for Windows is made again on the next run"
  mkdir -p "$sqlite_dir.tmp"
  cp "$work/build/sqlite3.c" "$work/build/sqlite3.h" "$sqlite_dir.tmp/"
  mv "$sqlite_dir.tmp" "$sqlite_dir"
fi

# --- Wine: a prefix of our own, no display, no noise. The test programs run through
# cmake/wine-test.sh, which also keeps Wine's own error messages for a run that needs them.
export WINEPREFIX="$PWD/$out/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine64=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
[ -x "$wine64" ] || wine64=$(command -v wine64) ||
  stop "wine64 is not installed (neither /usr/lib/wine/wine64 nor on PATH); scripts/setup.sh installs it"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver) ||
  stop "wineserver is not installed (neither /usr/lib/wine/wineserver nor on PATH); scripts/setup.sh installs it with wine64"
# The server stays up between the test programs (each would otherwise start its own), and
# is ended with this script. The first program makes or updates the prefix and starts
# Wine's own services, which then serve every test program; like the test programs, it
# starts without address randomisation (see cmake/wine-test.sh). What either says is kept
# in a file (the server holds on to its output) and shown only if it fails.
mkdir -p "$WINEPREFIX"
said="$out/wine-said"
"$wineserver" -k 2>/dev/null || true
if ! "$wineserver" -p </dev/null >"$said" 2>&1; then
  cat "$said" >&2
  stop "Wine's server did not start for the prefix $WINEPREFIX (its messages are above)"
fi
# Wine's server keeps its socket in a folder of its own under /tmp, whose name the prefix
# keeps (the file "wineserver"): it goes with the server, and the next run makes another.
end_wine() {
  local dir
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  dir=$(cat "$WINEPREFIX/wineserver" 2>/dev/null) || return 0
  case $dir in
    wine-??????) rm -rf "${TMPDIR:-/tmp}/$dir" && rm -f "$WINEPREFIX/wineserver" ;;
  esac
}
wine_started=1
if [ ! -f "$WINEPREFIX/system.reg" ]; then echo "windows: making the Wine prefix"; fi
fixed=()
if setarch "$(uname -m)" -R true 2>/dev/null; then fixed=(setarch "$(uname -m)" -R); fi
if ! "${fixed[@]}" "$wine64" cmd /c exit >"$said" 2>&1 && [ ! -f "$WINEPREFIX/system.reg" ]; then
  cat "$said" >&2
  stop "Wine could not make its prefix $WINEPREFIX (its messages are above); remove that folder to have it made anew"
fi
rm -f "$said"

# --- Build and run.
cmake -S . -B "$out/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DNORVIKA_BUILD_APP=OFF \
  -DNORVIKA_SQLITE_DIR="$PWD/$sqlite_dir" >/dev/null
cmake --build "$out/build" -j"$jobs"
# A program that ended with a failure and printed nothing ran a second time; the notes say
# which, how the second run ended and what Wine said about the first.
export NORVIKA_WINE_NOTES="$PWD/$out/wine-notes"
rm -rf "$NORVIKA_WINE_NOTES"
status=0
ctest --test-dir "$out/build" --output-on-failure -j"$jobs" || status=$?
shopt -s nullglob
notes=("$NORVIKA_WINE_NOTES"/*)
if [ ${#notes[@]} -gt 0 ]; then
  echo "windows: ended in failure without printing anything, so ran once more (Wine's errors from the first run):"
  cat "${notes[@]}"
  echo "windows: ran again after ending with no output: $(head -q -n 1 "${notes[@]}" |
    sed 's/: exit code [0-9]* with no output;/ /' | paste -sd ',' - | sed 's/,/, /g')"
fi
echo "windows: stage took $(( $(date +%s) - started )) s"
if [ "$status" -ne 0 ]; then
  echo "windows: not every test of the Windows build passed under Wine (ctest's list of failures is above)" >&2
fi
exit $status
