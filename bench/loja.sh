#!/usr/bin/env bash
# The figures of a shop's install:
#   - the package's size and its dependency list (scripts/pacote.sh into
#     build-pacote/);
#   - from `dpkg -i` to the first screen: the package installed, a shop
#     folder made with the installed tolvenar_loja, and the installed
#     /usr/bin/tolvenar started in it under a private Xvfb until the keypad
#     is on show; beside the start-up alone of the same installed binary
#     (median of 3), measured in the same run. Needs root (or sudo); the
#     package is purged at the end;
#   - copiar on a 1,000,000-line register with a 1,000,000-line journal,
#     and a terminal's wait on it (bench/copia_bench.cpp, needs the
#     copia_bench and tolvenar_loja targets in build/).
#
#   bash bench/loja.sh [build-dir] [lines]    (default build/, 1000000)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
linhas=${2:-1000000}
for f in "$build/medir_ecra" "$build/copia_bench" "$build/tolvenar_loja"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build --target medir_ecra copia_bench tolvenar_loja)" >&2; exit 2; }
done
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

echo "== the package =="
deb=$(bash "$src/scripts/pacote.sh" "$src/build-pacote" | tail -n 1)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes; installed size $(dpkg-deb -f "$deb" Installed-Size) KiB"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"

echo "== from dpkg -i to the first screen =="
exec {trava}>"${TMPDIR:-/tmp}/tolvenar-pacote-teste.lock"
flock "$trava"
source "$src/bench/x_privado.sh"
iniciar_x_privado loja
trap 'cleanup; "${as_root[@]}" dpkg --purge tolvenar >/dev/null 2>&1 || true' EXIT
"${as_root[@]}" dpkg --purge tolvenar >/dev/null 2>&1 || true
t0=$(date +%s%N)
"${as_root[@]}" dpkg -i "$deb" >/dev/null
t1=$(date +%s%N)
XDG_CONFIG_HOME=$work/cfg /usr/bin/tolvenar_loja criar "$work/loja" >/dev/null
: >"$work/loja/COM1"
t2=$(date +%s%N)
primeiro=$("$build/medir_ecra" arranque /usr/bin/tolvenar "$work/loja" 1 | grep -o '[0-9.]* ms' | head -n 1)
depois=$("$build/medir_ecra" arranque /usr/bin/tolvenar "$work/loja" 3 | grep -o '[0-9.]* ms' | head -n 1)
awk -v i="$(((t1 - t0) / 1000000))" -v c="$(((t2 - t1) / 1000000))" -v p="${primeiro% ms}" -v r="${depois% ms}" 'BEGIN {
  printf "dpkg -i %d ms + tolvenar_loja criar %d ms + first start to the keypad %.0f ms = %.0f ms\n", i, c, p, i + c + p
  printf "reference: start-up alone of the installed binary (median of 3) %.0f ms; ratio %.2f\n", r, (i + c + p) / r
}'

echo "== copiar on $linhas lines =="
"$build/copia_bench" "$build/tolvenar_loja" "$linhas"
