#!/usr/bin/env bash
# The printer port with the real binary under Xvfb+openbox: at start-up
# the cash drawer is kicked once, through whatever COM1 names in the working
# directory; a printer out of paper gets no receipt, the screen says so and
# REIMPRIMIR prints it once the printer is ready; a printer without status
# answers is asked once, at start-up, and its receipts are as they were.
# Usage: bash printer_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
e2e_start_x

KEYPAD_EXIT=("$TECLADO_SAIR_X" "$TECLADO_SAIR_Y") # keypad screen, exit button (tools/print_tables.cpp)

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

questions_hex() { od -An -v -tx1 "$1" 2>/dev/null | tr -d ' \n'; }

# The card keypad's back key until the menu shows (a click that falls while
# the idle keypad replaces its window is repeated).
keypad_to_menu() {
  local deadline=$((SECONDS + E2E_T_STEP))
  while [ "$SECONDS" -lt "$deadline" ]; do
    e2e_running || { e2e_show_output; e2e_fail "the terminal ended on the way to the menu"; }
    if e2e_shows teclado modo; then
      e2e_click "$TECLADO_VOLTAR_X" "$TECLADO_VOLTAR_Y" || { sleep 0.2; continue; }
      e2e_wait_until 10 e2e_shows modo teclado && return 0
    elif e2e_shows modo teclado; then
      return 0
    else
      sleep 0.2
    fi
  done
  e2e_fail "the menu never came"
}

REGISTER_HEAD=$'Estado#Cartao#Saldo#Nome#\r\n'
REGISTER_TAIL=$'1#120#3.00#RUI#\r\n'

case_paper_out_then_reprint() {
  WORK=$(e2e_make_workdir) || e2e_fail "could not make the working directory"
  DIR=$(e2e_case_dir) || e2e_fail "could not make the case directory"
  CAPTURE=$DIR/printer.bin
  local state=$DIR/status questions=$DIR/questions amount_field message
  read -r -a amount_field <<<"$VALOR_MONTANTE_RECT"
  read -r -a message <<<"$VALOR_MENSAGEM_RECT"
  echo ready >"$state"
  e2e_start_capture "$WORK/COM1" "$CAPTURE" --status-file "$state" --questions "$questions"
  start_and_wait_window "$WORK"
  e2e_wait_until "$E2E_T_STEP" test "$(e2e_size "$CAPTURE")" -ge 5 || e2e_fail "no drawer kick"
  [ "$(questions_hex "$questions")" = 010204 ] ||
    e2e_fail "start-up asked '$(questions_hex "$questions")', expected 010204"

  # Out of paper: the credit of 20.00 at 5 per cent is saved, not a byte of
  # its receipt goes out, and the amount screen says why in red.
  echo paper-out >"$state"
  e2e_open_card 57 valor
  e2e_type_digits VALOR 20 "${amount_field[@]}"
  e2e_click "$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y" || e2e_fail "could not click the credit button"
  e2e_wait_until 10 e2e_region_count_is "$E2E_MAIN" "${message[@]}" "$E2E_RED" -gt 50 ||
    e2e_fail "no red message on the amount screen"
  e2e_expect_screen teclado valor "after the credit"
  e2e_expect_register "$REGISTER_HEAD"$'1#57#13.50#ANA#\r\n'"$REGISTER_TAIL" "credit with the paper out"
  [ "$(e2e_size "$CAPTURE")" -eq 5 ] || e2e_fail "the printer out of paper got $(e2e_size "$CAPTURE") bytes"
  [ "$(questions_hex "$questions")" = 010204010204 ] ||
    e2e_fail "asked '$(questions_hex "$questions")', expected 010204 twice"
  grep -q -x -F "Impressora sem papel" "$APP_ERR" || { e2e_show_output; e2e_fail "the console does not say it"; }

  # Paper in: REIMPRIMIR prints the credit's receipt, as its second copy.
  echo ready >"$state"
  keypad_to_menu
  e2e_click "$MENU_REIMPRIMIR_X" "$MENU_REIMPRIMIR_Y" || e2e_fail "could not click REIMPRIMIR"
  e2e_expect_cuts 1 "the reprint"
  e2e_receipt credito 57 ANA 20.00 12.50 13.50 1.00 >"$DIR/receipt.want"
  python3 - "$CAPTURE" "$DIR/receipt.want" <<'EOF' || e2e_fail "the reprint is not '2a VIA' and the credit's receipt"
import sys
data = open(sys.argv[1], "rb").read()[5:]
want = open(sys.argv[2], "rb").read()
if not data.startswith(b"\x1ba1\x1d!\x012a VIA\n") or not data.endswith(want):
    sys.exit("got %r" % data)
EOF
  e2e_click_until_exit "$MENU_SAIR_X" "$MENU_SAIR_Y" "$E2E_T_START" ||
    e2e_fail "still running after clicking the menu's exit button"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
  e2e_stop_capture
}

case_silent_printer_asked_once() {
  WORK=$(e2e_make_workdir) || e2e_fail "could not make the working directory"
  DIR=$(e2e_case_dir) || e2e_fail "could not make the case directory"
  CAPTURE=$DIR/printer.bin
  local questions=$DIR/questions amount_field
  read -r -a amount_field <<<"$VALOR_MONTANTE_RECT"
  e2e_start_capture "$WORK/COM1" "$CAPTURE" --status silent --questions "$questions"
  start_and_wait_window "$WORK"
  e2e_open_card 57 valor
  e2e_type_digits VALOR 20 "${amount_field[@]}"
  e2e_press_to_keypad "$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y" valor
  e2e_expect_cuts 1 "credit"
  e2e_expect_register "$REGISTER_HEAD"$'1#57#13.50#ANA#\r\n'"$REGISTER_TAIL" "credit"
  exit_by_button
  e2e_stop_capture
  # The drawer kick, the start-up's one question as it came, then the
  # receipt exactly as ever.
  {
    e2e_receipt gaveta
    printf '\x10\x04\x01\x10\x04\x02\x10\x04\x04'
    e2e_receipt credito 57 ANA 20.00 12.50 13.50 1.00
  } >"$DIR/printer.want"
  cmp "$DIR/printer.want" "$CAPTURE" >&2 || e2e_fail "the printer's bytes differ from the expected ones"
  [ "$(questions_hex "$questions")" = 010204 ] ||
    e2e_fail "asked '$(questions_hex "$questions")', expected 010204 once"
}

e2e_case "printer out of paper: the credit saved, no receipt, red message; REIMPRIMIR prints it when ready" case_paper_out_then_reprint
e2e_case "printer without status: asked once at start-up, the receipt byte-exact" case_silent_printer_asked_once
e2e_finish
