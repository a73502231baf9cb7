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
KEYPAD_OK=("$TECLADO_OK_X" "$TECLADO_OK_Y")
KEYPAD_EXIT=("$TECLADO_SAIR_X" "$TECLADO_SAIR_Y")
CRIAR_OK=("$CRIAR_OK_X" "$CRIAR_OK_Y")
CRIAR_BACK=("$CRIAR_VOLTAR_X" "$CRIAR_VOLTAR_Y")
VALOR_CANCEL=("$VALOR_CANCELAR_X" "$VALOR_CANCELAR_Y")
VALOR_CREDIT=("$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y")
VALOR_PAY=("$VALOR_PAGAR_X" "$VALOR_PAGAR_Y")
VALOR_ANNUL=("$VALOR_ANULAR_X" "$VALOR_ANULAR_Y")
# The on-screen keyboard: its own window, the size of its picture.
KBD="Teclado Virtual"
KBD_W=$QWERTY_LARGURA
KBD_H=$QWERTY_ALTURA
KBD_OK=("$QWERTY_CONFIRMAR_X" "$QWERTY_CONFIRMAR_Y")
read -r -a KBD_TEXT <<<"$QWERTY_TEXTO_RECT"

# Fields where the screens draw their entries (picture rectangles).
read -r -a KEYPAD_FIELD <<<"$TECLADO_NUMERO_RECT"  # card keypad, the number typed
read -r -a CRIAR_FIELD <<<"$CRIAR_NUMERO_RECT"     # registration keypad, the number typed
read -r -a AMOUNT_FIELD <<<"$VALOR_MONTANTE_RECT"  # amount screen, the amount typed
read -r -a BALANCE_FIELD <<<"$VALOR_SALDO_RECT"    # amount screen, the balance

ORANGE=$E2E_ORANGE # typed numbers and amounts, anti-aliased
DARK=$E2E_DARK     # black text on white

HEAD=$'Estado#Cartao#Saldo#Nome#\r\n1#57#10.00#ANA#\r\n'

# ---------------------------------------------------------------------------
# Steps

window_gone() { [ -z "$(e2e_window_id "$1")" ]; }

shows() { e2e_screen_shows "$E2E_MAIN" "$WORK/img/$1.dll" "$WORK/img/$2.dll"; }

# Waits until the main window shows picture $1 (rather than $2).
expect_screen() {
  e2e_wait_until "$E2E_T_STEP" shows "$1" "$2" ||
    { e2e_running || e2e_show_output; e2e_fail "$3: the screen is not $1.dll"; }
}

# Clicks the keys of $2 (digits, "." for the decimal point) on the keypad
# of the table prefix $1 (TECLADO, CRIAR or VALOR) of the main window, each
# one drawn in the field $3..$6 before the next.
type_digits() {
  local pad=$1 s=$2 c key x y
  shift 2
  while [ -n "$s" ]; do
    c=${s:0:1}
    s=${s:1}
    key=$c
    [ "$c" = . ] && key=PONTO
    x=${pad}_${key}_X
    y=${pad}_${key}_Y
    e2e_press_grows "$E2E_MAIN" "${!x}" "${!y}" "$@" "$ORANGE" || e2e_fail "the key $c was not drawn"
  done
}

# Types the card number $1 on the card keypad and presses OK; waits for the
# screen $2 ("valor": the card's amount screen; "criar": registration).
open_card() {
  expect_screen teclado valor "before typing card $1"
  type_digits TECLADO "$1" "${KEYPAD_FIELD[@]}"
  e2e_click "${KEYPAD_OK[@]}" || e2e_fail "could not click OK"
  case $2 in
    valor) expect_screen valor teclado "card $1 confirmed" ;;
    criar) expect_screen criar teclado "card $1 confirmed" ;;
  esac
}

# Clicks the picture point ($1, $2) and waits for the card keypad.
press_to_keypad() {
  e2e_click "$1" "$2" || e2e_fail "could not click ($1, $2)"
  expect_screen teclado "$3" "after the press at ($1, $2)"
}

# Fails unless the register holds exactly the bytes $1.
expect_register() {
  local want="$DIR/register.want"
  printf '%s' "$1" >"$want"
  if ! cmp -s "$want" "$WORK/data_cliente.dat"; then
    echo "--- register expected:" >&2
    od -c "$want" >&2
    echo "--- register found:" >&2
    od -c "$WORK/data_cliente.dat" >&2
    e2e_fail "$2: the register differs from the expected bytes"
  fi
}

cuts() { grep -c -F -- '--- corte ---' < <("$RECEIPT_PNG" --texto "$CAPTURE") || true; }
cuts_are() { [ "$(cuts)" -eq "$1" ]; }

# Waits until the printer got $1 receipts (cuts) in all.
expect_cuts() {
  e2e_wait_until "$E2E_T_STEP" cuts_are "$1" ||
    e2e_fail "$2: the printer got $(cuts) cuts, expected $1"
}

# ---------------------------------------------------------------------------
# Expected printer output

drawer() { printf '\x1bp\x00\x28\x30'; }
six_feeds_cut() { printf '\n\n\n\n\n\n\x1bi'; }
credit_receipt() { # card name before after credited
  printf '\x1ba1\x1d!\x22Cartao n: %s\n\n\x1d!\x01Cliente: %s\n\n' "$1" "$2"
  printf 'Tinha: %s Euros    Tem: %s Euros\n' "$3" "$4"
  printf '\x1d!\x00%s Euros adicionado ao seu cartao.\n' "$5"
  printf '\x1ba0\x1d!\x00'
  six_feeds_cut
}
payment_receipt() { # card name before after
  printf '\x1ba1\x1d!\x22Cartao n: %s\n\n\x1d!\x01Cliente: %s\n\n' "$1" "$2"
  printf 'Tinha: %s Euros    Tem: %s Euros\n' "$3" "$4"
  printf '\x1ba0\x1d!\x00\x1b-0\x1ba0\x1d!\x00'
  six_feeds_cut
}
annul_receipt() { # card name
  printf '\x1ba1\x1d!\x22>>> ANULADO <<<\n\n\x1d!\x22Cartao n: %s\n\n\x1d!\x01Cliente: %s\n' "$1" "$2"
  printf '\x1ba0\x1d!\x00'
  six_feeds_cut
}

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
  e2e_start_capture "$WORK/COM1" "$CAPTURE"
  e2e_start_app "$WORK" null
  [ -n "$(e2e_wait_window "$E2E_MAIN" "$E2E_T_START")" ] ||
    { e2e_show_output; e2e_fail "no window titled $E2E_MAIN"; }
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_START" ||
    { e2e_show_output; e2e_fail "window $E2E_MAIN never covered the screen"; }

  # 1. Card 42 is not in the register: registration. Its keypad starts empty.
  open_card 42 criar
  local n
  n=$(e2e_count_now "$E2E_MAIN" "${CRIAR_FIELD[@]}" "$ORANGE")
  [ "$n" = 0 ] || e2e_fail "the registration keypad does not start empty ($n orange pixels)"
  type_digits CRIAR 42 "${CRIAR_FIELD[@]}"
  e2e_click "${CRIAR_OK[@]}" || e2e_fail "could not click the registration OK"
  [ -n "$(e2e_wait_window "$KBD" "$E2E_T_STEP")" ] || e2e_fail "the keyboard did not open for the name"
  local l x y
  for l in R U I; do
    x=QWERTY_${l}_X
    y=QWERTY_${l}_Y
    e2e_press_grows "$KBD" "${!x}" "${!y}" "${KBD_TEXT[@]}" "$DARK" "$KBD_W" "$KBD_H" ||
      e2e_fail "the keyboard key $l was not drawn"
  done
  e2e_click_in "$KBD" "${KBD_OK[@]}" "$KBD_W" "$KBD_H" || e2e_fail "could not click the keyboard's confirm key"
  e2e_wait_until "$E2E_T_STEP" window_gone "$KBD" || e2e_fail "the keyboard stayed open"
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_STEP" || e2e_fail "the main window is not full screen after the keyboard"
  expect_screen teclado criar "after the registration"
  expect_register "$HEAD"$'1#42#0#RUI#\r\n' "registration of 42 RUI"
  [ "$(e2e_size "$CAPTURE")" -eq 5 ] || e2e_fail "the registration printed something"

  # 2. Credit: a purchase of 40.00 at 5 per cent adds 2.00 to the balance 0.
  open_card 42 valor
  n=$(e2e_count_now "$E2E_MAIN" "${BALANCE_FIELD[@]}" "$ORANGE")
  [ "${n:-0}" -gt 0 ] || e2e_fail "the amount screen shows no balance"
  type_digits VALOR 40 "${AMOUNT_FIELD[@]}"
  press_to_keypad "${VALOR_CREDIT[@]}" valor
  expect_register "$HEAD"$'1#42#2.00#RUI#\r\n' "credit of 40.00 at 5 per cent"
  expect_cuts 1 "credit"

  # 3. Payment of 1.50 from 2.00.
  open_card 42 valor
  type_digits VALOR 1.50 "${AMOUNT_FIELD[@]}"
  press_to_keypad "${VALOR_PAY[@]}" valor
  expect_register "$HEAD"$'1#42#0.50#RUI#\r\n' "payment of 1.50"
  expect_cuts 2 "payment"

  # 4. Looked up and left with the cancel key: nothing written or printed.
  local size
  size=$(e2e_size "$CAPTURE")
  open_card 42 valor
  press_to_keypad "${VALOR_CANCEL[@]}" valor
  expect_register "$HEAD"$'1#42#0.50#RUI#\r\n' "cancelled look-up"
  [ "$(e2e_size "$CAPTURE")" -eq "$size" ] || e2e_fail "the cancelled look-up printed something"

  # 5. Annulment: status 0, the balance kept.
  open_card 42 valor
  press_to_keypad "${VALOR_ANNUL[@]}" valor
  expect_register "$HEAD"$'0#42#0.50#RUI#\r\n' "annulment"
  expect_cuts 3 "annulment"
  [ "$(e2e_size "$CAPTURE")" -gt "$size" ] || e2e_fail "the annulment printed nothing"

  # 6. The annulled card is no longer found: the registration screen comes,
  # not the amount screen; its back key leaves everything as it was.
  open_card 42 criar
  shows criar valor || e2e_fail "the annulled card brought the amount screen"
  press_to_keypad "${CRIAR_BACK[@]}" criar
  expect_register "$HEAD"$'0#42#0.50#RUI#\r\n' "back from the registration of the annulled card"

  e2e_click_until_exit "${KEYPAD_EXIT[@]}" "$E2E_T_START" ||
    e2e_fail "still running after clicking the keypad's exit button"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
  if grep -q -F "Problema na porta serie" "$APP_OUT" "$APP_ERR"; then
    e2e_show_output
    e2e_fail "the console reports a port problem"
  fi
  e2e_stop_capture
  expect_register "$HEAD"$'0#42#0.50#RUI#\r\n' "after the exit"

  # The printer: the drawer kick at start-up, then the three receipts, byte
  # for byte, and nothing else (the cancelled look-up printed nothing).
  "$RECEIPT_PNG" --texto "$CAPTURE" >"$DIR/transcript" || e2e_fail "receipt_png failed"
  if [ "$(cat "$DIR/transcript")" != "$EXPECTED_TRANSCRIPT" ]; then
    diff <(printf '%s\n' "$EXPECTED_TRANSCRIPT") "$DIR/transcript" >&2
    e2e_fail "the printer transcript differs from the expected one"
  fi
  {
    drawer
    credit_receipt 42 RUI 0.00 2.00 2.00
    payment_receipt 42 RUI 2.00 0.50
    annul_receipt 42 RUI
  } >"$DIR/printer.want"
  if ! cmp "$DIR/printer.want" "$CAPTURE" >&2; then
    e2e_fail "the printer's bytes differ from the expected ones ($CAPTURE)"
  fi
  # The credit receipt alone, as hexadecimal, for a readable failure.
  local want got
  want=$(credit_receipt 42 RUI 0.00 2.00 2.00 | od -An -v -tx1 | tr -s ' \n' ' ')
  got=$(tail -c +6 "$CAPTURE" | head -c "$(credit_receipt 42 RUI 0.00 2.00 2.00 | wc -c)" |
    od -An -v -tx1 | tr -s ' \n' ' ')
  [ "$want" = "$got" ] || e2e_fail "credit receipt bytes: $got, expected $want"
}

e2e_case "a shift: register 42 RUI, credit 40 at 5%, pay 1.50, look up and cancel, annul, annulled card not found; register and receipts byte-exact; exit 1" case_shift
e2e_finish
