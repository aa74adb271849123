#!/usr/bin/env bash
# What a command run as the checkout's owner gets from root (scripts/common.sh's as_owner):
# a session of its own, without root's terminal; the environment of the owner's own login
# with, of the caller's, only what the run needs; and still the end of the run on Ctrl-C,
# a SIGTERM or a closed terminal's SIGHUP. Root plays root; Debian's nobody (65534, HOME
# /nonexistent) plays the owner of a checkout of its own. Needs root: skipped otherwise.
set -uo pipefail
[ "$(id -u)" -eq 0 ] || { echo "owner: skipped, the cases need root"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The owner's run of a script reads it by its path.
chmod 755 "$tmp"
co=$tmp/checkout
mkdir -p "$co/scripts"
cp "$here/../../scripts/common.sh" "$co/scripts/"
chown nobody "$co"
. "$here/check.sh"

# checkout_script NAME BODY: a script of the checkout's, its body starting on line 5.
checkout_script() {
  printf '%s\n' '#!/usr/bin/env bash' 'set -euo pipefail' 'cd "$(dirname "$0")/.."' \
    ". scripts/common.sh $1" "$2" >"$co/scripts/$1.sh"
}
tail='its own messages, if any, are above'

# The probe, run as the owner: whose session it runs in (root's script puts its own in
# NORVIKA_ROOT_SID), whether it can open the terminal or push a character into it (TIOCSTI,
# what a package's install script did, for root's shell to read), and its exit code 3.
cat >"$co/probe.sh" <<'PROBE'
sid=$(cut -d ' ' -f 6 /proc/$$/stat)
if [ "$sid" = "$NORVIKA_ROOT_SID" ]; then echo "session: root's"; else echo "session: its own"; fi
if (: </dev/tty) 2>/dev/null; then echo "terminal: opens"; else echo "terminal: none"; fi
perl -e 'my $c = "#"; print ioctl(STDOUT, 0x5412, $c) ? "push: done\n" : "push: refused\n"'
exit 3
PROBE
root_sid='[ -n "${NORVIKA_ROOT_SID:-}" ] || export NORVIKA_ROOT_SID=$(cut -d " " -f 6 /proc/$$/stat)'

# Started as the owner on root's terminal (script(1) gives the run one): by the words, by
# the script's run anew, as the script's last command. The exit code passes through, and a
# failure is named as the script gives the command.
if script -qec true /dev/null >/dev/null 2>&1; then
  while IFS='|' read -r how body said; do
    checkout_script "$how" "$root_sid; $body"
    out=$(script -qec "bash '$co/scripts/$how.sh'" /dev/null </dev/null | tr -d '\r')
    check "$how: exit code" 3 "$?"
    check "$how: what the owner's command had" "session: its own
terminal: none
push: refused${said:+
$said}" "$out"
  done <<CASES
run|"\${as_owner[@]}" sh probe.sh|run: \`sh probe.sh\` failed with exit code 3 (scripts/run.sh, line 5); $tail
again|again_as_owner; sh probe.sh|again: \`sh probe.sh\` failed with exit code 3 (scripts/again.sh, line 5); $tail
exec|exec_as_writer sh probe.sh|
CASES
else
  echo "owner: no terminal to be had here (script(1) failed); the terminal's cases are left out"
fi

# The environment: the owner's own (HOME, USER, LOGNAME, a plain PATH) and, of root's, only
# what the run needs, as it is when the command starts (run.sh sets LC_ALL after common.sh).
# Each line: the caller's setting | what the owner's command gets of it.
cases=$(cat <<'CASES'
TMPDIR=/tmp/user/0|
XDG_CACHE_HOME=/root/.cache|
XDG_RUNTIME_DIR=/run/user/0|
SUDO_USER=someone|
SUDO_COMMAND=/usr/bin/bash|
PATH=/root/.local/bin:/usr/local/sbin:/usr/sbin:/usr/bin:/sbin:/bin|PATH=/usr/local/bin:/usr/bin:/bin
HOME=/root|HOME=/nonexistent
USER=root|USER=nobody
LOGNAME=root|LOGNAME=nobody
MAIL=/var/mail/root|
SHELL=/bin/bash|
LD_LIBRARY_PATH=/root/lib|
DISPLAY=:7|DISPLAY=:7
XAUTHORITY=/run/user/1000/xauth|XAUTHORITY=/run/user/1000/xauth
LANG=de_DE.UTF-8|LANG=de_DE.UTF-8
LANGUAGE=de:en|LANGUAGE=de:en
LC_TIME=C|LC_TIME=C
TERM=xterm-256color|TERM=xterm-256color
CI=true|CI=true
http_proxy=http://proxy.example:3128|http_proxy=http://proxy.example:3128
HTTPS_PROXY=http://proxy.example:3128|HTTPS_PROXY=http://proxy.example:3128
no_proxy=localhost,127.0.0.1|no_proxy=localhost,127.0.0.1
NORVIKA_X=a value with spaces|NORVIKA_X=a value with spaces
CASES
)
given=()
while IFS='|' read -r setting _; do given+=("$setting"); done <<<"$cases"
checkout_script env 'export LC_ALL=C.UTF-8 NORVIKA_LATE=1
"${as_owner[@]}" env PUPPETEER_SKIP_DOWNLOAD=1 env'
expected=$(printf '%s\n' "$(cut -d '|' -f 2 <<<"$cases")" LC_ALL=C.UTF-8 NORVIKA_LATE=1 \
  PUPPETEER_SKIP_DOWNLOAD=1 | sed '/^$/d' | sort)
check "the owner's command's environment" "$expected" \
  "$(env -i "${given[@]}" bash "$co/scripts/env.sh" | sort)"

# Signals: Ctrl-C (SIGINT to the terminal's foreground group, the script's) or Ctrl-\, a
# SIGTERM to the script alone, a closed terminal's SIGHUP. The owner's command, in a session
# of its own, ends with the script, and the script ends by the same signal, as callers
# expect (bash never ends by SIGQUIT: the script ends with the command's exit code).
# launch OUT SCRIPT: starts bash SCRIPT as a shell starts a command on a terminal (its own
# process group and session, SIGINT not ignored), its output in OUT; OUT.pid is its process
# id, and OUT.end says how it ended: "exit N" or "signal N".
launch() {
  OUT=$1 perl -MPOSIX -e '
    defined(my $pid = fork) or die "fork: $!";
    if (!$pid) { $SIG{INT} = $SIG{QUIT} = "DEFAULT"; POSIX::setsid(); exec "bash", @ARGV; exit 127 }
    open my $f, ">", "$ENV{OUT}.pid" or die; print $f "$pid\n"; close $f;
    waitpid $pid, 0;
    open $f, ">", "$ENV{OUT}.end" or die;
    print $f ($? & 127 ? "signal " . ($? & 127) : "exit " . ($? >> 8)), "\n"' "$2" >"$1" 2>&1 &
}
# interrupt WHAT SCRIPT SAID SIGNAL TO ENDS: launches SCRIPT; once the owner's command has
# said "PID SESSION" in the file SAID, sends SIGNAL to the script's group or to the script
# alone and checks where the command ran, that the script ended as ENDS says and that the
# command ended too. The script's output is left in $tmp/out.
interrupt() {
  local what=$1 said=$3 signal=$4 to=$5 ends=$6 launcher pid owner="" owner_sid="" state
  launch "$tmp/out" "$2"
  launcher=$!
  for _ in $(seq 200); do [ -s "$said" ] && [ -s "$tmp/out.pid" ] && break; sleep 0.05; done
  pid=$(cat "$tmp/out.pid" 2>/dev/null)
  read -r owner owner_sid _ <"$said"
  if [ -z "$pid" ] || [ -z "$owner_sid" ]; then
    check "$what: the owner's command started" "yes" "no: $(cat "$tmp/out")"
    kill -KILL "$launcher" 2>/dev/null
    return
  fi
  check "$what: the owner's command in a session of its own" yes \
    "$([ "$owner_sid" != "$pid" ] && echo yes || echo "no: in $owner_sid, the script's")"
  if [ "$to" = group ]; then kill -s "$signal" -- -"$pid"; else kill -s "$signal" "$pid"; fi
  wait "$launcher"
  check "$what: how the script ended" "$ends" "$(cat "$tmp/out.end")"
  # (Once its parent has ended, what is left of an ended command may wait for init.)
  state=$(cut -d ' ' -f 3 "/proc/$owner/stat" 2>/dev/null)
  if [ -n "$state" ] && [ "$state" != Z ]; then
    check "$what: the owner's command ended" yes "no, $(cat /proc/"$owner"/comm) runs on"
    kill -KILL "$owner"
  fi
}

# The owner's command says its process id and session on its output, then waits.
printf '%s\n' 'echo "$$ $(cut -d " " -f 6 /proc/$$/stat)"' 'exec sleep 300' >"$co/waits.sh"
checkout_script run '"${as_owner[@]}" sh waits.sh'
checkout_script again 'again_as_owner; sh waits.sh'
checkout_script exec 'exec_as_writer sh waits.sh'
while IFS='|' read -r how signal to ends; do
  rm -f "$tmp/out"*
  interrupt "$how, SIG$signal to the $to" "$co/scripts/$how.sh" "$tmp/out" "$signal" "$to" "$ends"
done <<'CASES'
run|INT|group|signal 2
run|TERM|script|signal 15
run|HUP|group|signal 1
run|QUIT|group|exit 131
again|INT|group|signal 2
again|TERM|script|signal 15
exec|INT|group|signal 2
exec|HUP|script|signal 1
CASES

# The same for a test runner scripts/test.sh starts as the owner, while the stage's output
# is copied to its log; the summary of the stages before is still said. The set-up and the
# build are played; ctest runs a test that says where it runs (in a file), then waits.
if command -v ctest >/dev/null; then
  cp "$here/../../scripts/test.sh" "$co/scripts/"
  printf '%s\n' '#!/bin/sh' 'exit 0' >"$co/scripts/setup.sh"
  cp "$co/scripts/setup.sh" "$co/scripts/build.sh"
  chmod 755 "$co/scripts/test.sh" "$co/scripts/setup.sh" "$co/scripts/build.sh"
  mkdir -p "$co/build"
  echo "add_test(waits /bin/sh $co/test-waits.sh)" >"$co/build/CTestTestfile.cmake"
  printf '%s\n' "echo \"\$\$ \$(cut -d ' ' -f 6 /proc/\$\$/stat)\" >$tmp/said" 'exec sleep 300' \
    >"$co/test-waits.sh"
  chown -R nobody "$co/build"
  while IFS='|' read -r signal to ends; do
    what="test.sh, SIG$signal to the $to"
    rm -f "$tmp/out"*
    : >"$tmp/said"
    chmod 666 "$tmp/said"
    interrupt "$what" "$co/scripts/test.sh" "$tmp/said" "$signal" "$to" "$ends"
    check "$what: the summary of the stages before" "==
set-up
build" "$(sed -n '/^== summary$/,$p' "$tmp/out" | sed 's/ .*//')"
  done <<'CASES'
INT|group|signal 2
TERM|script|signal 15
HUP|group|signal 1
CASES
fi

checks_end "owner"
