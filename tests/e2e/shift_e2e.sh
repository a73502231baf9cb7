#!/usr/bin/env bash
# A whole shift on the real binary under Xvfb+openbox, the receipt printer a
# pseudo-terminal: a new card is registered, credited, paid from, looked up
# and left alone, annulled, and then no longer found; the register is checked
# byte for byte after every step and the printer's bytes at the end.
# Usage: bash shift_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
# Memory that Qt and the libraries below it keep until the end is not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$E2E_SRC/tests/lsan.supp:print_suppressions=0}
RECEIPT_PNG=$E2E_BUILD/receipt_png
[ -x "$RECEIPT_PNG" ] || { echo "no $RECEIPT_PNG (build the receipt_png target)" >&2; exit 2; }
e2e_start_x

# Picture points (the middles of the hit rectangles) and fields, all from
# the terminal's tables (tools/print_tables.cpp, loaded by e2e_init). A digit key
# is looked up on the keypad it is pressed on: TECLADO (card number), CRIAR
# (registration) or VALOR (amount), e.g. VALOR_7_X.
KEYPAD_EXIT=("$TECLADO_SAIR_X" "$TECLADO_SAIR_Y")
CRIAR_OK=("$CRIAR_OK_X" "$CRIAR_OK_Y")
CRIAR_BACK=("$CRIAR_VOLTAR_X" "$CRIAR_VOLTAR_Y")
VALOR_CANCEL=("$VALOR_CANCELAR_X" "$VALOR_CANCELAR_Y")
VALOR_CREDIT=("$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y")
VALOR_PAY=("$VALOR_PAGAR_X" "$VALOR_PAGAR_Y")
VALOR_ANNUL=("$VALOR_ANULAR_X" "$VALOR_ANULAR_Y")

# Fields where the screens draw their entries (picture rectangles).
read -r -a CRIAR_FIELD <<<"$CRIAR_NUMERO_RECT"     # registration keypad, the number typed
read -r -a AMOUNT_FIELD <<<"$VALOR_MONTANTE_RECT"  # amount screen, the amount typed
read -r -a BALANCE_FIELD <<<"$VALOR_SALDO_RECT"    # amount screen, the balance

ORANGE=$E2E_ORANGE # typed numbers and amounts, anti-aliased

HEAD=$'Estado#Cartao#Saldo#Nome#\r\n1#57#10.00#ANA#\r\n'

# ---------------------------------------------------------------------------
# Expected printer output

EXPECTED_TRANSCRIPT='--- gaveta: pino 2, 80 ms / 96 ms ---
[centro 3x3] Cartao n: 42
[centro 3x3]
[centro 1x2] Cliente: RUI
[centro 1x2]
[centro 1x2] Tinha: 0.00 Euros    Tem: 2.00 Euros
[centro 1x1] 2.00 Euros adicionado ao seu cartao.
[esq 1x1]
[esq 1x1]
[esq 1x1]
[esq 1x1]
[esq 1x1]
[esq 1x1]
--- corte ---
[centro 3x3] Cartao n: 42
[centro 3x3]
[centro 1x2] Cliente: RUI
[centro 1x2]
[centro 1x2] Tinha: 2.00 Euros    Tem: 0.50 Euros
[esq 1x1]
[esq 1x1]
[esq 1x1]
[esq 1x1]
[esq 1x1]
[esq 1x1]
--- corte ---
[centro 3x3] >>> ANULADO <<<
[centro 3x3]
[centro 3x3] Cartao n: 42
[centro 3x3]
[centro 1x2] Cliente: RUI
[esq 1x1]
[esq 1x1]
[esq 1x1]
[esq 1x1]
[esq 1x1]
[esq 1x1]
--- corte ---'

# ---------------------------------------------------------------------------

case_shift() {
  WORK=$(e2e_make_workdir) || e2e_fail "no working directory"
  DIR=$(e2e_case_dir)
  e2e_write_config "$WORK" 0 COM1 9600 5
  printf '%s' "$HEAD" >"$WORK/data_cliente.dat"
  CAPTURE=$DIR/printer.bin
  e2e_start_terminal

  # 1. Card 42 is not in the register: registration. Its keypad starts empty.
  e2e_open_card 42 criar
  local n
  n=$(e2e_count_now "$E2E_MAIN" "${CRIAR_FIELD[@]}" "$ORANGE")
  [ "$n" = 0 ] || e2e_fail "the registration keypad does not start empty ($n orange pixels)"
  e2e_type_digits CRIAR 42 "${CRIAR_FIELD[@]}"
  e2e_click "${CRIAR_OK[@]}" || e2e_fail "could not click the registration OK"
  e2e_type_name R U I
  e2e_expect_screen teclado criar "after the registration"
  e2e_expect_register "$HEAD"$'1#42#0#RUI#\r\n' "registration of 42 RUI"
  [ "$(e2e_size "$CAPTURE")" -eq 5 ] || e2e_fail "the registration printed something"

  # 2. Credit: a purchase of 40.00 at 5 per cent adds 2.00 to the balance 0.
  e2e_open_card 42 valor
  n=$(e2e_count_now "$E2E_MAIN" "${BALANCE_FIELD[@]}" "$ORANGE")
  [ "${n:-0}" -gt 0 ] || e2e_fail "the amount screen shows no balance"
  e2e_type_digits VALOR 40 "${AMOUNT_FIELD[@]}"
  e2e_press_to_keypad "${VALOR_CREDIT[@]}" valor
  e2e_expect_register "$HEAD"$'1#42#2.00#RUI#\r\n' "credit of 40.00 at 5 per cent"
  e2e_expect_cuts 1 "credit"

  # 3. Payment of 1.50 from 2.00.
  e2e_open_card 42 valor
  e2e_type_digits VALOR 1.50 "${AMOUNT_FIELD[@]}"
  e2e_press_to_keypad "${VALOR_PAY[@]}" valor
  e2e_expect_register "$HEAD"$'1#42#0.50#RUI#\r\n' "payment of 1.50"
  e2e_expect_cuts 2 "payment"

  # 4. Looked up and left with the cancel key: nothing written or printed.
  local size
  size=$(e2e_size "$CAPTURE")
  e2e_open_card 42 valor
  e2e_press_to_keypad "${VALOR_CANCEL[@]}" valor
  e2e_expect_register "$HEAD"$'1#42#0.50#RUI#\r\n' "cancelled look-up"
  [ "$(e2e_size "$CAPTURE")" -eq "$size" ] || e2e_fail "the cancelled look-up printed something"

  # 5. Annulment: status 0, the balance kept.
  e2e_open_card 42 valor
  e2e_press_to_keypad "${VALOR_ANNUL[@]}" valor
  e2e_expect_register "$HEAD"$'0#42#0.50#RUI#\r\n' "annulment"
  e2e_expect_cuts 3 "annulment"
  [ "$(e2e_size "$CAPTURE")" -gt "$size" ] || e2e_fail "the annulment printed nothing"

  # 6. The annulled card is no longer found: the registration screen comes,
  # not the amount screen; its back key leaves everything as it was.
  e2e_open_card 42 criar
  e2e_shows criar valor || e2e_fail "the annulled card brought the amount screen"
  e2e_press_to_keypad "${CRIAR_BACK[@]}" criar
  e2e_expect_register "$HEAD"$'0#42#0.50#RUI#\r\n' "back from the registration of the annulled card"

  e2e_click_until_exit "${KEYPAD_EXIT[@]}" "$E2E_T_START" ||
    e2e_fail "still running after clicking the keypad's exit button"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
  if grep -q -F "Problema na porta serie" "$APP_OUT" "$APP_ERR"; then
    e2e_show_output
    e2e_fail "the console reports a port problem"
  fi
  e2e_stop_capture
  e2e_expect_register "$HEAD"$'0#42#0.50#RUI#\r\n' "after the exit"

  # The printer: the drawer kick at start-up, then the three receipts, byte
  # for byte, and nothing else (the cancelled look-up printed nothing).
  "$RECEIPT_PNG" --texto "$CAPTURE" >"$DIR/transcript" || e2e_fail "receipt_png failed"
  if [ "$(cat "$DIR/transcript")" != "$EXPECTED_TRANSCRIPT" ]; then
    diff <(printf '%s\n' "$EXPECTED_TRANSCRIPT") "$DIR/transcript" >&2
    e2e_fail "the printer transcript differs from the expected one"
  fi
  {
    e2e_drawer_kick
    e2e_credit_receipt 42 RUI 0.00 2.00 2.00
    e2e_payment_receipt 42 RUI 2.00 0.50
    e2e_annul_receipt 42 RUI
  } >"$DIR/printer.want"
  if ! cmp "$DIR/printer.want" "$CAPTURE" >&2; then
    e2e_fail "the printer's bytes differ from the expected ones ($CAPTURE)"
  fi
  # The credit receipt alone, as hexadecimal, for a readable failure.
  local want got
  want=$(e2e_credit_receipt 42 RUI 0.00 2.00 2.00 | od -An -v -tx1 | tr -s ' \n' ' ')
  got=$(tail -c +6 "$CAPTURE" | head -c "$(e2e_credit_receipt 42 RUI 0.00 2.00 2.00 | wc -c)" |
    od -An -v -tx1 | tr -s ' \n' ' ')
  [ "$want" = "$got" ] || e2e_fail "credit receipt bytes: $got, expected $want"
}

e2e_case "a shift: register 42 RUI, credit 40 at 5%, pay 1.50, look up and cancel, annul, annulled card not found; register and receipts byte-exact; exit 1" case_shift
e2e_finish
