#!/usr/bin/env bash
# Click-to-screen latency of the amount screen after OK, on a register of
# 100,000 lines, the card being the last one (a whole pass): median of 20.
#   bash bench/valor_100k.sh [build-dir]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
work=$(mktemp -d /tmp/tolvenar-valor-XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT
disp=80
while [ -e /tmp/.X11-unix/X$disp ] || [ -e /tmp/.X$disp-lock ]; do disp=$((disp + 1)); done
export DISPLAY=:$disp
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 & pids+=($!)
sleep 1
cp -r "$src/img" "$work/img"
printf 'Leitor\r\n0\r\nCOM1\r\nVelocidade\r\n9600\r\nPercentagem\r\n5\r\n' >"$work/data_config.dat"
{
  printf 'Estado#Cartao#Saldo#Nome#\r\n'
  for n in $(seq 1 100000); do printf '1#%d#%d.50#CLIENTE NUMERO %d#\r\n' "$n" $((n % 1000)) "$n"; done
} >"$work/data_cliente.dat"
: >"$work/COM1"
(cd "$work" && exec "$build/tolvenar" </dev/null >/dev/null 2>&1) & pids+=($!)
win=""
for _ in $(seq 300); do win=$(xdotool search --name '^Tolvenar$' 2>/dev/null | head -1) && [ -n "$win" ] && break; sleep 0.1; done
[ -n "$win" ] || { echo "no window" >&2; exit 1; }
sleep 2
"$build/medir_ecra" valor "$win" 100000 20
