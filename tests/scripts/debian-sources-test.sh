#!/usr/bin/env bash
# scripts/debian-sources.sh against small apt sources: one-line and deb822 entries, comments,
# options, an entry switched off, third-party archives and a file apt does not read.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/debian-sources.sh"
fixtures=$here/fixtures
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

check() { # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAILED: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

check "the release from os-release" bookworm "$(debian_release "$fixtures/os-release")"
printf 'ID=debian\nVERSION_CODENAME="trixie"\n' >"$tmp/quoted"
check "a quoted code name" trixie "$(debian_release "$tmp/quoted")"
printf 'ID=debian\nVERSION_ID="12"\n' >"$tmp/none"
debian_release "$tmp/none" >/dev/null && check "no code name is an error" 1 0
debian_release "$tmp/missing" >/dev/null && check "no os-release is an error" 1 0

files=$(debian_source_files "$fixtures/apt")
check "the files apt reads, in its order" \
  "$fixtures/apt/sources.list
$fixtures/apt/sources.list.d/vendor.list
$fixtures/apt/sources.list.d/mirror.sources" "$files"

mapfile -t list <<<"$files"
check "Debian's archives for the release" \
  "http://mirror.example.org/debian bookworm
http://mirror.example.org/debian bookworm-updates
http://security.example.org/debian-security bookworm-security
http://second.example.org/debian bookworm
http://second.example.org/debian bookworm-updates" "$(debian_archives bookworm "${list[@]}")"
check "another release has none of them" "" "$(debian_archives trixie "${list[@]}")"
check "third-party archives alone give none" "" \
  "$(debian_archives bookworm "$fixtures/apt/sources.list.d/vendor.list")"
check "no files, no archives" "" "$(debian_archives bookworm)"
mkdir -p "$tmp/apt"
check "no sources files" "" "$(debian_source_files "$tmp/apt")"

[ "$failures" -eq 0 ] && echo "debian sources: all cases as expected"
exit $((failures > 0))
