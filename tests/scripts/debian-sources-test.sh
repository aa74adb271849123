#!/usr/bin/env bash
# scripts/debian-sources.sh against small apt sources and the Release files apt would have
# downloaded for them (their fields as Debian's archives publish them): one-line and deb822
# entries, comments, options, entries switched off, a file apt does not read, a mirror named
# by the releases' aliases, vendors' archives with the release's code name and main, and the
# machines people set up: a cloud image's mirror lists, an installer disc's line, a mirror
# behind a login, entries with options. apt itself reads them, pointed at the fixtures by
# its own configuration (APT_CONFIG).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$here/../../scripts/debian-sources.sh
. "$script"
fixtures=$here/fixtures
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
. "$here/check.sh"

# apt_on SOURCES-DIR LISTS-DIR: apt reads SOURCES-DIR's sources.list and sources.list.d/,
# and takes LISTS-DIR for what it has downloaded, none of the machine's own.
apt_on() {
  lists=$2
  mkdir -p "$lists" "$tmp/parts"
  indexes_beside_releases
  cat >"$tmp/apt.conf" <<CONF
Dir::Etc "$1/";
Dir::Etc::main "/dev/null";
Dir::Etc::parts "$tmp/parts/";
Dir::State::Lists "$lists/";
Dir::State::status "/dev/null";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
CONF
  export APT_CONFIG=$tmp/apt.conf
}

# apt reads an archive's Release file only with an index beside it: an empty one will do.
indexes_beside_releases() {
  local f
  for f in "$lists"/*_Release; do
    [ -f "$f" ] && : >"${f%_Release}_main_binary-all_Packages"
  done
}

check "the release from os-release" bookworm "$(debian_release "$fixtures/os-release")"
printf 'ID=debian\nVERSION_CODENAME="trixie"\n' >"$tmp/quoted"
check "a quoted code name" trixie "$(debian_release "$tmp/quoted")"
printf 'ID=debian\nVERSION_ID="12"\n' >"$tmp/none"
debian_release "$tmp/none" >/dev/null && check "no code name is an error" 1 0
debian_release "$tmp/missing" >/dev/null && check "no os-release is an error" 1 0

mkdir -p "$tmp/read"
cp "$fixtures"/apt/lists/* "$tmp/read/"
apt_on "$fixtures/apt" "$tmp/read"
debian="http://mirror.example.org/debian bookworm
http://mirror.example.org/debian bookworm-updates
http://security.example.org/debian-security bookworm-security
http://alias.example.org/debian bookworm
http://second.example.org/debian bookworm
http://second.example.org/debian bookworm-updates"
check "Debian's archives for the release, by their Release files" "$debian" \
  "$(debian_archives bookworm)"
check "another release has none of them, only the alias that serves it" \
  "http://alias.example.org/debian trixie" "$(debian_archives trixie)"
check "the command prints the same" "$debian" "$(bash "$script" "$fixtures/os-release")"

mkdir -p "$tmp/vendors/sources.list.d"
cp "$fixtures"/apt/sources.list.d/vendor.* "$tmp/vendors/sources.list.d/"
apt_on "$tmp/vendors" "$tmp/read"
check "vendors' archives with the code name and main give none" "" "$(debian_archives bookworm)"

mkdir -p "$tmp/empty/sources.list.d"
: >"$tmp/empty/sources.list"
apt_on "$tmp/empty" "$tmp/read"
check "no sources files, no archives" "" "$(debian_archives bookworm)"

mkdir -p "$tmp/broken"
printf 'Types: deb\nURIs: http://mirror.example.org/debian\n' >"$tmp/broken/sources.list"
apt_on "$tmp/broken" "$tmp/read"
debian_archives bookworm >/dev/null 2>&1 && check "sources apt cannot read are an error" 1 0

# Lists never fetched: the machine's archives are read after apt updates its lists. The
# update here is a stand-in that "downloads" the fixtures' Release files.
# An ordinary user's update goes through sudo; here it reaches the stand-in as it is.
sudo() { "$@"; }
mkdir -p "$tmp/fresh"
apt_on "$fixtures/apt" "$tmp/fresh"
apt-get() {
  if [ "$*" = "-q update" ]; then
    echo update >>"$tmp/updates"
    cp "$fixtures"/apt/lists/* "$lists/"
    indexes_beside_releases
    return 100 # as apt does when one archive's signature cannot be checked
  fi
  command apt-get "$@"
}
sites() { debian_machine_targets bookworm 2>/dev/null | _debian_sites; }
check "never read: updated once, then read" "$debian" "$(sites)"
check "the update ran once" update "$(cat "$tmp/updates")"
rm -f "$tmp/updates"
check "already read: no update" "$debian" "$(sites)"
check "already read: no update" "" "$(cat "$tmp/updates" 2>/dev/null)"
rm -rf "$tmp/fresh"
apt_on "$tmp/vendors" "$tmp/fresh"
message=$(debian_machine_targets bookworm 2>&1 >/dev/null) &&
  check "none even after the update is an error" 1 0
case $message in
  *"none of the archives apt reads is Debian's for bookworm"*) ;;
  *) check "none even after the update says so" "none of the archives ..." "$message" ;;
esac
# An update that fails and reads nothing: its failure is the cause, not the archives.
rm -rf "$tmp/fresh"
apt_on "$fixtures/apt" "$tmp/fresh"
apt-get() {
  if [ "$*" = "-q update" ]; then echo "E: Could not get lock /var/lib/apt/lists/lock" >&2; return 100; fi
  command apt-get "$@"
}
message=$(debian_machine_targets bookworm 2>&1 >/dev/null) && check "a failed update is an error" 1 0
case $message in
  *"Could not get lock"*"'apt-get update' failed (exit code 100"*) ;;
  *) check "a failed update: apt's error, then the update named as the cause" \
    "E: Could not get lock ... 'apt-get update' failed (exit code 100 ..." "$message" ;;
esac
unset -f apt-get sudo

# The machines people set up, one folder each: its /etc/apt (sources, mirror lists, logins),
# apt's lists, and what the scripts must make of them: the entries written as deb-src
# (expected.list, expected.sources), what they need beside them (expected.needs) and the
# logins for their hosts (expected.logins). @HERE@ stands for the machine's folder, which
# a cloud image's sources name; in the lists' file names it is written as apt writes it.
for machine in cloud disc login options; do
  here=$tmp/machines/$machine
  mkdir -p "$tmp/machines"
  cp -r "$fixtures/machines/$machine" "$here"
  grep -rlF @HERE@ "$here" | xargs -r sed -i "s|@HERE@|$here|g"
  for f in "$here"/lists/*@HERE@*; do [ -f "$f" ] && mv "$f" "${f//@HERE@/${here//\//_}}"; done
  chmod -f 600 "$here"/etc/auth.conf.d/* 2>/dev/null
  apt_on "$here/etc" "$here/lists"
  debian_sources_write "$tmp/out/$machine" deb-src bookworm 2>/dev/null ||
    check "$machine: written" 0 1
  for f in list sources needs logins; do
    expected=$(cat "$here/expected.$f" 2>/dev/null)
    case $f in
      needs) actual=$(debian_sources_needs "$tmp/out/$machine") ;;
      logins) actual=$(debian_logins $(sed -n 's/^host //p' <<<"$(debian_sources_needs "$tmp/out/$machine")")) ;;
      *) actual=$(cat "$tmp/out/$machine/debian.$f") ;;
    esac
    check "$machine: $f" "$expected" "$actual"
  done
  case $(bash "$script" "$fixtures/os-release" 2>&1) in
    *cdrom* | *s3cret*) check "$machine: the command shows no disc and no password" "" \
      "$(bash "$script" "$fixtures/os-release" 2>&1)" ;;
  esac
  # apt reads the written entries (as deb) as the same archives.
  machine_archives=$(debian_archives bookworm)
  mkdir -p "$tmp/again/$machine/sources.list.d"
  debian_sources_write "$tmp/again/out" deb bookworm 2>/dev/null
  cp "$tmp/again/out/debian.list" "$tmp/again/$machine/sources.list"
  cp "$tmp/again/out/debian.sources" "$tmp/again/$machine/sources.list.d/"
  apt_on "$tmp/again/$machine" "$here/lists"
  check "$machine: apt reads the written entries as the same archives" "$machine_archives" \
    "$(debian_archives bookworm)"
done
apt_on "$tmp/machines/cloud/etc" "$tmp/machines/cloud/lists"
debian_sources_write "$tmp/out/trixie" deb trixie 2>/dev/null && check "no archive of the other release" 1 0
debian_sources_write "$tmp/out/trixie" deb bookworm trixie 2>/dev/null
check "the entries for the other release" "trixie trixie-updates trixie-security" \
  "$(sed -n 's/^Suites: //p' "$tmp/out/trixie/debian.sources" | paste -sd ' ' -)"

checks_end "debian sources"
