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
for f in "$prog" "$build/medir_ecra" "$build/ref_waitkey"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 2; }
done

source "$src/bench/x_privado.sh"
iniciar_x_privado bench

cp -r "$src/img" "$work/img"
printf 'Leitor de cartoes\r\n0\r\nCOM1\r\nVelocidade\r\n9600\r\nPercentagem\r\n5\r\n' >"$work/data_config.dat"
{
  printf 'Estado#Cartao#Saldo#Nome#\r\n'
  for n in $(seq 1 200); do printf '1#%d#%d.50#CLIENTE %d#\r\n' "$n" "$n" "$n"; done
} >"$work/data_cliente.dat"
: >"$work/COM1"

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
click() {  # picture coordinates in the full-screen main window (4:3 fills 1024x768)
  xdotool mousemove $(($1 * 1024 / 640)) $(($2 * 768 / 480)) click 1
  sleep 0.4
}
report() {
  local c
  c=$(cpu $tp)
  echo "$1: $c % (x$(echo "scale=2; $c / $ref" | bc) da referencia)"
}
report "teclado (numero do cartao)"
click 510 268; report "menu"
click 420 250; sleep 0.5
click 280 240; click 200 300; click 352 370; sleep 1; report "valor (cartao 57)"
click 352 370; sleep 0.5
click 352 300; click 352 300; click 352 300; click 352 370; sleep 1; report "criar (cartao novo 999)"
click 510 268; sleep 0.5
click 509 155; sleep 1
kwin=$(xdotool search --name "^Teclado Virtual$" | head -1 || true)
[ -n "$kwin" ] || { import -window root "$src/build-lead/falha.png" 2>/dev/null; echo "no keyboard window" >&2; exit 1; }
report "teclado virtual"
eval "$(xdotool getwindowgeometry --shell "$kwin")"
xdotool mousemove $((X + 29)) $((Y + 205)) click 1; sleep 1   # confirm key
report "resultado da procura"

# Back to the keypad for the latency figure.
xdotool mousemove $((540 * 1024 / 640)) $((342 * 768 / 480)) click 1; sleep 1
win=$(xdotool search --name '^Tolvenar$' | head -1)
"$build/medir_ecra" latencia "$win" 50
kill $tp 2>/dev/null || true
wait $tp 2>/dev/null || true
"$build/medir_ecra" arranque "$prog" "$work" 10
