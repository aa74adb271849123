# What the shell scripts' tests share, sourced by each:
#   check WHAT EXPECTED ACTUAL   counts a failure and shows both sides when they differ
#   checks_end NAME              the closing line, and the exit code: 1 after any failure
failures=0

check() {
  if [ "$2" != "$3" ]; then
    printf 'FAILED: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

checks_end() {
  [ "$failures" -eq 0 ] && echo "$1: all cases as expected"
  exit $((failures > 0))
}
