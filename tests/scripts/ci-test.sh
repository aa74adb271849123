#!/usr/bin/env bash
# .ci/run with a stand-in root maker and a stand-in scripts/test.sh, in a checkout of its
# own and a mount namespace of the test's own whose / has shared propagation (as systemd
# sets it): how a run ends when it is signalled, that none of its mounts or processes is
# ever seen outside it, two runs side by side sharing the package cache, the releases it
# takes, a machine without a trust store, and the logins it never prints. Needs root (CI
# mounts); skipped otherwise.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
  echo "ci: needs root and mount namespaces; skipped"
  exit 77
fi
if [ -z "${NORVIKA_CI_TEST_NS:-}" ]; then
  exec env NORVIKA_CI_TEST_NS=1 unshare --mount --propagation private bash "$0" "$@"
fi
# (In a root that is no mount of its own, / cannot be made shared; the test still holds.)
mount --make-rshared / 2>/dev/null
. "$here/check.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
tag=norvika-ci-test-$$

# The checkout: .ci/run and debian-sources.sh as they are, and a scripts/test.sh of each case.
co=$tmp/checkout
mkdir -p "$co/.ci" "$co/scripts"
cp "$here/../../.ci/run" "$co/.ci/run"
cp "$here/../../scripts/debian-sources.sh" "$co/scripts/"
git -C "$co" init -q
# shellcheck disable=SC2317 # the stand-ins' bodies
standin() { # standin NAME BODY: a command on the run's PATH
  printf '#!/bin/bash\n%s\n' "$2" >"$tmp/bin/$1"
  chmod +x "$tmp/bin/$1"
}
mkdir -p "$tmp/bin"
# The root maker: a root of the machine's own /usr (read-only), whose archives folder is
# apt's; with ROOT_MAKER=sleep it waits, as a download does; with ROOT_MAKER=lock it fails
# with apt's words for a lock held by another.
standin mmdebstrap '
eval "root=\${$(($# - 1))}"
[ "${ROOT_MAKER:-}" != lock ] || { echo "E: Could not get lock /var/cache/apt/archives/lock. It is held by process 4242 (apt-get)"; exit 100; }
[ "${ROOT_MAKER:-}" != sleep ] || exec -a "'"$tag"'-maker" sleep 300
mkdir -p "$root/usr" "$root/etc" "$root/tmp" "$root/proc" "$root/sys" "$root/dev" "$root/var/cache/apt/archives"
mount --bind -o ro /usr "$root/usr"
for d in bin sbin lib lib64; do [ -e "/$d" ] && ln -s "usr/$d" "$root/$d"; done
cp /etc/os-release "$root/etc/os-release"
cp /etc/passwd /etc/group "$root/etc/"'
standin apt-get '[ "$1" = indextargets ] && exec /usr/bin/apt-get "$@"; echo "apt-get $*" >>"'"$tmp"'/apt-calls"; exit 1'
test_sh() { # test_sh BODY: the checkout's scripts/test.sh
  printf '#!/bin/bash\nset -e\n%s\n' "$1" >"$co/scripts/test.sh"
  chmod +x "$co/scripts/test.sh"
}

# The machine: bookworm, with one Debian archive behind a token and one behind a password.
machine=$tmp/machine
mkdir -p "$machine/etc/sources.list.d" "$machine/lists" "$machine/parts"
printf '%s\n' 'deb http://T0KEN9@mirror.example.org/debian bookworm main' \
  'deb http://user:pa55w0rd@second.example.org/debian bookworm main' >"$machine/etc/sources.list"
for site in mirror second; do
  cp "$here/fixtures/apt/lists/mirror.example.org_debian_dists_bookworm_Release" \
    "$machine/lists/$site.example.org_debian_dists_bookworm_Release"
  : >"$machine/lists/$site.example.org_debian_dists_bookworm_main_binary-all_Packages"
done
cat >"$machine/apt.conf" <<CONF
Dir::Etc "$machine/etc/";
Dir::Etc::main "/dev/null";
Dir::Etc::parts "$machine/parts/";
Dir::State::Lists "$machine/lists/";
Dir::State::status "/dev/null";
Dir::Cache::pkgcache "";
Dir::Cache::srcpkgcache "";
CONF
mount --bind "$here/fixtures/os-release" /etc/os-release
cache=$tmp/cache
mkdir -p "$cache/apt-archives"
echo kept >"$cache/apt-archives/kept_1_all.deb"

# ci OUT [ENV...]: starts .ci/run in the background with its output in OUT; sets pid. (With
# job control, as from a terminal: otherwise a background command ignores SIGINT.)
set -m
ci() {
  local out=$1
  shift
  env -i PATH="$tmp/bin:/usr/sbin:/usr/bin:/sbin:/bin" APT_CONFIG="$machine/apt.conf" \
    NORVIKA_CI_CACHE="$cache" "$@" bash "$co/.ci/run" >"$out" 2>&1 &
  pid=$!
}
# mounts: the mounts under a run's folder (/var/tmp/norvika-ci.*) but those of runs of
# before the test. running: this test's processes, by the name they run under.
before=$(grep ' /var/tmp/norvika-ci\.' /proc/self/mounts)
mounts() { grep ' /var/tmp/norvika-ci\.' /proc/self/mounts | grep -vxF "$before" | wc -l; }
running() {
  local p name n=0
  for p in /proc/[0-9]*; do
    IFS= read -r -d '' name 2>/dev/null <"$p/cmdline"
    case $name in "$tag"-*) n=$((n + 1)) ;; esac
  done
  echo "$n"
}
ours() { mounts; running; }
# gone PID: waits (at most a minute) for PID to end; sets rc to its exit code, or "running".
gone() {
  local i
  for i in $(seq 600); do
    kill -0 "$1" 2>/dev/null || { { wait "$1"; } 2>/dev/null; rc=$?; return; }
    sleep 0.1
  done
  rc=running
  kill -KILL "$1"
}
# started PATTERN: waits (at most a minute) for a process of this test's matching PATTERN.
started() {
  local i
  for i in $(seq 600); do [ "$(running)" -gt 0 ] && return 0; sleep 0.1; done
  return 1
}

# A signal during the root maker or the tests: the run ends, nothing of it stays mounted or
# running, it says which signal as its last line, and the cache keeps what it held.
test_sh "touch /$tag; exec -a $tag-tests sleep 300"
while IFS='|' read -r sig during code last; do
  ci "$tmp/out" ${during:+ROOT_MAKER=sleep}
  started || check "SIG$sig: the run got as far as ${during:-the tests}" yes no
  check "SIG$sig: while it runs, none of its mounts in the machine's table" 0 "$(mounts)"
  kill -"$sig" "$pid"
  gone "$pid"
  check "SIG$sig: its exit code" "$code" "$rc"
  sleep 0.5
  check "SIG$sig: nothing mounted, nothing running" $'0\n0' "$(ours)"
  # (SIGKILL leaves no word, and the run's folder: a SIGKILL can be answered by nothing.)
  [ -z "$last" ] || check "SIG$sig: its last line" "$last" \
    "$(tail -n 1 "$tmp/out" | sed 's/after [0-9]* min [0-9]* s/after …/')"
  check "SIG$sig: the cache keeps what it held" kept "$(cat "$cache/apt-archives/kept_1_all.deb")"
done <<CASES
TERM|maker|143|ci: ended by SIGTERM after … with exit code 143
INT||130|ci: ended by SIGINT after … with exit code 130
HUP||129|ci: ended by SIGHUP after … with exit code 129
KILL||137|
CASES
# What SIGKILL left: the run's folder, told from other runs' by the file its tests made.
for d in /var/tmp/norvika-ci.*; do
  [ ! -e "$d/root/$tag" ] || rm -rf --one-file-system "$d"
done

# Two runs side by side, each holding apt's archives lock for a while and downloading a
# package: both pass, and what each fetched lands in the shared cache.
test_sh 'flock -n /var/cache/apt/archives/lock sleep 3 || { echo "E: Could not get lock /var/cache/apt/archives/lock"; exit 100; }
touch "/var/cache/apt/archives/fetched-$$-${RANDOM}_1_all.deb"; echo "1 passed, 0 failed"'
for n in 1 2; do
  ci "$tmp/out$n"
  eval "pid$n=\$pid"
  sleep 1
done
for n in 1 2; do
  eval "p=\$pid$n"
  gone "$p"
  check "run $n of two at once: its exit code" 0 "$rc"
done
check "both runs' downloads are in the cache" 2 "$(find "$cache/apt-archives" -name 'fetched-*' | wc -l)"
check "two runs at once: nothing left mounted or running" $'0\n0' "$(ours)"

# A failure of the root maker: its cause, apt's own words, is the last line.
ci "$tmp/out" ROOT_MAKER=lock
gone "$pid"
check "a lock: exit code" 1 "$rc"
check "a lock: the last line" "ci: mmdebstrap could not make the bookworm root: E: Could not get lock /var/cache/apt/archives/lock. It is held by process 4242 (apt-get) (the end of its log is above)" \
  "$(tail -n 1 "$tmp/out")"

# Releases CI makes no root of stop before anything is installed or made.
for release in sid bullseye forky ../x; do
  rm -f "$tmp/apt-calls"
  ci "$tmp/out" NORVIKA_CI_RELEASE="$release"
  gone "$pid"
  check "$release: exit code" 1 "$rc"
  check "$release: the last line" \
    "ci: NORVIKA_CI_RELEASE=$release is not a release CI makes a root of: set it to one of bookworm (Debian 12) and trixie (Debian 13)" \
    "$(tail -n 1 "$tmp/out")"
  check "$release: nothing installed" "" "$(cat "$tmp/apt-calls" 2>/dev/null)"
  grep -q '^== fresh root' "$tmp/out" && check "$release: no root made" no yes
done

# A machine without a trust store; the entries shown without their logins.
test_sh 'echo "1 passed, 0 failed"'
mount -t tmpfs none /etc/ssl/certs
ci "$tmp/out"
gone "$pid"
check "no trust store: exit code" 0 "$rc"
umount /etc/ssl/certs
grep -E 'T0KEN9|pa55w0rd' "$tmp/out" && check "no login in the output" "" "$(grep -E 'T0KEN9|pa55w0rd' "$tmp/out")"
check "the entries shown" "   deb http://***@mirror.example.org/debian/ bookworm main
   deb http://user:***@second.example.org/debian/ bookworm main" "$(grep '^   deb' "$tmp/out")"

checks_end "ci"
