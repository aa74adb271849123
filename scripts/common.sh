# What the scripts share, sourced from the checkout's top folder:
#   . scripts/common.sh NAME
# NAME is the word the script's messages begin with ("build: ...").
#
# Who writes in the checkout. Run as root in a checkout that is an ordinary user's (sudo
# scripts/test.sh in one's own clone), a script does what needs root (installing Debian's
# packages, reading an archive behind root's login) as root and everything that writes in
# the checkout (npm, the builds, the tests, the Wine prefix, the program) as the checkout's
# owner, so that no file of root's is left there to break the owner's next run. The
# checkout's owner counts, not whoever called sudo: under sudo they are normally the same
# person, and it is the owner who builds there next. As root in root's own checkout, or as
# anyone else, commands run as they are.
#
# What runs as the owner runs what the checkout holds (npm's install scripts, the tests),
# so it gets nothing of root's: no terminal of root's (a session of its own: a command
# that could open root's terminal could push a line into it, for root's shell to run) and
# no environment of root's (see run_as_owner).
#
# A last line for every failure: a script ends a failure it knows with its own message
# (`stop`), anything else under `set -e` with the command that failed and its exit code.

script_name=$1
script_said=""

# stop MESSAGE...: the script's last word on a failure it recognised.
stop() {
  script_said=1
  echo "$script_name: $*" >&2
  exit 1
}

# The ERR trap: names the command that failed, once. A failure in a subshell is said by the
# command that started it, in the script's own shell; the other scripts end their failures
# with their own line.
on_failure() {
  local rc=$? cmd=$BASH_COMMAND
  [ "$BASHPID" = "$$" ] && [ -z "$script_said" ] || return 0
  case $cmd in scripts/*.sh*) return 0 ;; esac
  script_said=1
  # A command run as the checkout's owner ends in run_as_owner's own return: it is named by
  # the words it was given.
  [ "$cmd" != 'return "$owner_rc"' ] || cmd=$owner_words
  cmd=${cmd#'"${as_owner[@]}" '}
  cmd=$(printf '%s' "$cmd" | tr -s ' \t\n' ' ')
  [ ${#cmd} -le 120 ] || cmd="${cmd:0:117}..."
  echo "$script_name: \`$cmd\` failed with exit code $rc (${BASH_SOURCE[1]#"$PWD"/}, line ${BASH_LINENO[0]}); its own messages, if any, are above" >&2
}
set -E
trap on_failure ERR

# choose_writer UID OWNER_UID: who writes in a checkout of OWNER_UID's when the script runs
# as UID. Sets writer and writer_uid, and as_owner: the words that run a command as the
# checkout's owner (run_as_owner with the owner's user id, group id, name and home), or
# none when commands run as they are. An owner without an account here (a checkout mounted
# into a container, say) cannot be taken on: commands then run as root, as they always did.
choose_writer() {
  local me=$1 owner=$2 entry name gid home
  as_owner=()
  writer_uid=$me
  writer=$(id -nu "$me" 2>/dev/null) || writer=$me
  [ "$me" -eq 0 ] && [ "$owner" -ne 0 ] || return 0
  entry=$(getent passwd "$owner") || return 0
  IFS=: read -r name _ _ gid _ home _ <<<"$entry"
  as_owner=(run_as_owner "$owner" "$gid" "$name" "$home")
  writer_uid=$owner
  writer=$name
}
choose_writer "$(id -u)" "$(stat -c %u .)"

# run_as_owner UID GID NAME HOME COMMAND...: runs COMMAND as that user and answers with its
# exit code.
#
# It runs in a session of its own, so root's terminal is not its controlling terminal: it
# can neither open /dev/tty nor push input into the terminal. Its environment is that of
# the user's own login (HOME, USER, LOGNAME, a plain PATH, their runtime folder if they
# have a session) with, of the caller's, only what the run needs: the display, the locale,
# the terminal's type, CI, the proxies and the scripts' own NORVIKA_* settings, as they are
# when it starts. Anything else of root's (TMPDIR, XDG_CACHE_HOME, SUDO_*, root's PATH)
# names root's folders or root's tools, where the owner cannot go. A setting a command
# needs is given after the words: "${as_owner[@]}" env NAME=VALUE COMMAND.
#
# Another session gets no signal from the terminal: the command runs in the background
# (where bash ignores SIGINT and SIGQUIT, so they are given back their default), and
# Ctrl-C (or Ctrl-\), a SIGTERM or a closed terminal's SIGHUP to this script is passed on
# to the command's whole process group; once the command has ended, the script ends by the
# same signal, as it would have with the command in the foreground.
run_as_owner() {
  local uid=$1 gid=$2 name=$3 home=$4 var kept traps
  shift 4
  owner_words="$*"
  kept=(HOME="$home" USER="$name" LOGNAME="$name" PATH=/usr/local/bin:/usr/bin:/bin)
  # root's runtime folder is no use to the owner; theirs is, if they have a session.
  [ ! -d "/run/user/$uid" ] || kept+=(XDG_RUNTIME_DIR="/run/user/$uid")
  for var in $(compgen -e); do
    case $var in
      DISPLAY | XAUTHORITY | WAYLAND_DISPLAY | LANG | LANGUAGE | LC_* | TERM | CI | NORVIKA_* | \
        http_proxy | https_proxy | ftp_proxy | no_proxy | all_proxy | \
        HTTP_PROXY | HTTPS_PROXY | FTP_PROXY | NO_PROXY | ALL_PROXY) kept+=("$var=${!var}") ;;
    esac
  done
  traps=$(trap -p INT QUIT TERM HUP)
  owner_signal=""
  trap 'owner_pass INT' INT
  trap 'owner_pass QUIT' QUIT
  trap 'owner_pass TERM' TERM
  trap 'owner_pass HUP' HUP
  setsid setpriv --reuid="$uid" --regid="$gid" --init-groups \
    env -i --default-signal=INT,QUIT "${kept[@]}" "$@" &
  owner_pid=$!
  while :; do
    owner_rc=0 owner_passed=""
    wait "$owner_pid" || owner_rc=$?
    # A signal passed on ends the wait before the command has ended.
    [ -n "$owner_passed" ] && kill -0 "$owner_pid" 2>/dev/null || break
  done
  trap - INT QUIT TERM HUP
  eval "$traps"
  if [ -n "$owner_signal" ]; then
    trap - "$owner_signal"
    kill -s "$owner_signal" "$BASHPID"
  fi
  return "$owner_rc"
}

# owner_pass SIGNAL: the trap of run_as_owner.
owner_pass() {
  owner_signal=$1 owner_passed=1
  kill -s "$1" -- -"$owner_pid" 2>/dev/null || true
}

# exec_as_writer COMMAND...: the script's last command, run as the one who writes in the
# checkout; the script ends with its exit code. As the owner it is not exec'd: a command in
# another session, in the script's place, would get no signal from the terminal.
exec_as_writer() {
  [ ${#as_owner[@]} -gt 0 ] || exec "$@"
  local rc=0
  "${as_owner[@]}" "$@" || rc=$?
  exit "$rc"
}

# again_as_owner ARGUMENT...: for a script that does nothing but write in the checkout, runs
# it anew as the checkout's owner when that is needed (and never returns then).
again_as_owner() {
  [ ${#as_owner[@]} -eq 0 ] || exec_as_writer bash "$PWD/scripts/${0##*/}" "$@"
}

# check_owned DIR...: stops when DIR or anything in it belongs to someone other than the
# writer. An earlier run as another user (root, mostly) leaves such files; the build would
# stop on them with a bare "Permission denied", Wine with "not owned by you".
check_owned() {
  local dir file owner what chown="sudo chown"
  [ "$writer_uid" -ne 0 ] || chown=chown
  for dir; do
    [ -e "$dir" ] || continue
    file=$(find "$dir" ! -user "$writer_uid" -print -quit 2>/dev/null) || true
    [ -n "$file" ] || continue
    owner=$(stat -c %U "$file")
    [ "$owner" != UNKNOWN ] || owner="user $(stat -c %u "$file")"
    if [ "$file" = "$dir" ]; then what="$dir/ is $owner's"; else what="$dir/ holds files of $owner's ($file)"; fi
    stop "$what, not $writer's, who is to write in it (left by an earlier run as $owner?):" \
      "give it back with \`$chown -R $(shell_word "$writer:") $(shell_word "$PWD/$dir")\` or remove it"
  done
}

# shell_word WORD: WORD as it is to be pasted into a shell, in a command a message suggests:
# as it is when no shell reads anything in it otherwise, else in single quotes (which every
# shell reads alike, whatever the bytes inside).
shell_word() {
  case $1 in
    '' | *[!A-Za-z0-9_@%+=:,./-]*) printf "'%s'" "${1//\'/\'\\\'\'}" ;;
    *) printf '%s' "$1" ;;
  esac
}
