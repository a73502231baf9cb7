#!/usr/bin/env bash
# Start-up of the real terminal beside the least a HighGUI program can do to
# show the keypad (bench/ref_arranque.cpp: one full-screen window, the keypad
# picture read and shown), both started alternately under a private Xvfb with
# openbox, from process start to the keypad's OK key on screen. Prints both
# medians and their ratio.
#
#   bash bench/arranque.sh [build-dir] [runs]     (default: build/, 7 runs each)
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
runs=${2:-7}
for f in "$build/tolvenar" "$build/medir_ecra" "$build/ref_arranque"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 2; }
done
source "$src/bench/x_privado.sh"
iniciar_x_privado arranque
bench_workdir "$src"
"$build/medir_ecra" arranque_comparado "$build/tolvenar" "$build/ref_arranque" "$work" "$runs"
