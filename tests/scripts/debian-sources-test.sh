#!/usr/bin/env bash
# scripts/debian-sources.sh against small apt sources and the Release files apt would have
# downloaded for them (their fields as Debian's archives publish them): one-line and deb822
# entries, comments, options, entries switched off, a file apt does not read, a mirror named
# by the releases' aliases, vendors' archives with the release's code name and main, and the
# machines people set up: a cloud image's mirror lists, an installer disc's line, a mirror
# behind a login, entries with options, stanzas a line of blanks runs together, archives
# named by several entries, an IPv6 address, copy: mirrors, the installer's proxy. apt
# itself reads them, pointed at the fixtures by its own configuration (APT_CONFIG); where
# apt must fetch (an archive that never answers, the logins it sends), it fetches from
# stand-in servers on this machine's loopback address.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
script=$here/../../scripts/debian-sources.sh
. "$script"
fixtures=$here/fixtures
tmp=$(mktemp -d)
servers=() port="" files_port=""
trap '[ ${#servers[@]} -eq 0 ] || kill "${servers[@]}" 2>/dev/null; rm -rf "$tmp"' EXIT
. "$here/check.sh"

# apt_on SOURCES-DIR LISTS-DIR: apt reads SOURCES-DIR's sources.list and sources.list.d/,
# and its apt.conf and apt.conf.d/ if it has them, and takes LISTS-DIR for what it has
# downloaded, none of the machine's own.
apt_on() {
  lists=$2
  local main=/dev/null parts=$tmp/parts/
  [ -f "$1/apt.conf" ] && main=$1/apt.conf
  [ -d "$1/apt.conf.d" ] && parts=$1/apt.conf.d/
  mkdir -p "$lists/partial" "$tmp/parts"
  indexes_beside_releases
  cat >"$tmp/apt.conf" <<CONF
Dir::Etc "$1/";
Dir::Etc::main "$main";
Dir::Etc::parts "$parts";
Dir::State::Lists "$lists/";
Dir::State::status "/dev/null";
Dir::Cache "$tmp/cache/";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
APT::Sandbox::User "root";
Acquire::http::Proxy::127.0.0.1 "DIRECT";
CONF
  export APT_CONFIG=$tmp/apt.conf
}

# serve NAME PROGRAM: starts the python PROGRAM (given the file to write its port into) on
# this machine's loopback address and sets NAME to its port.
serve() {
  rm -f "$tmp/port"
  /usr/bin/python3 -c "$2" "$tmp/port" &
  servers+=($!)
  for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.1; done
  printf -v "$1" '%s' "$(cat "$tmp/port")"
}
# A server that takes every connection and never answers.
silent='
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(16)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
taken = []
while True:
    taken.append(s.accept())
'
# A web server that has no files and writes down the login each request brings.
logins='
import base64, http.server, sys
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        login = self.headers.get("Authorization", "none none").split()[1]
        with open(sys.argv[1] + ".logins", "a") as f:
            f.write((base64.b64decode(login).decode() if login != "none" else "none") + "\n")
        self.send_response(404)
        self.end_headers()
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
open(sys.argv[1], "w").write(str(server.server_port))
server.serve_forever()
'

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
  if [ "${*: -1}" = update ]; then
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
  if [ "${*: -1}" = update ]; then echo "E: Could not get lock /var/lib/apt/lists/lock" >&2; return 100; fi
  command apt-get "$@"
}
message=$(debian_machine_targets bookworm 2>&1 >/dev/null) && check "a failed update is an error" 1 0
case $message in
  *"Could not get lock"*"'apt-get update' failed (exit code 100"*) ;;
  *) check "a failed update: apt's error, then the update named as the cause" \
    "E: Could not get lock ... 'apt-get update' failed (exit code 100 ..." "$message" ;;
esac
# An archive that cannot be reached: apt says so in its Err: and W: lines (as apt 2.6 does
# for a server that refuses the connection) and ends the update with exit code 0.
rm -rf "$tmp/fresh"
apt_on "$fixtures/apt" "$tmp/fresh"
apt-get() {
  if [ "${*: -1}" = update ]; then
    echo "Err:1 http://mirror.example.org/debian bookworm InRelease"
    echo "  Could not connect to mirror.example.org:80 (192.0.2.7). - connect (111: Connection refused)"
    echo "Reading package lists..."
    echo "W: Failed to fetch http://mirror.example.org/debian/dists/bookworm/InRelease  Could not connect to mirror.example.org:80 (192.0.2.7). - connect (111: Connection refused)" >&2
    echo "W: Some index files failed to download. They have been ignored, or old ones used instead." >&2
    return 0
  fi
  command apt-get "$@"
}
message=$(debian_machine_targets bookworm 2>&1 >/dev/null) && check "an archive not reached is an error" 1 0
case $message in
  *"Debian's archive to apt's sources"*) check "an archive not reached is not said to be missing" "" "$message" ;;
esac
case ${message##*$'\n'} in
  *"could not read http://mirror.example.org/debian bookworm (Could not connect to mirror.example.org:80 (192.0.2.7). - connect (111: Connection refused))"*) ;;
  *) check "an archive not reached: named, with apt's reason, last" \
    "... could not read http://mirror.example.org/debian bookworm (Could not connect ...) ..." "$message" ;;
esac
# (sudo stays the stand-in, here and in the runs below: the real apt updates the test's own
# lists, which an ordinary user may write.)
unset -f apt-get

# Servers that cannot give apt the archive, on this machine's loopback address: one that
# takes the connection and never answers (apt is told how long to wait, and says so before
# it starts), one that has no files. The archive is named, with apt's reason. (Each run is
# bounded: a wait apt is not told to cut short takes minutes.)
serve silent_port "$silent"
serve files_port "$logins"
# server | what the messages say | and after it (@PORT@ the server's port)
while IFS='|' read -r name first after; do
  port_of=${name}_port
  mkdir -p "$tmp/$name"
  echo "deb http://127.0.0.1:${!port_of}/debian bookworm main" >"$tmp/$name/sources.list"
  apt_on "$tmp/$name" "$tmp/$name-lists"
  message=$(DEBIAN_SOURCES_TIMEOUT=1 timeout 60 bash -c 'sudo() { "$@"; }; . "$1"; debian_machine_targets bookworm' _ "$script" 2>&1 >/dev/null)
  first=${first//@PORT@/${!port_of}} after=${after//@PORT@/${!port_of}}
  [[ $message == *"$first"*"$after"* ]] ||
    check "an archive on the $name server: the messages" "... $first ... $after ..." "$message"
done <<'CASES'
silent|updating its lists from http://127.0.0.1:@PORT@/debian bookworm (an archive that does not answer is given up after 2 s; at most 2 s in all)|could not read http://127.0.0.1:@PORT@/debian bookworm (
files|'apt-get update' failed (exit code 100|could not read http://127.0.0.1:@PORT@/debian bookworm (404  Not Found [IP: 127.0.0.1 @PORT@])
CASES

# The logins, as apt reads them: apt itself fetches from a stand-in server with the
# machine's auth.conf.d and with the lines debian_logins gives for CI's root, and must send
# the same login with both. @PORT@ stands for the server's port.
port=$files_port
logins_at=$tmp/port.logins
mkdir -p "$tmp/auth/auth.conf.d"
echo "deb http://127.0.0.1:$port/debian bookworm main" >"$tmp/auth/sources.list"
# sent_with FILE...: the logins apt sends with these as its auth.conf.d.
sent_with() {
  rm -rf "$tmp/auth/auth.conf.d" "$tmp/auth-lists" "$logins_at"
  mkdir -p "$tmp/auth/auth.conf.d"
  cp "$@" "$tmp/auth/auth.conf.d/"
  chmod 600 "$tmp/auth/auth.conf.d"/*
  apt_on "$tmp/auth" "$tmp/auth-lists"
  apt-get -q -o Acquire::Retries=0 update >/dev/null 2>&1
  sort -u "$logins_at" 2>/dev/null
}
# case | auth.conf.d/a.conf | auth.conf.d/b.conf | debian_logins's lines
while IFS='|' read -r name first second expected; do
  rm -rf "$tmp/machine-auth"
  mkdir -p "$tmp/machine-auth"
  printf '%b' "${first//@PORT@/$port}" >"$tmp/machine-auth/a.conf"
  files=("$tmp/machine-auth/a.conf")
  [ -z "$second" ] || { printf '%b' "${second//@PORT@/$port}" >"$tmp/machine-auth/b.conf"; files+=("$tmp/machine-auth/b.conf"); }
  sent=$(sent_with "${files[@]}")
  actual=$(debian_logins "127.0.0.1:$port")
  check "logins, $name" "${expected//@PORT@/$port}" "$actual"
  printf '%s\n' "$actual" >"$tmp/root.conf"
  check "logins, $name: apt sends the same from CI's root" "$sent" "$(sent_with "$tmp/root.conf")"
done <<'CASES'
a "#" in a login and a password, and words after them|machine http://127.0.0.1:@PORT@/debian login us#er password pa#ss # the mirror's\n||machine http://127.0.0.1:@PORT@/debian login us#er password pa#ss
a line beginning with "#" is words like any other|machine http://127.0.0.1:@PORT@/debian login user password secret\n# login for the mirror, password below\n||machine http://127.0.0.1:@PORT@/debian login for password below
each file on its own|machine http://127.0.0.1:@PORT@/debian login user\n|password secret\n|machine http://127.0.0.1:@PORT@/debian login user
CASES

# The machines people set up, one folder each: its /etc/apt (sources, mirror lists, logins,
# settings), apt's lists, and what the scripts must make of them: the entries written as
# deb-src (expected.list, expected.sources), what they need beside them (expected.needs),
# the logins for their hosts (expected.logins) and the apt settings for CI's root
# (expected.settings, a folder). @HERE@ stands for the machine's folder, which a cloud
# image's sources name; in the lists' file names it is written as apt writes it.

# shapes: Debian's archives for bookworm as apt reads them from its sources, by what it
# fetches for each: "SITE CODENAME component C" for each component of either type, and
# "SITE CODENAME architecture A" for each architecture of its binary indexes.
shapes() {
  { apt-get indextargets --format $'release\t$(REPO_URI)\t$(RELEASE)\t$(CODENAME)\t$(ORIGIN)\t$(SITE)'
    apt-get indextargets --no-release-info \
      --format $'index\t$(REPO_URI)\t$(RELEASE)\t$(TARGET_OF)\t$(IDENTIFIER)\t$(COMPONENT)\t$(ARCHITECTURE)'
  } | awk -F '\t' '
    $1 == "release" { if ($5 == "Debian" && $4 ~ /^bookworm(-updates|-security)?$/ && $2 !~ /^cdrom:/) name[$2 FS $3] = $6 " " $4; next }
    !(($2 FS $3) in name) { next }
    $5 == "Packages" || $5 == "Sources" { print name[$2 FS $3] " component " $6 }
    $4 == "deb" && $5 == "Packages" { print name[$2 FS $3] " architecture " $7 }' | sort -u
}

# files_in DIR: each file under DIR, its path and what it holds.
files_in() {
  [ -d "$1" ] || return 0
  (cd "$1" && find . -type f | LC_ALL=C sort | while read -r f; do echo "== ${f#./}"; cat "$f"; done)
}

for machine in cloud disc login options blank merged ipv6 copy proxy; do
  here=$tmp/machines/$machine
  mkdir -p "$tmp/machines"
  cp -r "$fixtures/machines/$machine" "$here"
  grep -rlF @HERE@ "$here" | xargs -r sed -i "s|@HERE@|$here|g"
  for f in "$here"/lists/*@HERE@*; do [ -f "$f" ] && mv "$f" "${f//@HERE@/${here//\//_}}"; done
  chmod -f 600 "$here"/etc/auth.conf.d/* 2>/dev/null
  apt_on "$here/etc" "$here/lists"
  debian_sources_write "$tmp/out/$machine" deb-src bookworm 2>/dev/null ||
    check "$machine: written" 0 1
  debian_apt_settings "$tmp/settings/$machine" 2>/dev/null
  for f in list sources needs logins settings; do
    expected=$(cat "$here/expected.$f" 2>/dev/null)
    case $f in
      needs) actual=$(debian_sources_needs "$tmp/out/$machine") ;;
      logins) actual=$(debian_logins $(sed -n 's/^host //p' <<<"$(debian_sources_needs "$tmp/out/$machine")")) ;;
      settings) expected=$(files_in "$here/expected.settings")
        actual=$(files_in "$tmp/settings/$machine") ;;
      *) actual=$(cat "$tmp/out/$machine/debian.$f") ;;
    esac
    check "$machine: $f" "$expected" "$actual"
  done
  case $(bash "$script" "$fixtures/os-release" 2>&1) in
    *cdrom* | *s3cret*) check "$machine: the command shows no disc and no password" "" \
      "$(bash "$script" "$fixtures/os-release" 2>&1)" ;;
  esac
  # apt reads the written entries (as deb), with the settings written for the root, as the
  # same archives, with the same components and architectures; and together with the
  # machine's own entries without a conflict over an option apt keeps for a whole archive
  # (Signed-By, say: one entry without it after one with it is a conflict).
  machine_archives=$(debian_archives bookworm)
  machine_shapes=$(shapes)
  rm -rf "$tmp/again"
  mkdir -p "$tmp/again/root/sources.list.d" "$tmp/again/both"
  debian_sources_write "$tmp/again/out" deb bookworm 2>/dev/null
  cp "$tmp/again/out/debian.list" "$tmp/again/root/sources.list"
  cp "$tmp/again/out/debian.sources" "$tmp/again/root/sources.list.d/"
  cp -r "$tmp/settings/$machine/etc/apt/." "$tmp/again/root/"
  apt_on "$tmp/again/root" "$here/lists"
  check "$machine: apt reads the written entries as the same archives" "$machine_archives" \
    "$(debian_archives bookworm)"
  check "$machine: with the same components and architectures" "$machine_shapes" "$(shapes)"
  cp -r "$here/etc/." "$tmp/again/both/"
  mkdir -p "$tmp/again/both/sources.list.d"
  cp "$tmp/again/out/debian.list" "$tmp/again/both/sources.list.d/zz-written.list"
  cp "$tmp/again/out/debian.sources" "$tmp/again/both/sources.list.d/zz-written.sources"
  apt_on "$tmp/again/both" "$here/lists"
  check "$machine: and with the same options for each archive" "" \
    "$(apt-get indextargets 2>&1 >/dev/null | grep '^E:')"
done
# The root's apt reads the installer's proxy from the settings written for it.
printf 'Dir "%s/";\n' "$tmp/settings/proxy" >"$tmp/root.conf"
check "the root's apt takes the installer's proxy" 'Acquire::http::Proxy "http://proxy.example.org:3128/";' \
  "$(APT_CONFIG=$tmp/root.conf apt-config dump | grep '^Acquire::http::Proxy ')"
apt_on "$tmp/machines/cloud/etc" "$tmp/machines/cloud/lists"
debian_sources_write "$tmp/out/trixie" deb trixie 2>/dev/null && check "no archive of the other release" 1 0
debian_sources_write "$tmp/out/trixie" deb bookworm trixie 2>/dev/null
check "the entries for the other release" "trixie trixie-updates trixie-security" \
  "$(sed -n 's/^Suites: //p' "$tmp/out/trixie/debian.sources" | paste -sd ' ' -)"

checks_end "debian sources"
