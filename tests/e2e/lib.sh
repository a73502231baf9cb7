# shellcheck shell=bash
# Helpers for the end-to-end tests of the real terminal under a private X
# server (Xvfb with the openbox window manager: without a window manager a
# window cannot go full screen).
#
# Sourcing this file only defines functions. A test script does:
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_init "$@"            # $1 the tolvenar binary, $2 the build directory
#   e2e_start_x              # private display, exported as DISPLAY
#   e2e_case "what it checks" function_name ...
#   e2e_finish               # summary line and exit status
#
# Clicks are given in picture coordinates: e2e_click X Y for the full-screen
# main window, e2e_click_in "Teclado Virtual" X Y W H for the auto-size
# keyboard window (mapped through the window's real position and size on
# the screen).
#
# Every place and colour comes from the terminal's own tables: e2e_init runs
# the build's `print_tables` tool once and sources its assignments (see
# tools/print_tables.cpp), e.g. TECLADO_OK_X/TECLADO_OK_Y (the middle of the OK
# key), TECLADO_NUMERO_RECT="l t r b" (the number field), ECRA_LARGURA,
# COR_LARANJA_R. The colour rules E2E_ORANGE, E2E_DARK, E2E_LIGHT_RED and
# E2E_RED are built on its colours.
#
# Each case runs in a subshell: e2e_fail ends only that case, and the
# processes the case started are ended when it ends. Every wait is bounded.

E2E_LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
E2E_SRC=$(cd "$E2E_LIB_DIR/../.." && pwd)

E2E_MAIN="Tolvenar"

# Seconds allowed for the slow steps (a sanitizer build starting Qt is slow).
E2E_T_START=90
E2E_T_STEP=30

e2e_log() { printf '[e2e %s] %s\n' "$(date +%H:%M:%S)" "$*" >&2; }

# Ends the current case as failed, keeping a screenshot of the whole screen.
e2e_fail() {
  printf 'FAIL: %s\n' "$*" >&2
  if [ -n "${DISPLAY:-}" ] && [ -n "${E2E_TMP:-}" ]; then
    local shot
    shot=$(mktemp "$E2E_TMP/failed-screen.XXXXXX") &&
      timeout 10 import -window root "png:$shot" 2>/dev/null && mv "$shot" "$shot.png" &&
      echo "screen at the failure: $shot.png" >&2
  fi
  exit 1
}

# ---------------------------------------------------------------------------
# Set-up and tear-down

e2e_init() {
  if [ $# -lt 2 ] || [ ! -x "$1" ]; then
    echo "usage: $0 <path-to-tolvenar> <build-dir>" >&2
    exit 2
  fi
  E2E_BIN=$(realpath "$1")
  E2E_BUILD=$(realpath "$2")
  E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/tolvenar-e2e.XXXXXX")
  E2E_PASSED=0
  E2E_FAILED=0
  E2E_PIDS=()
  E2E_AT_END=()
  trap e2e_cleanup EXIT
  trap 'exit 1' INT TERM HUP
  e2e_load_tables
}

# Sources the output of the build's `print_tables` tool (every line a comment or
# NAME=number or NAME="numbers", checked before it is sourced), then sets
# the picture size of the main window (E2E_PIC_W, E2E_PIC_H) and the colour
# rules for e2e_count_pixels. Each rule takes a table colour with the
# margins its anti-aliased edges need on the screen.
# shellcheck disable=SC2034 # the rules are for the test scripts
e2e_load_tables() {
  local tables=$E2E_TMP/tables.sh bad
  if [ ! -x "$E2E_BUILD/print_tables" ]; then
    echo "no $E2E_BUILD/print_tables: build the print_tables target" >&2
    exit 2
  fi
  "$E2E_BUILD/print_tables" >"$tables" || { echo "$E2E_BUILD/print_tables failed" >&2; exit 2; }
  bad=$(grep -v -E '^(#.*|[A-Z][A-Z0-9_]*=([0-9]+|"[0-9]+( [0-9]+)*"))$' "$tables")
  if [ -n "$bad" ]; then
    printf 'e2e: unexpected lines from print_tables:\n%s\n' "$bad" >&2
    exit 2
  fi
  # shellcheck disable=SC1090
  source "$tables"
  E2E_PIC_W=$ECRA_LARGURA
  E2E_PIC_H=$ECRA_ALTURA
  # Typed numbers and amounts, orange BGR (75, 160, 240).
  E2E_ORANGE="r > $((COR_LARANJA_R - 40)) and $((COR_LARANJA_G - 40)) <= g <= $((COR_LARANJA_G + 40))"
  E2E_ORANGE+=" and b < $((COR_LARANJA_B + 45))"
  # Names, typed text and result lines: black on a light panel.
  E2E_DARK="r < $((COR_PRETO_R + 90)) and g < $((COR_PRETO_G + 90)) and b < $((COR_PRETO_B + 90))"
  # The search text, light red BGR (75, 75, 255).
  E2E_LIGHT_RED="r > $((COR_VERMELHO_CLARO_R - 55)) and g < $((COR_VERMELHO_CLARO_G + 55))"
  E2E_LIGHT_RED+=" and b < $((COR_VERMELHO_CLARO_B + 55))"
  # Warnings and stops, red BGR (0, 0, 255).
  E2E_RED="r > $((COR_VERMELHO_R - 55)) and g < $((COR_VERMELHO_G + 60)) and b < $((COR_VERMELHO_B + 60))"
}

# True when the picture point ($2, $3) hits the table rectangle $1
# ("l t r b", the tables' rule: l < x <= r and t < y <= b).
e2e_hits() {
  local l t r b
  read -r l t r b <<<"$1"
  [ "$l" -lt "$2" ] && [ "$2" -le "$r" ] && [ "$t" -lt "$3" ] && [ "$3" -le "$b" ]
}

# True when the rectangle $1 ("l t r b") lies within the rectangle $2.
e2e_inside() {
  local l t r b L T R B
  read -r l t r b <<<"$1"
  read -r L T R B <<<"$2"
  [ "$L" -le "$l" ] && [ "$r" -le "$R" ] && [ "$T" -le "$t" ] && [ "$b" -le "$B" ]
}

# Remembers a process to end when the current case (or the script) ends.
e2e_track() { E2E_PIDS+=("$1"); }

# Runs the command "$@" when the current case (or the script) ends, before
# the tracked processes are ended; the last one given runs first.
e2e_at_end() { E2E_AT_END=("$(printf '%q ' "$@")" "${E2E_AT_END[@]}"); }

# Runs the commands given to e2e_at_end, then ends every tracked process:
# TERM, a short grace, then KILL.
e2e_kill_tracked() {
  local pid cmd
  for cmd in "${E2E_AT_END[@]}"; do eval "$cmd" || true; done
  E2E_AT_END=()
  for pid in "${E2E_PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  local n=0
  for pid in "${E2E_PIDS[@]}"; do
    while kill -0 "$pid" 2>/dev/null && [ $n -lt 30 ]; do
      sleep 0.1
      n=$((n + 1))
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  E2E_PIDS=()
}

e2e_cleanup() {
  e2e_kill_tracked
  if [ "${E2E_FAILED:-0}" -eq 0 ]; then
    rm -rf "$E2E_TMP"
  else
    echo "e2e: files of the failed run kept in $E2E_TMP" >&2
  fi
}

# Runs one case in a subshell: e2e_case "description" function [args...]
e2e_case() {
  local what=$1
  shift
  e2e_log "case: $what"
  if (
    E2E_PIDS=()
    E2E_AT_END=()
    trap e2e_kill_tracked EXIT
    "$@"
  ); then
    E2E_PASSED=$((E2E_PASSED + 1))
    echo "ok - $what"
  else
    E2E_FAILED=$((E2E_FAILED + 1))
    echo "not ok - $what"
  fi
}

e2e_finish() {
  echo "$E2E_PASSED passed, $E2E_FAILED failed"
  [ "$E2E_FAILED" -eq 0 ]
}

# A fresh directory for one case; prints its path.
e2e_case_dir() {
  mktemp -d "$E2E_TMP/case.XXXXXX"
}

# ---------------------------------------------------------------------------
# The private X server

# Waits (bounded) until "$@" succeeds. e2e_wait_until SECONDS cmd args...
e2e_wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

e2e_wm_ready() {
  local said
  said=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) && [[ $said == *'window id'* ]]
}

# Starts Xvfb on a free display (1024x768x24) and openbox on it, waits until
# both answer, and exports DISPLAY. Their logs go to the directory $1
# (default: the run's temporary directory). Sets E2E_XVFB_PID, E2E_WM_PID.
e2e_start_x() {
  local logs=${1:-$E2E_TMP}
  local numfile=$logs/display.num
  : >"$numfile"
  # -displayfd: Xvfb picks a free display and writes its number once it
  # accepts connections.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$numfile" >"$logs/xvfb.log" 2>&1 &
  E2E_XVFB_PID=$!
  e2e_track "$E2E_XVFB_PID"
  if ! e2e_wait_until "$E2E_T_STEP" grep -q '^[0-9][0-9]*$' "$numfile"; then
    cat "$logs/xvfb.log" >&2
    e2e_fail "Xvfb did not start"
  fi
  DISPLAY=":$(head -n1 "$numfile")"
  export DISPLAY
  openbox --sm-disable >"$logs/openbox.log" 2>&1 &
  E2E_WM_PID=$!
  e2e_track "$E2E_WM_PID"
  if ! e2e_wait_until "$E2E_T_STEP" e2e_wm_ready; then
    cat "$logs/openbox.log" >&2
    e2e_fail "openbox did not start on $DISPLAY"
  fi
  e2e_log "X server $DISPLAY with openbox ready"
}

# ---------------------------------------------------------------------------
# The working directory

# Writes a seven-line data_config.dat: dir reader port speed percentage
e2e_write_config() {
  printf 'Leitor de cartoes (1 sim, 0 nao)\n%s\n%s\nVelocidade da porta\n%s\nPercentagem de credito\n%s\n' \
    "$2" "$3" "$4" "$5" >"$1/data_config.dat"
}

# Copies the screen pictures into dir/img: the project's img/*.dll, or, when
# the project holds none, pictures made by the build's make_pictures tool.
e2e_copy_pictures() {
  local img=$1/img
  mkdir -p "$img"
  if compgen -G "$E2E_SRC/img/*.dll" >/dev/null; then
    cp "$E2E_SRC"/img/*.dll "$img"/
  elif [ -x "$E2E_BUILD/make_pictures" ]; then
    "$E2E_BUILD/make_pictures" "$img" >/dev/null || e2e_fail "make_pictures failed"
  else
    e2e_fail "no pictures: neither $E2E_SRC/img/*.dll nor $E2E_BUILD/make_pictures"
  fi
  [ -f "$img/modo.dll" ] || e2e_fail "no img/modo.dll among the pictures"
}

# A ready working directory: pictures, configuration (card reader off, COM1,
# 9600, 5 per cent) and a small register. Prints its path; it runs in a
# command substitution, so call it as: dir=$(e2e_make_workdir) || e2e_fail ...
e2e_make_workdir() {
  local dir
  dir=$(mktemp -d "$E2E_TMP/work.XXXXXX")
  e2e_copy_pictures "$dir"
  e2e_write_config "$dir" 0 COM1 9600 5
  printf 'Estado#Cartao#Saldo#Nome#\r\n1#57#12.50#ANA#\r\n1#120#3.00#RUI#\r\n' >"$dir/data_cliente.dat"
  echo "$dir"
}

# ---------------------------------------------------------------------------
# The terminal process

# Starts the terminal in the working directory $1 in the background.
# $2: "null" (standard input from /dev/null, the default) or "fifo"
# (standard input from a FIFO kept open for e2e_send_line).
# Sets APP_PID, APP_OUT, APP_ERR (its standard output and error, captured)
# and, with a FIFO, APP_IN (a descriptor that writes to its standard input).
e2e_start_app() {
  local dir=$1 mode=${2:-null} in=/dev/null
  local logs
  APP_IN=
  logs=$(mktemp -d "$E2E_TMP/app.XXXXXX")
  APP_OUT=$logs/stdout
  APP_ERR=$logs/stderr
  if [ "$mode" = fifo ]; then
    in=$logs/stdin
    mkfifo "$in"
    # Read-write open does not block, and keeps a writer so the terminal
    # sees no end of input until a line is sent.
    exec {APP_IN}<>"$in"
  fi
  if [ -n "${APP_IN:-}" ]; then
    # The terminal gets the FIFO's read end only, not our writer.
    (cd "$dir" && exec "$E2E_BIN" {APP_IN}>&-) <"$in" >"$APP_OUT" 2>"$APP_ERR" &
  else
    (cd "$dir" && exec "$E2E_BIN") <"$in" >"$APP_OUT" 2>"$APP_ERR" &
  fi
  APP_PID=$!
  e2e_track "$APP_PID"
  e2e_log "started tolvenar (pid $APP_PID) in $dir"
}

# Several terminals at once, each on a display of its own: the steps drive
# the current one, named by DISPLAY, APP_PID, APP_OUT, APP_ERR, WORK,
# CAPTURE and CAPTURE_PID.
E2E_TERMINAL_VARS=(DISPLAY APP_PID APP_OUT APP_ERR WORK CAPTURE CAPTURE_PID)

# Saves the current terminal's variables under the name $1 (a word).
e2e_save_terminal() {
  local v
  for v in "${E2E_TERMINAL_VARS[@]}"; do printf -v "E2E_SAVED_${1}_$v" '%s' "${!v-}"; done
}

# Makes the terminal saved under the name $1 the current one.
e2e_use_terminal() {
  local v saved
  for v in "${E2E_TERMINAL_VARS[@]}"; do
    saved=E2E_SAVED_${1}_$v
    printf -v "$v" '%s' "${!saved}"
  done
  export DISPLAY
}

e2e_send_line() {
  printf '\n' >&"$APP_IN"
}

e2e_running() { kill -0 "$APP_PID" 2>/dev/null; }

# Waits up to $1 seconds for the terminal to end; sets APP_STATUS.
# Returns 1 if it is still running.
e2e_wait_exit() {
  local deadline=$((SECONDS + $1))
  while e2e_running; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
  APP_STATUS=0
  wait "$APP_PID" || APP_STATUS=$?
}

# Fails the case unless the terminal ended with status $1 within $2 seconds.
e2e_expect_exit() {
  e2e_wait_exit "$2" || e2e_fail "tolvenar still running after $2 s"
  if [ "$APP_STATUS" -ne "$1" ]; then
    e2e_show_output
    e2e_fail "exit status $APP_STATUS, expected $1"
  fi
}

e2e_show_output() {
  echo "--- tolvenar stdout:" >&2
  cat -v "$APP_OUT" >&2 || true
  echo "--- tolvenar stderr:" >&2
  cat -v "$APP_ERR" >&2 || true
  echo "---" >&2
}

# Waits up to $2 seconds for the fixed text $1 in the terminal's standard
# output (or in the file $3).
e2e_wait_output() {
  local file=${3:-$APP_OUT}
  e2e_wait_until "$2" grep -q -F -- "$1" "$file"
}

# Fails the case when a sanitizer reported anything.
e2e_expect_no_sanitizer_report() {
  if grep -q -E 'ERROR: (Address|Leak)Sanitizer|runtime error:' "$APP_ERR"; then
    e2e_show_output
    e2e_fail "sanitizer report on standard error"
  fi
}

# ---------------------------------------------------------------------------
# Windows

# The id of the visible window titled exactly $1, or nothing.
e2e_window_id() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1
}

# Waits up to $2 seconds for a visible window titled $1; prints its id.
# Gives up early when the terminal started by e2e_start_app has ended.
e2e_wait_window() {
  local deadline=$((SECONDS + $2)) id
  while :; do
    id=$(timeout 2 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | tail -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    [ -z "${APP_PID:-}" ] || e2e_running || return 1
    [ "$SECONDS" -lt "$deadline" ] || return 1
  done
}

# Sets WIN_X, WIN_Y, WIN_W, WIN_H for window id $1 (position on the screen).
e2e_geometry() {
  local out
  out=$(xdotool getwindowgeometry --shell "$1" 2>/dev/null) || return 1
  WIN_X=$(sed -n 's/^X=//p' <<<"$out")
  WIN_Y=$(sed -n 's/^Y=//p' <<<"$out")
  WIN_W=$(sed -n 's/^WIDTH=//p' <<<"$out")
  WIN_H=$(sed -n 's/^HEIGHT=//p' <<<"$out")
  [ -n "$WIN_W" ] && [ -n "$WIN_H" ]
}

e2e_screen_size() {
  local size
  size=$(xdotool getdisplaygeometry) || return 1
  SCREEN_W=${size% *}
  SCREEN_H=${size#* }
}

e2e_is_fullscreen() {
  local id
  id=$(e2e_window_id "$1")
  [ -n "$id" ] && e2e_geometry "$id" && e2e_screen_size &&
    [ "$WIN_X" -eq 0 ] && [ "$WIN_Y" -eq 0 ] &&
    [ "$WIN_W" -eq "$SCREEN_W" ] && [ "$WIN_H" -eq "$SCREEN_H" ]
}

# Waits up to $2 seconds until the window titled $1 covers the screen (not
# past the end of the terminal started by e2e_start_app).
e2e_wait_fullscreen() {
  local deadline=$((SECONDS + $2))
  until e2e_is_fullscreen "$1"; do
    [ -z "${APP_PID:-}" ] || e2e_running || return 1
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Screen position of the picture pixel ($3, $4) of a $5x$6 picture shown in
# window id $1 scaled to fit and centred, as HighGUI shows it (in an auto-size
# window the scale is 1). Sets CLICK_X, CLICK_Y. Aims at the pixel's centre.
e2e_map_point() {
  local id=$1 px=$2 py=$3 pw=$4 ph=$5
  e2e_geometry "$id" || return 1
  read -r CLICK_X CLICK_Y < <(awk -v X="$WIN_X" -v Y="$WIN_Y" -v W="$WIN_W" -v H="$WIN_H" \
    -v px="$px" -v py="$py" -v pw="$pw" -v ph="$ph" 'BEGIN {
      s = W / pw; if (H / ph < s) s = H / ph
      ox = X + (W - pw * s) / 2; oy = Y + (H - ph * s) / 2
      printf "%d %d\n", int(ox + (px + 0.5) * s), int(oy + (py + 0.5) * s)
    }')
}

# Left click at picture coordinates in the window titled $1:
# e2e_click_in WINDOW PX PY [PICTURE_W PICTURE_H]
e2e_click_in() {
  local id
  id=$(e2e_window_id "$1")
  [ -n "$id" ] || return 1
  e2e_map_point "$id" "$2" "$3" "${4:-$E2E_PIC_W}" "${5:-$E2E_PIC_H}" || return 1
  e2e_pointer_to "$CLICK_X" "$CLICK_Y" || return 1
  xdotool click 1
}

# Moves the pointer to screen point ($1, $2) and waits until it is there.
# (xdotool's own --sync waits forever when the pointer is already there.)
e2e_pointer_to() {
  local at
  at=$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^[XY]=//p' | paste -sd' ')
  [ "$at" = "$1 $2" ] && return 0
  timeout 10 xdotool mousemove --sync "$1" "$2"
}

# Left click at picture coordinates of the main window, once it covers the
# screen.
e2e_click() {
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_STEP" || return 1
  e2e_click_in "$E2E_MAIN" "$1" "$2"
}

# Clicks the picture point ($1, $2) of the main window until the terminal
# ends, at most $3 seconds. The keypad screen replaces its window now and then
# while no button has been pressed, so a single click can fall in the moment
# the new window is not yet full screen; a repeated press on an exit button
# is harmless. Ending takes a few seconds under the sanitizers, hence the
# long wait after each click.
e2e_click_until_exit() {
  local deadline=$((SECONDS + $3))
  while e2e_running; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    if e2e_is_fullscreen "$E2E_MAIN"; then
      e2e_log "click at picture ($1, $2)"
      e2e_click_in "$E2E_MAIN" "$1" "$2" || true
      e2e_wait_exit 10 && return 0
    else
      sleep 0.2
    fi
  done
  e2e_wait_exit 1
}

# Screenshot of window id $1 into the PNG file $2. import holds the server
# grabbed while it reads the window and can hang there (seldom, when the
# window is being replaced): the time limit ends it, and with it the grab.
e2e_screenshot() {
  timeout 20 import -window "$1" "png:$2" 2>/dev/null
}

# Compares at a small size: enough to tell one screen picture from another.
E2E_CMP_SIZE=160x120

# Picture file $1 as a window of $2x$3 shows it (scaled to fit, centred on
# black), reduced to the comparison size; cached. Prints the cached file.
e2e_reference() {
  local ref
  ref=$E2E_TMP/ref-$(basename "$1")-$2x$3-$(cksum <"$1" | cut -d' ' -f1).png
  if [ ! -f "$ref" ]; then
    convert "png:$1" -resize "$2x$3" -background black -gravity center -extent "$2x$3" \
      -resize "$E2E_CMP_SIZE!" "png:$ref.tmp" && mv "$ref.tmp" "$ref" || return 1
  fi
  echo "$ref"
}

# Normalised root-mean-square difference (0 same .. 1) of two images.
e2e_rmse() {
  compare -metric RMSE "png:$1" "png:$2" null: 2>&1 | sed -n 's/.*(\([0-9.e+-]*\)).*/\1/p'
}

# True when the window titled $1 shows picture file $2 rather than picture
# file $3: its screenshot is nearer to $2 than to $3, and near to $2.
e2e_screen_shows() {
  local id shot ref_yes ref_no d_yes d_no
  id=$(e2e_window_id "$1")
  [ -n "$id" ] && e2e_geometry "$id" || return 1
  ref_yes=$(e2e_reference "$2" "$WIN_W" "$WIN_H") || return 1
  ref_no=$(e2e_reference "$3" "$WIN_W" "$WIN_H") || return 1
  shot=$(mktemp "$E2E_TMP/shot.XXXXXX")
  if e2e_screenshot "$id" "$shot" && convert "png:$shot" -resize "$E2E_CMP_SIZE!" "png:$shot"; then
    d_yes=$(e2e_rmse "$shot" "$ref_yes")
    d_no=$(e2e_rmse "$shot" "$ref_no")
  fi
  rm -f "$shot"
  [ -n "${d_yes:-}" ] && [ -n "${d_no:-}" ] &&
    awk -v a="$d_yes" -v b="$d_no" 'BEGIN { exit !(a < b && a < 0.12) }'
}

# ---------------------------------------------------------------------------
# Printer capture

# Links $1 (a path such as WORKDIR/COM1) to a fresh pseudo-terminal and
# collects every byte written to it into the file $2 until e2e_stop_capture
# (the build's pty_capture tool, tools/pty_capture.cpp). Sets CAPTURE_PID.
# The printer answers its status as a ready one unless further arguments
# for pty_capture ($3...: --status, --status-file, --questions) say else.
e2e_start_capture() {
  [ -x "$E2E_BUILD/pty_capture" ] || e2e_fail "no $E2E_BUILD/pty_capture: build the pty_capture target"
  "$E2E_BUILD/pty_capture" --link "$1" --out "$2" --timeout 550 "${@:3}" 2>"$2.log" &
  CAPTURE_PID=$!
  e2e_track "$CAPTURE_PID"
  e2e_wait_until "$E2E_T_STEP" test -L "$1" || e2e_fail "pty_capture did not create $1"
}

# Ends the capture; everything the terminal wrote before is in its file.
e2e_stop_capture() {
  kill -TERM "$CAPTURE_PID" 2>/dev/null || true
  local deadline=$((SECONDS + 10))
  while kill -0 "$CAPTURE_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.1; done
  wait "$CAPTURE_PID" 2>/dev/null || true
}

# The first $2 bytes of file $1 as space-separated hexadecimal pairs.
e2e_hex_head() {
  head -c "$2" "$1" | od -An -v -tx1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'
}

# The size of file $1 in bytes.
e2e_size() { stat -c %s "$1"; }

# ---------------------------------------------------------------------------
# Picture regions and pixel counts

# Screen rectangle ("WxH+X+Y", for convert -crop on a screenshot of the root
# window) of the picture rectangle x in [$2, $4), y in [$3, $5) of a $6x$7
# picture shown in window id $1 (scaled to fit and centred, as HighGUI shows
# it). Prints it.
e2e_region_geometry() {
  local id=$1
  e2e_geometry "$id" || return 1
  awk -v X="$WIN_X" -v Y="$WIN_Y" -v W="$WIN_W" -v H="$WIN_H" \
    -v x0="$2" -v y0="$3" -v x1="$4" -v y1="$5" -v pw="$6" -v ph="$7" 'BEGIN {
      s = W / pw; if (H / ph < s) s = H / ph
      ox = X + (W - pw * s) / 2; oy = Y + (H - ph * s) / 2
      l = int(ox + x0 * s); t = int(oy + y0 * s)
      r = int(ox + x1 * s + 0.999); b = int(oy + y1 * s + 0.999)
      printf "%dx%d+%d+%d\n", r - l, b - t, l, t
    }'
}

# Saves into the PNG file $6 what the screen shows of the picture rectangle
# x in [$2, $4), y in [$3, $5) of the window titled $1 (whatever lies on top
# of it included). e2e_region_shot WINDOW X0 Y0 X1 Y1 FILE [PICTURE_W PICTURE_H]
e2e_region_shot() {
  local id geom
  id=$(e2e_window_id "$1")
  [ -n "$id" ] || return 1
  geom=$(e2e_region_geometry "$id" "$2" "$3" "$4" "$5" "${7:-$E2E_PIC_W}" "${8:-$E2E_PIC_H}") || return 1
  timeout 20 import -window root png:- 2>/dev/null |
    convert png:- -crop "$geom" +repage "png:$6.tmp" 2>/dev/null && mv "$6.tmp" "$6"
}

# Counts the pixels of the PNG file $1 whose colour makes the Python
# expression $2 in r, g, b (0..255) true, e.g. 'r > 200 and b < 120'.
e2e_count_pixels() {
  convert "png:$1" -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
rule = compile(sys.argv[1], "rule", "eval")
d = sys.stdin.buffer.read()
print(sum(1 for i in range(0, len(d) - 2, 3)
          if eval(rule, {}, {"r": d[i], "g": d[i + 1], "b": d[i + 2]})))' "$2"
}

# Counts the pixels matching the rule $6 in the picture rectangle x in
# [$2, $4), y in [$3, $5) of the window titled $1 as the screen shows it
# now. Prints the count. e2e_region_count WINDOW X0 Y0 X1 Y1 RULE [PICTURE_W PICTURE_H]
e2e_region_count() {
  local shot n
  shot=$(mktemp "$E2E_TMP/region.XXXXXX") || return 1
  if e2e_region_shot "$1" "$2" "$3" "$4" "$5" "$shot" "${7:-$E2E_PIC_W}" "${8:-$E2E_PIC_H}"; then
    n=$(e2e_count_pixels "$shot" "$6")
  fi
  rm -f "$shot"
  [ -n "${n:-}" ] && echo "$n"
}

# The count of e2e_region_count for the window titled $1 (same arguments),
# taken only while the main window covers the screen when $1 is the main
# window: the idle keypad replaces its window now and then, and the new one
# is small for a moment.
e2e_count_now() {
  if [ "$1" = "$E2E_MAIN" ]; then e2e_is_fullscreen "$1" || return 1; fi
  e2e_region_count "$@"
}

# True when the count of rule $6 in the region $2..$5 of window $1 compares
# to $8 by the test operator $7 (-gt, -eq, ...). Picture size in $9 $10
# (default E2E_PIC_W x E2E_PIC_H).
# e2e_region_count_is WINDOW X0 Y0 X1 Y1 RULE OP N [PICTURE_W PICTURE_H]
e2e_region_count_is() {
  local n
  n=$(e2e_count_now "$1" "$2" "$3" "$4" "$5" "$6" "${9:-$E2E_PIC_W}" "${10:-$E2E_PIC_H}") || return 1
  [ -n "$n" ] || return 1
  case $7 in
    -gt) [ "$n" -gt "$8" ] ;;
    -ge) [ "$n" -ge "$8" ] ;;
    -eq) [ "$n" -eq "$8" ] ;;
    -ne) [ "$n" -ne "$8" ] ;;
    -le) [ "$n" -le "$8" ] ;;
    -lt) [ "$n" -lt "$8" ] ;;
    *) return 2 ;;
  esac
}

# Clicks the picture point ($2, $3) of window $1 and waits until the count of
# rule $8 in the region $4..$7 grows (a typed character drawn in a field). A
# click that left no trace after 10 s (it fell while the idle keypad was
# replacing its window) is repeated, up to $E2E_T_STEP s in all. Picture size
# in $9 $10 (default E2E_PIC_W x E2E_PIC_H). Returns 1 when the count never grew.
# e2e_press_grows WINDOW PX PY X0 Y0 X1 Y1 RULE [PICTURE_W PICTURE_H]
e2e_press_grows() {
  local win=$1 px=$2 py=$3 pw=${9:-$E2E_PIC_W} ph=${10:-$E2E_PIC_H}
  local before='' deadline=$((SECONDS + E2E_T_STEP))
  while [ -z "$before" ]; do
    [ "$SECONDS" -lt "$deadline" ] && e2e_running || return 1
    before=$(e2e_count_now "$win" "$4" "$5" "$6" "$7" "$8" "$pw" "$ph") || { before=''; sleep 0.2; }
  done
  while [ "$SECONDS" -lt "$deadline" ]; do
    e2e_running || return 1
    if [ "$win" = "$E2E_MAIN" ]; then
      e2e_click "$px" "$py" || { sleep 0.2; continue; }
    else
      e2e_click_in "$win" "$px" "$py" "$pw" "$ph" || { sleep 0.2; continue; }
    fi
    e2e_wait_until 10 e2e_region_count_is "$win" "$4" "$5" "$6" "$7" "$8" -gt "$before" "$pw" "$ph" && return 0
  done
  return 1
}

# ---------------------------------------------------------------------------
# Steps of a shift: the card keypad, the amount and registration screens,
# the on-screen keyboard, the register and the printer
#
# They work on the current case's WORK (the terminal's working directory),
# DIR (the case's own directory) and CAPTURE (the file e2e_start_capture
# fills with what the printer got).

e2e_window_gone() { [ -z "$(e2e_window_id "$1")" ]; }

# True when the main window shows picture img/$1.dll of WORK rather than $2.
e2e_shows() { e2e_screen_shows "$E2E_MAIN" "$WORK/img/$1.dll" "$WORK/img/$2.dll"; }

# Waits until the main window shows picture $1 (rather than $2).
e2e_expect_screen() {
  e2e_wait_until "$E2E_T_STEP" e2e_shows "$1" "$2" ||
    { e2e_running || e2e_show_output; e2e_fail "$3: the screen is not $1.dll"; }
}

# Clicks the keys of $2 (digits, "." for the decimal point) on the keypad
# of the table prefix $1 (TECLADO, CRIAR or VALOR) of the main window, each
# one drawn in the field $3..$6 before the next.
e2e_type_digits() {
  local pad=$1 s=$2 c key x y
  shift 2
  while [ -n "$s" ]; do
    c=${s:0:1}
    s=${s:1}
    key=$c
    [ "$c" = . ] && key=PONTO
    x=${pad}_${key}_X
    y=${pad}_${key}_Y
    e2e_press_grows "$E2E_MAIN" "${!x}" "${!y}" "$@" "$E2E_ORANGE" || e2e_fail "the key $c was not drawn"
  done
}

# Types the card number $1 on the card keypad and presses OK; waits for the
# screen $2 ("valor": the card's amount screen; "criar": registration).
e2e_open_card() {
  local field
  read -r -a field <<<"$TECLADO_NUMERO_RECT"
  e2e_expect_screen teclado valor "before typing card $1"
  e2e_type_digits TECLADO "$1" "${field[@]}"
  e2e_click "$TECLADO_OK_X" "$TECLADO_OK_Y" || e2e_fail "could not click OK"
  case $2 in
    valor) e2e_expect_screen valor teclado "card $1 confirmed" ;;
    criar) e2e_expect_screen criar teclado "card $1 confirmed" ;;
  esac
}

# Clicks the picture point ($1, $2) and waits for the card keypad.
e2e_press_to_keypad() {
  e2e_click "$1" "$2" || e2e_fail "could not click ($1, $2)"
  e2e_expect_screen teclado "$3" "after the press at ($1, $2)"
}

# Types the letters $@ on the on-screen keyboard the registration opens,
# each one drawn before the next, and confirms; waits until the keyboard
# has gone and the main window covers the screen again.
e2e_type_name() {
  local kbd="Teclado Virtual" text l x y
  read -r -a text <<<"$QWERTY_TEXTO_RECT"
  [ -n "$(e2e_wait_window "$kbd" "$E2E_T_STEP")" ] || e2e_fail "the keyboard did not open for the name"
  for l in "$@"; do
    x=QWERTY_${l}_X
    y=QWERTY_${l}_Y
    e2e_press_grows "$kbd" "${!x}" "${!y}" "${text[@]}" "$E2E_DARK" "$QWERTY_LARGURA" "$QWERTY_ALTURA" ||
      e2e_fail "the keyboard key $l was not drawn"
  done
  e2e_click_in "$kbd" "$QWERTY_CONFIRMAR_X" "$QWERTY_CONFIRMAR_Y" "$QWERTY_LARGURA" "$QWERTY_ALTURA" ||
    e2e_fail "could not click the keyboard's confirm key"
  e2e_wait_until "$E2E_T_STEP" e2e_window_gone "$kbd" || e2e_fail "the keyboard stayed open"
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_STEP" || e2e_fail "the main window is not full screen after the keyboard"
}

# Starts the terminal in WORK with the printer captured into CAPTURE and
# waits for its main window full screen.
e2e_start_terminal() {
  e2e_start_capture "$WORK/COM1" "$CAPTURE"
  e2e_start_app "$WORK" null
  [ -n "$(e2e_wait_window "$E2E_MAIN" "$E2E_T_START")" ] ||
    { e2e_show_output; e2e_fail "no window titled $E2E_MAIN"; }
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_START" ||
    { e2e_show_output; e2e_fail "window $E2E_MAIN never covered the screen"; }
}

# Fails unless the register file $3 (default: WORK's data_cliente.dat)
# holds exactly the bytes $1; $2 says after what.
e2e_expect_register() {
  local want="$DIR/register.want" got=${3:-$WORK/data_cliente.dat}
  printf '%s' "$1" >"$want"
  if ! cmp -s "$want" "$got"; then
    echo "--- register expected:" >&2
    od -c "$want" >&2
    echo "--- register found ($got):" >&2
    od -c "$got" >&2
    e2e_fail "$2: the register differs from the expected bytes"
  fi
}

# The journal of operations: its file name in the working directory, its
# heading, and what the date-and-time field is replaced with before a
# journal is compared (each date is checked on its own first).
# shellcheck disable=SC2034 # the name is for the test scripts
E2E_JOURNAL_NAME="Diario de operacoes.csv"
E2E_JOURNAL_HEADING="Numero;Data e hora;Operacao;Refere;Cartao;Nome;Montante;Creditado;Saldo antes;Saldo depois"
# A journal the terminal starts names the seal after them; a line's seal
# (which covers its date) is replaced by E2E_SEAL before a journal is
# compared, once the chain itself is checked (e2e_expect_sealed).
E2E_JOURNAL_HEADING_SEALED="$E2E_JOURNAL_HEADING;Selo"
E2E_WHEN="AAAA-MM-DD hh:mm:ss"
E2E_SEAL="SELO"

# Prints the journal file $1 with every operation line's date and time
# replaced by E2E_WHEN and its seal by E2E_SEAL.
e2e_journal_undated() {
  sed -E -e "2,\$ s/^([0-9]+);[^;]*;/\\1;$E2E_WHEN;/" -e "2,\$ s/;[0-9a-f]{64}(\r?)\$/;$E2E_SEAL\\1/" "$1"
}

# Fails unless every sealed line of the journal file $1 holds the SHA-256
# (Python's hashlib, not the terminal's code) of the seal before it and its
# own bytes up to its last ";", the chain starting at the first sealed line.
e2e_expect_sealed() {
  python3 - "$1" <<'EOF' || e2e_fail "the seals of $1 do not chain"
import hashlib, re, sys
lines = open(sys.argv[1], "rb").read().replace(b"\r\n", b"\n").split(b"\n")
previous, sealed = b"", 0
for k, line in enumerate(lines[1:], start=2):
    m = re.search(rb";([0-9a-f]{64})$", line)
    if not m:
        if sealed and line:
            sys.exit("line %d has no seal after sealed lines" % k)
        continue
    want = hashlib.sha256(previous + line[: m.start() + 1]).hexdigest().encode()
    if m.group(1) != want:
        sys.exit("line %d: seal %s, expected %s" % (k, m.group(1).decode(), want.decode()))
    previous, sealed = m.group(1), sealed + 1
EOF
}

# Fails unless every operation line of the journal file $1 has a local date
# and time (YYYY-MM-DD hh:mm:ss), $2 of them, never going back.
e2e_expect_journal_dates() {
  local dates
  dates=$(awk -F';' 'NR > 1 { print $2 }' "$1")
  [ "$(grep -c -E -x '[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}' <<<"$dates")" -eq "$2" ] ||
    { printf '%s\n' "$dates" >&2; e2e_fail "not $2 journal dates as YYYY-MM-DD HH:MM:SS in $1"; }
  LC_ALL=C sort -c <<<"$dates" 2>/dev/null || { printf '%s\n' "$dates" >&2; e2e_fail "the dates of $1 go back"; }
}

# Fails unless the journal file $1, dates replaced, holds exactly the bytes
# of the file $2; $3 says which journal.
e2e_expect_journal() {
  local got
  e2e_expect_sealed "$1"
  got=$(mktemp "$DIR/journal-undated.XXXXXX")
  e2e_journal_undated "$1" >"$got"
  if ! cmp -s "$2" "$got"; then
    diff <(cat -A "$2") <(cat -A "$got") >&2
    e2e_fail "$3: the journal differs from the expected lines"
  fi
}

# The receipts (cuts) the printer got so far, read by the build's
# receipt_png tool.
e2e_cuts() { grep -c -F -- '--- corte ---' < <("$E2E_BUILD/receipt_png" --texto "$CAPTURE") || true; }
e2e_cuts_are() { [ "$(e2e_cuts)" -eq "$1" ]; }

# Waits until the printer got $1 receipts (cuts) in all.
e2e_expect_cuts() {
  e2e_wait_until "$E2E_T_STEP" e2e_cuts_are "$1" ||
    e2e_fail "$2: the printer got $(e2e_cuts) cuts, expected $1"
}

# The bytes the terminal sends the printer for one operation, made by the
# build's receipt_png tool with the terminal's own receipt code and printer
# commands, never copied here: e2e_receipt OPERATION ARGUMENTS... (amounts as
# "12.50"; see tools/receipt_png.cpp), e.g.
#   e2e_receipt gaveta                                  the drawer kick
#   e2e_receipt credito CARD NAME AMOUNT BEFORE AFTER CREDITED
#   e2e_receipt pagamento CARD NAME AMOUNT BEFORE AFTER
#   e2e_receipt anulacao CARD NAME
#   e2e_receipt segunda-via "JOURNAL LINE OF THE ORIGINAL"
#   e2e_receipt estorno "JOURNAL LINE OF THE REVERSAL"
#   e2e_receipt fecho FIRST LAST ...counts and sums... TOTAL CARDS
# Run it in the case's shell (not in a command substitution), so that a
# failure ends the case.
e2e_receipt() {
  [ -x "$E2E_BUILD/receipt_png" ] || e2e_fail "no $E2E_BUILD/receipt_png: build the receipt_png target"
  "$E2E_BUILD/receipt_png" --recibo "$@" || e2e_fail "receipt_png --recibo $* failed"
}

# Fails unless the printer's bytes in the file $1 are exactly those of the
# file $2; $3 says which. On a difference, shows the two transcripts side
# by side (receipt_png --texto) before the bytes.
e2e_expect_printer() {
  cmp -s "$2" "$1" && return 0
  diff <("$E2E_BUILD/receipt_png" --texto "$2") <("$E2E_BUILD/receipt_png" --texto "$1") >&2
  cmp "$2" "$1" >&2
  e2e_fail "$3: the printer's bytes differ from the expected ones ($1)"
}

# ---------------------------------------------------------------------------
# A whole shift: a new card registered, credited, paid from, looked up and
# left alone, annulled, and then no longer found. The same shift runs on the
# register files and on a database, and must leave the same register, the
# same journal lines and the same receipts.

# The register the shift starts from.
E2E_SHIFT_HEAD=$'Estado#Cartao#Saldo#Nome#\r\n1#57#10.00#ANA#\r\n'

# Prints the bytes the printer gets in the shift: the drawer kick at
# start-up, then the three receipts.
e2e_shift_printer_bytes() {
  e2e_receipt gaveta
  e2e_receipt credito 42 RUI 40.00 0.00 2.00 2.00
  e2e_receipt pagamento 42 RUI 1.50 2.00 0.50
  e2e_receipt anulacao 42 RUI
}

# Prints the journal the shift leaves, dates replaced by E2E_WHEN (the
# look-ups and the back key journal nothing).
e2e_shift_journal() {
  printf '%s\r\n' "$E2E_JOURNAL_HEADING_SEALED"
  printf '1;%s;GAVETA;;;;;;;;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
  printf '2;%s;REGISTO;;42;RUI;;;;0.00;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
  printf '3;%s;CREDITO;;42;RUI;40.00;2.00;0.00;2.00;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
  printf '4;%s;PAGAMENTO;;42;RUI;1.50;;2.00;0.50;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
  printf '5;%s;ANULACAO;;42;RUI;;;0.50;0.50;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
}

# The register check of e2e_shift: a function called with the bytes the
# register must hold and what was done; e2e_expect_register by default.
E2E_SHIFT_REGISTER_CHECK=e2e_expect_register

# Runs the shift on the terminal e2e_start_terminal started (its register
# holding E2E_SHIFT_HEAD), the register checked by E2E_SHIFT_REGISTER_CHECK
# after every step, then ends the terminal with the keypad's exit button
# and checks the printer's bytes: the transcript, then every byte.
e2e_shift() {
  local check=$E2E_SHIFT_REGISTER_CHECK head=$E2E_SHIFT_HEAD n size
  local -a criar_field amount_field balance_field
  read -r -a criar_field <<<"$CRIAR_NUMERO_RECT"    # registration keypad, the number typed
  read -r -a amount_field <<<"$VALOR_MONTANTE_RECT" # amount screen, the amount typed
  read -r -a balance_field <<<"$VALOR_SALDO_RECT"   # amount screen, the balance

  # 1. Card 42 is not in the register: registration. Its keypad starts empty.
  e2e_log "step: registration"
  e2e_open_card 42 criar
  n=$(e2e_count_now "$E2E_MAIN" "${criar_field[@]}" "$E2E_ORANGE")
  [ "$n" = 0 ] || e2e_fail "the registration keypad does not start empty ($n orange pixels)"
  e2e_type_digits CRIAR 42 "${criar_field[@]}"
  e2e_click "$CRIAR_OK_X" "$CRIAR_OK_Y" || e2e_fail "could not click the registration OK"
  e2e_type_name R U I
  e2e_expect_screen teclado criar "after the registration"
  "$check" "$head"$'1#42#0#RUI#\r\n' "registration of 42 RUI"
  e2e_receipt gaveta >"$DIR/kick.want"
  cmp -s "$CAPTURE" "$DIR/kick.want" || e2e_fail "the printer got more than the drawer kick by the registration"

  # 2. Credit: a purchase of 40.00 at 5 per cent adds 2.00 to the balance 0.
  e2e_log "step: credit"
  e2e_open_card 42 valor
  n=$(e2e_count_now "$E2E_MAIN" "${balance_field[@]}" "$E2E_ORANGE")
  [ "${n:-0}" -gt 0 ] || e2e_fail "the amount screen shows no balance"
  e2e_type_digits VALOR 40 "${amount_field[@]}"
  e2e_press_to_keypad "$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y" valor
  e2e_expect_cuts 1 "credit"
  "$check" "$head"$'1#42#2.00#RUI#\r\n' "credit of 40.00 at 5 per cent"

  # 3. Payment of 1.50 from 2.00.
  e2e_log "step: payment"
  e2e_open_card 42 valor
  e2e_type_digits VALOR 1.50 "${amount_field[@]}"
  e2e_press_to_keypad "$VALOR_PAGAR_X" "$VALOR_PAGAR_Y" valor
  e2e_expect_cuts 2 "payment"
  "$check" "$head"$'1#42#0.50#RUI#\r\n' "payment of 1.50"

  # 4. Looked up and left with the cancel key: nothing written or printed.
  e2e_log "step: look-up"
  size=$(e2e_size "$CAPTURE")
  e2e_open_card 42 valor
  e2e_press_to_keypad "$VALOR_CANCELAR_X" "$VALOR_CANCELAR_Y" valor
  "$check" "$head"$'1#42#0.50#RUI#\r\n' "cancelled look-up"
  [ "$(e2e_size "$CAPTURE")" -eq "$size" ] || e2e_fail "the cancelled look-up printed something"

  # 5. Annulment: status 0, the balance kept.
  e2e_log "step: annulment"
  e2e_open_card 42 valor
  e2e_press_to_keypad "$VALOR_ANULAR_X" "$VALOR_ANULAR_Y" valor
  e2e_expect_cuts 3 "annulment"
  "$check" "$head"$'0#42#0.50#RUI#\r\n' "annulment"
  [ "$(e2e_size "$CAPTURE")" -gt "$size" ] || e2e_fail "the annulment printed nothing"

  # 6. The annulled card is no longer found: the registration screen comes,
  # not the amount screen; its back key leaves everything as it was.
  e2e_log "step: annulled card"
  e2e_open_card 42 criar
  e2e_shows criar valor || e2e_fail "the annulled card brought the amount screen"
  e2e_press_to_keypad "$CRIAR_VOLTAR_X" "$CRIAR_VOLTAR_Y" criar
  "$check" "$head"$'0#42#0.50#RUI#\r\n' "back from the registration of the annulled card"

  e2e_click_until_exit "$TECLADO_SAIR_X" "$TECLADO_SAIR_Y" "$E2E_T_START" ||
    e2e_fail "still running after clicking the keypad's exit button"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
  if grep -q -F "Problema na porta serie" "$APP_OUT" "$APP_ERR"; then
    e2e_show_output
    e2e_fail "the console reports a port problem"
  fi
  e2e_stop_capture
  "$check" "$head"$'0#42#0.50#RUI#\r\n' "after the exit"

  # The printer: the drawer kick at start-up, then the three receipts, byte
  # for byte, and nothing else (the cancelled look-up printed nothing): first
  # as transcripts, for a readable failure, then every byte.
  e2e_shift_printer_bytes >"$DIR/printer.want"
  "$E2E_BUILD/receipt_png" --texto "$CAPTURE" >"$DIR/transcript" || e2e_fail "receipt_png failed"
  "$E2E_BUILD/receipt_png" --texto "$DIR/printer.want" >"$DIR/transcript.want" || e2e_fail "receipt_png failed"
  if ! cmp -s "$DIR/transcript.want" "$DIR/transcript"; then
    diff "$DIR/transcript.want" "$DIR/transcript" >&2
    e2e_fail "the printer transcript differs from the expected one"
  fi
  e2e_expect_printer "$CAPTURE" "$DIR/printer.want" "the shift"
  # The credit receipt alone, as hexadecimal, for a readable failure.
  local want got
  e2e_receipt gaveta >"$DIR/kick.want"
  e2e_receipt credito 42 RUI 40.00 0.00 2.00 2.00 >"$DIR/credit.want"
  want=$(od -An -v -tx1 "$DIR/credit.want" | tr -s ' \n' ' ')
  got=$(tail -c +$(($(e2e_size "$DIR/kick.want") + 1)) "$CAPTURE" | head -c "$(e2e_size "$DIR/credit.want")" |
    od -An -v -tx1 | tr -s ' \n' ' ')
  [ "$want" = "$got" ] || e2e_fail "credit receipt bytes: $got, expected $want"
}
