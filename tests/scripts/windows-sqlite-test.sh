#!/usr/bin/env bash
# The Windows stage's SQLite (scripts/test-windows.sh up to Wine), made from a stand-in of
# Debian's source package of the machine's libsqlite3-dev version with Debian's own tools,
# in checkouts whose path holds a space, from a mirror behind a login. The machine's
# entries (debian-sources.sh) are played: they hold the login in their URI, read from a
# file only its owner may read, as apt keeps a machine's logins for root. apt is played:
# it notes who runs it and how what it reads lies, and downloads the stand-in. SQLite's
# configure writes a Makefile that names the sources by their absolute path, as SQLite's
# own does: make cannot work with a space in it. As root, Debian's nobody plays the owner
# of a checkout (sudo in one's own clone, with a TMPDIR of root's that the owner cannot
# enter, as libpam-tmpdir gives). A stage may be interrupted while it makes SQLite: it
# leaves nothing behind.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
version=$(dpkg-query -W -f='${Version}' libsqlite3-dev 2>/dev/null) || {
  echo "windows-sqlite: skipped, libsqlite3-dev is not installed"
  exit 77
}
for tool in dpkg-source make perl; do
  command -v "$tool" >/dev/null || { echo "windows-sqlite: skipped, $tool is not installed"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The owner's run reads the stage and the package by their paths.
chmod 755 "$tmp"
. "$here/check.sh"
# The login, kept for its reader only, as apt keeps a machine's logins for root.
login=norvika:s3cret-of-root
(umask 077 && echo "$login" >"$tmp/auth")
me=$(id -un)

# The source package: configure writes a Makefile that makes sqlite3.c and sqlite3.h of
# the package's upstream version; with NORVIKA_HOLD set it says its process id there and
# waits instead.
mkdir -p "$tmp/package/sqlite3/debian"
cat >"$tmp/package/sqlite3/configure" <<'CONFIGURE'
#!/bin/sh
if [ -n "${NORVIKA_HOLD:-}" ]; then echo $$ >"$NORVIKA_HOLD"; exec sleep 300; fi
top=$(cd "$(dirname "$0")" && pwd)
printf 'TOP = %s\nsqlite3.c: $(TOP)/configure\n\techo "#define SQLITE_VERSION \\"%s\\"" >sqlite3.h\n\techo "int sqlite3_stand_in;" >sqlite3.c\n' \
  "$top" "$(sed -n '1s/.*(\([^-)]*\).*/\1/p' "$top/debian/changelog")" >Makefile
CONFIGURE
chmod 755 "$tmp/package/sqlite3/configure"
printf 'sqlite3 (%s) stable; urgency=medium\n\n  * Stand-in.\n\n -- Norvika <norvika@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\n' \
  "$version" >"$tmp/package/sqlite3/debian/changelog"
printf 'Source: sqlite3\nMaintainer: Norvika <norvika@example.org>\n\nPackage: sqlite3\nArchitecture: any\nDescription: stand-in\n stand-in\n' \
  >"$tmp/package/sqlite3/debian/control"
(cd "$tmp/package" && dpkg-source --format=1.0 -b sqlite3 >/dev/null 2>&1) ||
  { echo "windows-sqlite: dpkg-source could not build the stand-in package"; exit 1; }
rm -rf "$tmp/package/sqlite3"

# apt-get, played, on the caller's PATH (tclsh beside it, unused by the stand-in).
mkdir -p "$tmp/bin"
cat >"$tmp/bin/apt-get" <<'APT'
#!/bin/sh
list=""
for a; do case $a in Dir::Etc::SourceList=*) list=${a#*=} ;; esac; done
what=update
case " $* " in *" source "*) what=source ;; esac
{
  printf '%s: uid %s, entries %s in %s' "$what" "$(id -u)" "$(stat -c %a "$list")" "$(stat -c %a "${list%/*}")"
  grep -q "@127.0.0.1" "$list" && printf ', the login read'
  case $list in "$CHECKOUT"/*) printf ', in the checkout' ;; esac
  [ "$what" = update ] || printf ', into %s%s' "$(stat -c %a .)" "$(case $PWD in "$CHECKOUT"/*) echo ', in the checkout' ;; esac)"
  echo
} >>"$CALLS"
[ "$what" = update ] || cp "$PACKAGE"/* .
APT
printf '#!/bin/sh\n' >"$tmp/bin/tclsh"
chmod 755 "$tmp/bin/apt-get" "$tmp/bin/tclsh"

# checkout PATH OWNER: the stage up to Wine in a checkout of OWNER's at PATH, with the
# machine's entries (debian-sources.sh) played.
checkout() {
  top=$1
  mkdir -p "$top/scripts"
  cp "$here/../../scripts/common.sh" "$top/scripts/"
  sed '/^# --- Wine/,$d' "$here/../../scripts/test-windows.sh" >"$top/scripts/test-windows.sh"
  cat >"$top/scripts/debian-sources.sh" <<SOURCES
debian_release() { echo stable; }
debian_sources_write() {
  local login
  login=\$(cat "$tmp/auth") && mkdir -p "\$1" &&
    echo "\$2 http://\$login@127.0.0.1:9/debian \$3 main" >"\$1/debian.list" && : >"\$1/debian.sources"
}
SOURCES
  chown -R "$2" "$top"
}

# who | the checkout's folder | how the stage ends. "owner": root in nobody's checkout.
while IFS='|' read -r who where ends; do
  [ "$who" = runner ] || [ "$(id -u)" -eq 0 ] || continue
  what="$who, in \"$where\", $ends"
  owner=$me uid=$(id -u)
  [ "$who" = runner ] || owner=nobody uid=0
  top="$tmp/$where"
  checkout "$top" "$owner"
  rm -rf "$tmp/calls" "$tmp/root-tmp" "$tmp/hold"
  mkdir -m 700 "$tmp/root-tmp"
  # The stand-ins note as whoever runs them.
  : >"$tmp/calls"
  : >"$tmp/hold"
  chmod 666 "$tmp/calls" "$tmp/hold"
  before=$(ls -d /tmp/norvika-sqlite.* 2>/dev/null)
  hold=()
  [ "$ends" = made ] || hold=(NORVIKA_HOLD="$tmp/hold")
  env "${hold[@]}" PATH="$tmp/bin:$PATH" TMPDIR="$tmp/root-tmp" CALLS="$tmp/calls" \
    CHECKOUT="$top" PACKAGE="$tmp/package" \
    setsid bash "$top/scripts/test-windows.sh" >"$tmp/out" 2>&1 &
  stage=$!
  if [ "$ends" = made ]; then
    wait "$stage"
    check "$what: exit code" 0 "$?"
    check "$what: its output" "windows: making SQLite $version for Windows" "$(cat "$tmp/out")"
    check "$what: SQLite made" "#define SQLITE_VERSION \"${version%%-*}\"" \
      "$(cat "$top/build-win/sqlite-$version/sqlite3.h" 2>&1)"
  else
    # Interrupted while SQLite's configure runs: the stage's group gets a SIGTERM.
    for _ in $(seq 200); do [ -s "$tmp/hold" ] && break; sleep 0.05; done
    held=$(cat "$tmp/hold" 2>/dev/null)
    check "$what: configure started" yes "$([ -n "$held" ] && echo yes || cat "$tmp/out")"
    kill -TERM -- -"$stage" 2>/dev/null
    wait "$stage"
    check "$what: exit code" 143 "$?"
    if [ -n "$held" ] && [ -e "/proc/$held" ] && [ "$(cut -d ' ' -f 3 "/proc/$held/stat")" != Z ]; then
      check "$what: configure ended with the stage" yes no
      kill -KILL "$held"
    fi
  fi
  apt="entries 600 in 700, the login read"
  check "$what: what apt was given" "update: uid $uid, $apt
source: uid $uid, $apt, into 700" "$(cat "$tmp/calls")"
  check "$what: nothing in the checkout of another user's" "" "$(find "$top" ! -user "$owner")"
  check "$what: no login in the checkout" "" "$(grep -rl "$login" "$top")"
  check "$what: nothing left in TMPDIR" "" "$(ls -A "$tmp/root-tmp")"
  check "$what: nothing left in /tmp" "$before" "$(ls -d /tmp/norvika-sqlite.* 2>/dev/null)"
done <<'CASES'
runner|my projects/norvika|made
owner|their projects/norvika|made
runner|held/norvika|interrupted
owner|held for them/norvika|interrupted
CASES

checks_end "windows-sqlite"
