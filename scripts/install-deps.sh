#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the terminal.
# Idempotent and quiet: apt is only called when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libopencv-dev libx11-dev libxtst-dev
  libopencv-contrib-dev fonts-dejavu-core
  libgtest-dev libgmock-dev googletest libbenchmark-dev clang clang-format
  xvfb xauth openbox xdotool x11-utils imagemagick
  python3 procps bc
  postgresql libpq-dev
  libssl-dev dpkg-dev lintian
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
    exit 1
  fi
fi
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
