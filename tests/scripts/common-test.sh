#!/usr/bin/env bash
# scripts/common.sh in a checkout of its own: the one last line of each kind of failure,
# the check of folders left by another user, and who writes in a checkout of whose.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
co=$tmp/checkout
mkdir -p "$co/scripts"
cp "$here/../../scripts/common.sh" "$co/scripts/"
. "$here/check.sh"

# script NAME BODY: a script of the checkout's, its body starting on line 5.
script() {
  printf '%s\n' '#!/usr/bin/env bash' 'set -euo pipefail' 'cd "$(dirname "$0")/.."' \
    ". scripts/common.sh $1" "$2" >"$co/scripts/$1.sh"
  chmod +x "$co/scripts/$1.sh"
}
tail='its own messages, if any, are above'

# The last words of a failing script: what it says on stderr, and its exit code. An inner
# script of ours says its own line, and the outer one adds nothing.
script inner 'stop "the inner script says why"'
while IFS='|' read -r body code said; do
  script outer "$body"
  err=$(bash "$co/scripts/outer.sh" 2>&1 >/dev/null)
  check "$body: exit code" "$code" "$?"
  check "$body: its last words" "$said" "$err"
done <<CASES
true|0|
false|1|outer: \`false\` failed with exit code 1 (scripts/outer.sh, line 5); $tail
v=\$(exit 3)|3|outer: \`v=\$(exit 3)\` failed with exit code 3 (scripts/outer.sh, line 5); $tail
(cd / && exit 4)|4|outer: \`( cd / && exit 4 )\` failed with exit code 4 (scripts/outer.sh, line 5); $tail
f() { true; false; }; f|1|outer: \`false\` failed with exit code 1 (scripts/outer.sh, line 5); $tail
stop "no wine64 here"|1|outer: no wine64 here
scripts/inner.sh|1|inner: the inner script says why
CASES

# Folders of another user's. The writer is played by a user id that owns nothing here.
me=$(id -un)
mkdir -p "$co/build/sub"
touch "$co/build/sub/file"
script owned 'writer_uid=$1 writer=$2; check_owned missing build'
while IFS='|' read -r uid name code said; do
  err=$(bash "$co/scripts/owned.sh" "$uid" "$name" 2>&1 >/dev/null)
  check "folders for $name: exit code" "$code" "$?"
  check "folders for $name: the message" "$said" "$err"
done <<CASES
$(id -u)|$me|0|
$(($(id -u) + 4242))|someone|1|owned: build/ is $me's, not someone's, who is to write in it (left by an earlier run as $me?): give it back with \`sudo chown -R someone: $co/build\` or remove it
CASES
# The fix a stop names is pasted as it is: whatever the checkout's path holds, a shell reads
# the folder as one word (sudo, played here, shows the words it is given).
mkdir -p "$tmp/bin"
printf '%s\n' '#!/bin/sh' 'printf "%s\n" sudo "$@"' >"$tmp/bin/sudo"
chmod +x "$tmp/bin/sudo"
while IFS= read -r where; do
  top="$tmp/$where"
  mkdir -p "$top/scripts" "$top/build"
  cp "$co/scripts/common.sh" "$co/scripts/owned.sh" "$top/scripts/"
  fix=$(bash "$top/scripts/owned.sh" 4123456 someone 2>&1 >/dev/null)
  fix=${fix#*\`}
  fix=${fix%\`*}
  check "the fix for a checkout in \"$where\", as a shell reads it" \
    "$(printf '%s\n' sudo chown -R someone: "$top/build")" "$(PATH=$tmp/bin:$PATH bash -c "$fix" 2>&1)"
done <<'CASES'
my projects/norvika
it's "mine"/norvika
$HOME `id` * ; \ ~/norvika
CASES
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$co/build/sub/file"
  check "a file of another user's inside" \
    "owned: build/ holds files of nobody's (build/sub/file), not root's, who is to write in it (left by an earlier run as nobody?): give it back with \`chown -R root: $co/build\` or remove it" \
    "$(bash "$co/scripts/owned.sh" 0 root 2>&1 >/dev/null)"
fi

# Who writes: only root in a checkout of another user who has an account here gives way to
# that user. nobody (65534) is Debian's; 4123456 is taken to have no account.
script writer 'choose_writer "$1" "$2"; echo "$writer|${as_owner[*]}"'
while IFS='|' read -r uid owner writer words; do
  check "writer for $uid in a checkout of $owner's" "$writer|$words" "$(bash "$co/scripts/writer.sh" "$uid" "$owner")"
done <<CASES
0|0|root|
0|65534|nobody|run_as_owner 65534 65534 nobody /nonexistent
0|4123456|root|
65534|65534|nobody|
65534|0|nobody|
CASES
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$co"
  script whoami '"${as_owner[@]}" sh -c '\''echo "$(id -un) $HOME"'\'
  check "a command as the checkout's owner" "nobody /nonexistent" "$(bash "$co/scripts/whoami.sh")"
  # Who the command is, in full: the user and group ids, the groups of the user's own, and
  # the user's home and names, with no runtime folder of root's.
  script ids '"${as_owner[@]}" sh -c '\''echo "$(id -u) $(id -g) $(id -G) $(id -un)" "$HOME $USER $LOGNAME ${XDG_RUNTIME_DIR-none}"'\'
  check "the owner's ids and names" "65534 65534 $(id -G nobody) nobody /nonexistent nobody nobody none" \
    "$(XDG_RUNTIME_DIR=/run/user/0 bash "$co/scripts/ids.sh")"
fi

checks_end "common"
