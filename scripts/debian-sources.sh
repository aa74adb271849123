#!/usr/bin/env bash
# The Debian package archives this machine installs from, as apt knows them, so that no
# script names an archive's host or a release. Sourced by the Windows stage (for the deb-src
# lines of SQLite's source package) and by CI (for the archive and release debootstrap makes
# a root from, and the root's own sources). Run as a command,
#   bash scripts/debian-sources.sh [OS-RELEASE]
# it prints the archives it found, one "URI SUITE" a line.
#
# Whose an archive is cannot be told from its line in the sources: a vendor's archive often
# has the release's code name as its suite and a component called main, just as Debian's
# have. What tells them apart is the archive's own release information (the Release file
# apt downloaded and checked against the entry's key): its origin and the code name of the
# release it serves.

# debian_release [OS-RELEASE]: the release's code name (VERSION_CODENAME), e.g. bookworm.
debian_release() {
  local file=${1:-/etc/os-release} name
  name=$(sed -n 's/^VERSION_CODENAME=["'\'']\{0,1\}\([^"'\'']*\).*/\1/p' "$file" 2>/dev/null | head -n 1)
  [ -n "$name" ] || return 1
  printf '%s\n' "$name"
}

# debian_archives RELEASE: one line "URI SUITE" for each archive of the machine's apt
# sources whose release information, as apt has read it, has the origin Debian and the code
# name RELEASE, RELEASE-updates or RELEASE-security, in the order of the sources; duplicates
# are dropped. SUITE is that code name, also where the entry names the suite by an alias
# (stable, oldstable): Debian's archives serve every release under its code name too, and a
# code name does not move on to the next release as an alias does. Only entries apt reads
# count (not a commented line, an "Enabled: no" stanza or a file apt passes over), and only
# archives apt has read: one never updated or that did not answer is left out. Nothing is
# downloaded; apt's configuration (APT_CONFIG) says where the sources and lists are.
debian_archives() {
  local release=$1 targets
  targets=$(apt-get indextargets --format $'$(CODENAME)\t$(SITE)\t$(ORIGIN)') || return 1
  awk -F '\t' -v release="$release" '
    $3 == "Debian" && ($1 == release || $1 == release "-updates" || $1 == release "-security") &&
      !seen[$2 " " $1]++ { print $2 " " $1 }
  ' <<<"$targets"
}

# debian_machine_archives RELEASE: debian_archives, after updating apt's lists when apt has
# read no Debian archive for RELEASE yet (lists never fetched, or cleaned away as container
# images do). With none even then, says so on stderr and fails.
debian_machine_archives() {
  local release=$1 found
  found=$(debian_archives "$release") || return 1
  if [ -z "$found" ]; then
    echo "debian-sources: apt has read no Debian archive for $release yet; updating its lists" >&2
    # One archive whose signature cannot be checked makes the whole update end in failure;
    # what the others answered is read all the same.
    apt-get -q update >&2 || true
    found=$(debian_archives "$release") || return 1
  fi
  if [ -z "$found" ]; then
    echo "debian-sources: none of the archives apt reads is Debian's for $release" \
      "(origin Debian, code name $release, $release-updates or $release-security," \
      "as 'apt-get indextargets' shows them)" >&2
    return 1
  fi
  printf '%s\n' "$found"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  release=$(debian_release "$@") || {
    echo "debian-sources: ${1:-/etc/os-release} names no release (VERSION_CODENAME)" >&2
    exit 1
  }
  debian_machine_archives "$release"
fi
