#!/usr/bin/env bash
# Click-to-screen latency of the amount screen after OK, on a register of
# 100,000 lines, the card being the last one (a whole pass): median of 20.
#   bash bench/valor_100k.sh [build-dir]
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
source "$src/bench/x_privado.sh"
iniciar_x_privado valor
cp -r "$src/img" "$work/img"
printf 'Leitor\r\n0\r\nCOM1\r\nVelocidade\r\n9600\r\nPercentagem\r\n5\r\n' >"$work/data_config.dat"
{
  printf 'Estado#Cartao#Saldo#Nome#\r\n'
  for n in $(seq 1 100000); do printf '1#%d#%d.50#CLIENTE NUMERO %d#\r\n' "$n" $((n % 1000)) "$n"; done
} >"$work/data_cliente.dat"
: >"$work/COM1"
(cd "$work" && exec "$build/tolvenar" </dev/null >/dev/null 2>&1) & pids+=($!)
win=$(esperar_janela || true)
[ -n "$win" ] || { echo "no window" >&2; exit 1; }
sleep 2
"$build/medir_ecra" valor "$win" 100000 20
