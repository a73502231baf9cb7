#!/usr/bin/env bash
# Screen figures of the real terminal under Xvfb with a window manager:
# idle CPU of every waiting screen beside a process that only calls
# waitKey(0), click-to-screen latency on the keypad, and start-up time.
#
#   bash bench/ecra.sh [build-dir] [seconds-per-screen]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
secs=${2:-20}
prog=$build/tolvenar
for f in "$prog" "$build/medir_ecra" "$build/ref_waitkey" "$build/print_tables"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 2; }
done

# Where the buttons are: the terminal's own tables (tools/print_tables.cpp).
tables=$("$build/print_tables")
if grep -v -q -E '^(#.*|[A-Z][A-Z0-9_]*=([0-9]+|"[0-9]+( [0-9]+)*"))$' <<<"$tables"; then
  echo "unexpected output from $build/print_tables" >&2
  exit 2
fi
eval "$tables"

source "$src/bench/x_privado.sh"
iniciar_x_privado bench

bench_workdir "$src"

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# CPU of a process over $secs seconds, in per cent of one core.
cpu() {
  local a b
  a=$(ticks "$1"); sleep "$secs"; b=$(ticks "$1")
  echo "scale=1; ($b - $a) * 100 / ($hz * $secs)" | bc
}
xticks() { ticks "$xpid"; }

"$build/ref_waitkey" & rp=$!; pids+=($rp)
sleep 2
ref=$(cpu $rp)
kill $rp; wait $rp 2>/dev/null || true
echo "referencia waitKey(0): $ref %"

(cd "$work" && exec "$prog" </dev/null >"$work/saida.txt" 2>&1) & tp=$!; pids+=($tp)
win=$(esperar_janela || true)
[ -n "$win" ] || { echo "no window; the terminal said:" >&2; cat "$work/saida.txt" >&2; exit 1; }
sleep 2
# Clicks the middle of the table entry $1 (such as TECLADO_OK) in the window
# titled $2 (default the main window) showing a $3x$4 picture (default the
# screen pictures' size), mapped through the window's real position and size
# as HighGUI shows a picture: scaled to fit and centred.
click() {
  local x=${1}_X y=${1}_Y w sx sy WINDOW X Y WIDTH HEIGHT SCREEN
  w=$(xdotool search --onlyvisible --name "^${2:-Tolvenar}\$" | tail -n 1)
  eval "$(xdotool getwindowgeometry --shell "$w")"
  read -r sx sy < <(awk -v X="$X" -v Y="$Y" -v W="$WIDTH" -v H="$HEIGHT" -v px="${!x}" -v py="${!y}" \
    -v pw="${3:-$ECRA_LARGURA}" -v ph="${4:-$ECRA_ALTURA}" 'BEGIN {
      s = W / pw; if (H / ph < s) s = H / ph
      printf "%d %d\n", int(X + (W - pw * s) / 2 + (px + 0.5) * s), int(Y + (H - ph * s) / 2 + (py + 0.5) * s)
    }')
  xdotool mousemove "$sx" "$sy" click 1
  sleep 0.4
}
report() {
  local c
  c=$(cpu $tp)
  echo "$1: $c % (x$(echo "scale=2; $c / $ref" | bc) da referencia)"
}
report "teclado (numero do cartao)"
click TECLADO_VOLTAR; report "menu"
click MENU_TECLADO; sleep 0.5
click TECLADO_5; click TECLADO_7; click TECLADO_OK; sleep 1; report "valor (cartao 57)"
click VALOR_CANCELAR; sleep 0.5
click TECLADO_9; click TECLADO_9; click TECLADO_9; click TECLADO_OK; sleep 1; report "criar (cartao novo 999)"
click CRIAR_VOLTAR; sleep 0.5
click TECLADO_PROCURAR; sleep 1
kwin=$(xdotool search --name "^Teclado Virtual$" | head -1 || true)
[ -n "$kwin" ] || { import -window root "$src/build-lead/falha.png" 2>/dev/null; echo "no keyboard window" >&2; exit 1; }
report "teclado virtual"
click QWERTY_CONFIRMAR "Teclado Virtual" "$QWERTY_LARGURA" "$QWERTY_ALTURA"; sleep 0.6
report "resultado da procura"

# Back to the keypad for the latency figure.
click PROCURA_FECHAR "Resultado da procura"; sleep 0.6
win=$(xdotool search --name '^Tolvenar$' | head -1)
"$build/medir_ecra" latencia "$win" 50
kill $tp 2>/dev/null || true
wait $tp 2>/dev/null || true
"$build/medir_ecra" arranque_comparado "$prog" "$build/ref_arranque" "$work" 7
