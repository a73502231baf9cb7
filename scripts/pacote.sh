#!/usr/bin/env bash
# Builds the Release binaries the package ships (tolvenar, tolvenar_base,
# tolvenar_loja; no tests, no benchmarks) into build-pacote/ (or the folder
# given as $1) and makes the Debian package tolvenar_<version>_amd64.deb
# there with CPack (packaging/pacote.cmake). The package's path is the last
# line printed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${1:-$root/build-pacote}

bash scripts/install-deps.sh

# Installing builds only what the package holds, not every target.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVENAR_TESTS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build" --target tolvenar tolvenar_base tolvenar_loja pacote_ficheiros

rm -f "$build"/tolvenar_*.deb
if ! (cd "$build" && cpack -G DEB >"$build/cpack.log" 2>&1); then
  cat "$build/cpack.log" >&2
  echo "pacote: cpack failed" >&2
  exit 1
fi
shopt -s nullglob
debs=("$build"/tolvenar_*_amd64.deb)
if [ ${#debs[@]} -ne 1 ]; then
  cat "$build/cpack.log" >&2
  echo "pacote: expected one tolvenar_*_amd64.deb in $build" >&2
  exit 1
fi
echo "${debs[0]}"
