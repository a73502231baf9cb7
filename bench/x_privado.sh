# shellcheck shell=bash
# Shared by the screen benchmarks: a temporary working directory and a
# private X server (Xvfb 1024x768 with openbox), both ended on exit.
#
#   source "$(dirname "$0")/x_privado.sh"
#   iniciar_x_privado PREFIX     # sets work, xpid, DISPLAY; pids collects processes
#   bench_workdir SRC            # the terminal's files in $work
#   win=$(esperar_janela)        # id of the window "Tolvenar", or fails

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }

iniciar_x_privado() {
  work=$(mktemp -d "/tmp/tolvenar-$1-XXXXXX")
  trap cleanup EXIT
  local disp=90
  while [ -e /tmp/.X11-unix/X$disp ] || [ -e /tmp/.X$disp-lock ]; do disp=$((disp + 1)); done
  export DISPLAY=:$disp
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  pids+=("$xpid")
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}

# Fills $work with a shop's files: the pictures of the project in $1, a
# configuration (no card reader, COM1 at 9600, 5 per cent), a register of
# 200 cards and an empty plain file COM1 as the printer.
bench_workdir() {
  cp -r "$1/img" "$work/img"
  printf 'Leitor de cartoes\r\n0\r\nCOM1\r\nVelocidade\r\n9600\r\nPercentagem\r\n5\r\n' >"$work/data_config.dat"
  {
    printf 'Estado#Cartao#Saldo#Nome#\r\n'
    for n in $(seq 1 200); do printf '1#%d#%d.50#CLIENTE %d#\r\n' "$n" "$n" "$n"; done
  } >"$work/data_cliente.dat"
  : >"$work/COM1"
}

# Waits up to 30 s for the terminal's main window; prints its id.
esperar_janela() {
  local win=""
  for _ in $(seq 300); do
    win=$(xdotool search --name '^Tolvenar$' 2>/dev/null | head -1) && [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] && echo "$win"
}
