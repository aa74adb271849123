#!/usr/bin/env bash
# Installs every build and test dependency on a Debian 12 or 13 machine. Safe to run again:
# it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh setup
# The packages are installed as root (through sudo for an ordinary user); the npm packages
# go into the checkout, as its owner.
check_owned ui/node_modules tests/e2e/node_modules

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 nlohmann-json3-dev libbrotli-dev libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-webengine-dev qt6-webchannel-dev
  libqt6webenginecore6-bin libgl-dev
  xvfb xauth trayer xdotool xclip imagemagick fonts-noto-cjk fonts-liberation2 libx11-dev
  binutils-mingw-w64-x86-64 clang-format
  g++-mingw-w64-x86-64 wine64 tcl dpkg-dev python3-apt
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null ||
      stop "${missing[*]} missing, and installing them needs root: run this as root, or install sudo"
    SUDO=sudo
  fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Every package locked for the page and the end-to-end suite supports Node 18 (Debian 12's
# own nodejs); each folder's .npmrc makes npm refuse a package that does not support the
# Node it runs on, so a newer lock cannot slip past an older Node.
NODE_MIN=18
node_major=$(node -p 'process.versions.node.split(".")[0]')
if [ "$node_major" -lt "$NODE_MIN" ]; then
  stop "Node $(node --version) is too old; Norvika's page and tests need Node $NODE_MIN or later (Debian 12's nodejs package is Node 18)."
fi

# The page and the end-to-end suite each have their own lock file.
for dir in ui tests/e2e; do
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    "${as_owner[@]}" env -C "$dir" PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund ||
      stop "npm could not install $dir's locked packages (npm's messages are above)"
  fi
done
