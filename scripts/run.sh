#!/usr/bin/env bash
# Sets up, builds and starts Norvika. Without a display it runs under a virtual one.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh run
scripts/setup.sh
scripts/build.sh
exe=build/src/app/norvika
# The web view's sandbox cannot run as root (Chromium refuses to start): only then is it
# switched off. Run as an ordinary user to keep it. Under sudo in an ordinary user's
# checkout the program runs as that user, sandbox and all.
if [ "$(id -u)" -eq 0 ] && [ ${#as_owner[@]} -eq 0 ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
fi
# Without a UTF-8 locale Qt writes the window's legacy title property as Latin-1 text.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *[Uu][Tt][Ff]-8* | *[Uu][Tt][Ff]8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running under Xvfb (xvfb-run)."
  exec_as_writer xvfb-run -a -s "-screen 0 1400x1000x24" "$exe" "$@"
fi
exec_as_writer "$exe" "$@"
