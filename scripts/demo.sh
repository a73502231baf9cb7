#!/usr/bin/env bash
# Builds the terminal (Release) and runs it in the demonstration working
# directory demo/. Without a display it starts a private X server (Xvfb with
# the openbox window manager), saves a screenshot of the first screen and
# keeps the terminal running until you press Ctrl-C.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVENAR_TESTS=OFF >/dev/null
cmake --build build

demo=$root/demo
if [ ! -d "$demo" ]; then
  echo "demo: creating the working directory $demo"
  mkdir -p "$demo"
  # Configuration: card reader off, printer on COM1 at 9600, 5 % credit.
  printf '%s\n' "Leitor de cartoes (1 sim, 0 nao)" 0 COM1 \
    "Velocidade da porta" 9600 "Percentagem de credito" 5 >"$demo/data_config.dat"
  # Customer register: status#card#balance#name#, CR LF line ends. The first
  # line is a heading (the list export passes over it); status 0 is an
  # annulled card.
  printf '%s\r\n' "Estado#Cartao#Saldo#Nome#" \
    "1#57#12.50#ANA SOUSA#" \
    "1#1001#25.00#BRUNO COSTA#" \
    "1#1002#3.75#CARLA MENDES#" \
    "1#2040#112.40#DUARTE PINTO#" \
    "0#1003#8.00#EDUARDO REIS#" \
    "1#3310#0.00#FILIPA MOTA#" >"$demo/data_cliente.dat"
  # A plain file named COM1 wins over the serial device: receipts collect in it.
  : >"$demo/COM1"
fi
if ! compgen -G "$demo/img/*.dll" >/dev/null; then
  mkdir -p "$demo/img"
  if compgen -G "$root/img/*.dll" >/dev/null; then
    cp "$root"/img/*.dll "$demo/img/"
  else
    ./build/make_pictures "$demo/img"
  fi
fi
if [ -f "$demo/COM1" ] && [ ! -L "$demo/COM1" ]; then
  echo "demo: the printer port COM1 is the plain file $demo/COM1; receipts collect there"
fi

pids=()
tmp=
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "$tmp" ] || rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if [ -n "${DISPLAY:-}" ]; then
  echo "demo: starting the terminal on display $DISPLAY (its exit button ends it)"
  status=0
  (cd "$demo" && exec "$root/build/tolvenar") || status=$?
  echo "demo: the terminal ended with status $status (1 is its normal end)"
  [ "$status" -eq 1 ] && exit 0
  exit "$status"
fi

# No display: a private one.
source "$root/tests/e2e/lib.sh"
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tolvenar-demo.XXXXXX")
E2E_TMP=$tmp
E2E_PIDS=()
e2e_start_x "$E2E_TMP"
pids+=("$E2E_WM_PID" "$E2E_XVFB_PID")
echo "demo: no DISPLAY set; started a private X server $DISPLAY (Xvfb 1024x768 with openbox)"

(cd "$demo" && exec "$root/build/tolvenar") <&0 &
app=$!
APP_PID=$app
pids=("$app" "${pids[@]}")

shot=$demo/primeiro-ecra.png
if [ -n "$(e2e_wait_window "$E2E_MAIN" 60)" ]; then
  e2e_wait_fullscreen "$E2E_MAIN" 30 || true
  sleep 3
  import -window root "png:$shot"
  echo "demo: screenshot of the first screen: $shot"
else
  echo "demo: the terminal's window did not appear (see the console above)" >&2
fi
echo "demo: the terminal is running on $DISPLAY; press Ctrl-C to end it and the X server"
status=0
wait "$app" || status=$?
pids=("${pids[@]:1}")
echo "demo: the terminal ended with status $status (1 is its normal end)"
[ "$status" -eq 1 ] && exit 0
exit "$status"
