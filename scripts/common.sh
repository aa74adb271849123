# What the scripts share, sourced from the checkout's top folder:
#   . scripts/common.sh NAME
# NAME is the word the script's messages begin with ("build: ...").
#
# Who writes in the checkout. Run as root in a checkout that is an ordinary user's (sudo
# scripts/test.sh in one's own clone), a script does what needs root (installing Debian's
# packages) as root and everything that writes in the checkout (npm, the builds, the tests,
# the Wine prefix, the program) as the checkout's owner, so that no file of root's is left
# there to break the owner's next run. The checkout's owner counts, not whoever called
# sudo: under sudo they are normally the same person, and it is the owner who builds there
# next. As root in root's own checkout, or as anyone else, commands run as they are.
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
  cmd=${cmd#'"${as_owner[@]}" '}
  cmd=$(printf '%s' "$cmd" | tr -s ' \t\n' ' ')
  [ ${#cmd} -le 120 ] || cmd="${cmd:0:117}..."
  echo "$script_name: \`$cmd\` failed with exit code $rc (${BASH_SOURCE[1]#"$PWD"/}, line ${BASH_LINENO[0]}); its own messages, if any, are above" >&2
}
set -E
trap on_failure ERR

# choose_writer UID OWNER_UID: who writes in a checkout of OWNER_UID's when the script runs
# as UID. Sets writer and writer_uid, and as_owner: the words that run a command as the
# checkout's owner (HOME theirs; DISPLAY, XAUTHORITY and the rest kept), or none when
# commands run as they are. An owner without an account here (a checkout mounted into a
# container, say) cannot be taken on: commands then run as root, as they always did.
choose_writer() {
  local me=$1 owner=$2 entry name gid home
  as_owner=()
  writer_uid=$me
  writer=$(id -nu "$me" 2>/dev/null) || writer=$me
  [ "$me" -eq 0 ] && [ "$owner" -ne 0 ] || return 0
  entry=$(getent passwd "$owner") || return 0
  IFS=: read -r name _ _ gid _ home _ <<<"$entry"
  as_owner=(setpriv --reuid="$owner" --regid="$gid" --init-groups env)
  # root's runtime folder is no use to the owner; theirs is, if they have a session.
  if [ -d "/run/user/$owner" ]; then
    as_owner+=(XDG_RUNTIME_DIR="/run/user/$owner")
  else
    as_owner+=(-u XDG_RUNTIME_DIR)
  fi
  as_owner+=(HOME="$home" USER="$name" LOGNAME="$name")
  writer_uid=$owner
  writer=$name
}
choose_writer "$(id -u)" "$(stat -c %u .)"

# again_as_owner ARGUMENT...: for a script that does nothing but write in the checkout, runs
# it anew as the checkout's owner when that is needed (and never returns then).
again_as_owner() {
  [ ${#as_owner[@]} -eq 0 ] || exec "${as_owner[@]}" bash "$PWD/scripts/${0##*/}" "$@"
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
      "give it back with \`$chown -R $writer: $PWD/$dir\` or remove it"
  done
}
