#!/usr/bin/env bash
# An accented name on the real binary under Xvfb+openbox, the receipt
# printer a pseudo-terminal: a register from an older Windows program
# (Windows-1252) holds JOÃO; the amount screen draws its accent, a credit
# prints the receipt in the code page of the configuration's line 10
# (WPC1252, ESC t 16) and the record keeps the name's bytes.
# Usage: bash names_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
# Memory that Qt and the libraries below it keep until the end is not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$E2E_SRC/tests/lsan.supp:print_suppressions=0}
e2e_start_x

case_accented_credit() {
  WORK=$(e2e_make_workdir) || e2e_fail "no working directory"
  DIR=$(e2e_case_dir)
  CAPTURE=$DIR/printer.bin
  # Lines 8 and 9 empty (the files), line 10 the code page.
  printf '\n\nWPC1252\n' >>"$WORK/data_config.dat"
  printf 'Estado#Cartao#Saldo#Nome#\r\n1#57#10.00#JO\xc3O#\r\n' >"$WORK/data_cliente.dat"
  e2e_start_terminal
  e2e_open_card 57 valor

  # The tilde over the A: dark pixels above the capitals' tops, in the band
  # of the name field that an unaccented name leaves blank (capitals of the
  # small font stand about 15 pixels above the baseline).
  local field
  read -r -a field <<<"$VALOR_NOME_RECT"
  e2e_wait_until "$E2E_T_STEP" e2e_region_count_is "$E2E_MAIN" "$VALOR_NOME_BASE_X" "${field[1]}" \
    "${field[2]}" $((VALOR_NOME_BASE_Y - 17)) "$E2E_DARK" -gt 0 ||
    e2e_fail "no accent drawn over the name on the amount screen"

  read -r -a field <<<"$VALOR_MONTANTE_RECT"
  e2e_type_digits VALOR 20 "${field[@]}"
  e2e_press_to_keypad "$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y" valor
  e2e_expect_cuts 1 "the credit"
  e2e_expect_register $'Estado#Cartao#Saldo#Nome#\r\n1#57#11.00#JO\xc3O#\r\n' "the credit"

  # The drawer kick of the start, then the credit's receipt as the
  # terminal's own receipt code prints it on page WPC1252 (ESC t 16 before
  # the name, the name in that page).
  {
    e2e_receipt gaveta
    e2e_receipt --pagina WPC1252 credito 57 $'JO\xc3O' 20.00 10.00 11.00 1.00
  } >"$DIR/printer.want"
  LC_ALL=C grep -q -F $'\x1bt\x10Cliente: JO\xc3O' "$DIR/printer.want" ||
    e2e_fail "the expected receipt does not select WPC1252 before the name"
  e2e_click_until_exit "$TECLADO_SAIR_X" "$TECLADO_SAIR_Y" "$E2E_T_START" ||
    e2e_fail "still running after clicking the keypad's exit button"
  e2e_stop_capture
  if ! cmp -s "$DIR/printer.want" "$CAPTURE"; then
    od -c "$DIR/printer.want" >&2
    od -c "$CAPTURE" >&2
    e2e_fail "the printer's bytes differ from the receipt in WPC1252"
  fi
  e2e_expect_no_sanitizer_report
}

e2e_case "register in Windows-1252 with JOAO (A tilde): accent drawn, credit receipt with ESC t 16 and the name in WPC1252, record bytes kept" case_accented_credit
e2e_finish
