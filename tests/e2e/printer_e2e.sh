#!/usr/bin/env bash
# The printer port at start-up, with the real binary under Xvfb+openbox:
# the cash drawer is kicked once, through whatever COM1 names in the working
# directory.
# Usage: bash printer_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
e2e_start_x

KEYPAD_EXIT=("$TECLADO_SAIR_X" "$TECLADO_SAIR_Y") # keypad screen, exit button (tools/print_tables.cpp)
DRAWER_KICK="1b 70 00 28 30" # ESC p 0, 80 ms on, 96 ms off

start_and_wait_window() {
  e2e_start_app "$1" null
  [ -n "$(e2e_wait_window "$E2E_MAIN" "$E2E_T_START")" ] ||
    { e2e_show_output; e2e_fail "no window titled $E2E_MAIN"; }
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_START" ||
    { e2e_show_output; e2e_fail "window $E2E_MAIN never covered the screen"; }
}

exit_by_button() {
  e2e_click_until_exit "${KEYPAD_EXIT[@]}" "$E2E_T_START" ||
    e2e_fail "still running after clicking the keypad's exit button"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
}

expect_no_port_problem() {
  if grep -q -F "Problema na porta serie" "$APP_OUT" "$APP_ERR"; then
    e2e_show_output
    e2e_fail "the console reports a port problem"
  fi
}

case_pty_drawer_kick() {
  local work capture
  work=$(e2e_make_workdir) || e2e_fail "could not make the working directory"
  e2e_write_config "$work" 0 COM1 9600 5
  capture=$(e2e_case_dir)/printer.bin || e2e_fail "could not make the case directory"
  e2e_start_capture "$work/COM1" "$capture"
  start_and_wait_window "$work"
  # The kick is written before the window opens; wait for its five bytes.
  e2e_wait_until "$E2E_T_STEP" test "$(e2e_size "$capture")" -ge 5 ||
    e2e_fail "the printer got $(e2e_size "$capture") bytes, expected at least 5"
  local head
  head=$(e2e_hex_head "$capture" 5)
  [ "$head" = "$DRAWER_KICK" ] || e2e_fail "the printer's first bytes are '$head', expected '$DRAWER_KICK'"
  expect_no_port_problem
  exit_by_button
  e2e_stop_capture
  head=$(e2e_hex_head "$capture" 5)
  [ "$head" = "$DRAWER_KICK" ] || e2e_fail "after exit the printer's first bytes are '$head'"
}

case_plain_file_collects() {
  local work
  work=$(e2e_make_workdir) || e2e_fail "could not make the working directory"
  : >"$work/COM1"
  start_and_wait_window "$work"
  exit_by_button
  local all
  all=$(e2e_hex_head "$work/COM1" 1000)
  [ "$all" = "$DRAWER_KICK" ] || e2e_fail "COM1 holds '$all', expected exactly '$DRAWER_KICK'"
  if [ ! -f "$work/COM1" ] || [ -L "$work/COM1" ]; then e2e_fail "COM1 is no longer a plain file"; fi
}

e2e_case "COM1 linked to a pseudo-terminal at 9600: the drawer kick comes first; exit status 1" case_pty_drawer_kick
e2e_case "COM1 a plain file: it collects exactly the drawer kick" case_plain_file_collects
e2e_finish
