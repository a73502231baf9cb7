#!/usr/bin/env bash
# The journal of operations "Diario de operacoes.csv" with the real binary
# under Xvfb+openbox, the receipt printer a pseudo-terminal: a whole shift
# through the amount screen, its history window and the menu's journal
# buttons (reprint, reversal, drawer, day close), then an annulment and a
# registration; the journal, the register and the printer's bytes are
# checked byte for byte, the journal also read back by Python's csv module.
# A second case presses ESTORNAR on an operation already reversed: the menu
# says so in red and nothing changes. A third moves a lost card's balance to
# a new card with TRANSFERIR.
# Usage: bash journal_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
# Memory that Qt and the libraries below it keep until the end is not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$E2E_SRC/tests/lsan.supp:print_suppressions=0}
RECEIPT_PNG=$E2E_BUILD/receipt_png
[ -x "$RECEIPT_PNG" ] || { echo "no $RECEIPT_PNG (build the receipt_png target)" >&2; exit 2; }
e2e_start_x

# Picture points (the middles of the hit rectangles) and fields, all from
# the terminal's tables (tools/print_tables.cpp, loaded by e2e_init). A digit
# key is looked up on the keypad it is pressed on: TECLADO (card number),
# CRIAR (registration) or VALOR (amount), e.g. VALOR_7_X.
KEYPAD_EXIT=("$TECLADO_SAIR_X" "$TECLADO_SAIR_Y")
KEYPAD_BACK=("$TECLADO_VOLTAR_X" "$TECLADO_VOLTAR_Y")
CRIAR_OK=("$CRIAR_OK_X" "$CRIAR_OK_Y")
VALOR_CREDIT=("$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y")
VALOR_PAY=("$VALOR_PAGAR_X" "$VALOR_PAGAR_Y")
VALOR_ANNUL=("$VALOR_ANULAR_X" "$VALOR_ANULAR_Y")
VALOR_HISTORY=("$VALOR_HISTORICO_X" "$VALOR_HISTORICO_Y")
MENU_KEYPAD=("$MENU_TECLADO_X" "$MENU_TECLADO_Y")
MENU_EXIT=("$MENU_SAIR_X" "$MENU_SAIR_Y")
MENU_REPRINT=("$MENU_REIMPRIMIR_X" "$MENU_REIMPRIMIR_Y")
MENU_REVERSE=("$MENU_ESTORNAR_X" "$MENU_ESTORNAR_Y")
MENU_DRAWER=("$MENU_GAVETA_X" "$MENU_GAVETA_Y")
MENU_CLOSE=("$MENU_FECHO_X" "$MENU_FECHO_Y")
MENU_TRANSFER=("$MENU_TRANSFERIR_X" "$MENU_TRANSFERIR_Y")
KEYPAD_OK=("$TECLADO_OK_X" "$TECLADO_OK_Y")
read -r -a KEYPAD_MESSAGE <<<"$TECLADO_MENSAGEM_RECT" # the keypad's message field
read -r -a KEYPAD_NUMBER <<<"$TECLADO_NUMERO_RECT"
# The card history window: full screen, a picture the size of the screens'.
HIST="Historico do cartao"
HIST_CLOSE=("$HISTORICO_FECHAR_X" "$HISTORICO_FECHAR_Y")
read -r -a HIST_TITLE <<<"$HISTORICO_CARTAO_RECT" # card number and name

# Fields where the screens draw their entries (picture rectangles).
read -r -a CRIAR_FIELD <<<"$CRIAR_NUMERO_RECT"    # registration keypad, the number typed
read -r -a AMOUNT_FIELD <<<"$VALOR_MONTANTE_RECT" # amount screen, the amount typed
read -r -a MESSAGE <<<"$MENU_MENSAGEM_RECT"       # the menu's message field

# The history's first two lines: their text from a little above the
# baseline to a little below it, across the list (inside its frame).
read -r -a HIST_LIST <<<"$HISTORICO_LISTA_RECT"
hist_line() { # index: "x0 y0 x1 y1"
  local base=$((HISTORICO_PRIMEIRA_Y + $1 * HISTORICO_PASSO))
  echo "$((HIST_LIST[0] + 4)) $((base - 13)) $((HIST_LIST[2] - 2)) $((base + 4))"
}
read -r -a HIST_LINE1 <<<"$(hist_line 0)"
read -r -a HIST_LINE2 <<<"$(hist_line 1)"
for line in "${HIST_LINE1[*]}" "${HIST_LINE2[*]}"; do
  e2e_inside "$line" "$HISTORICO_LISTA_RECT" ||
    { echo "the history line ($line) is outside the list's area ($HISTORICO_LISTA_RECT)" >&2; exit 2; }
done

# The menu's message field, split for telling a refusal from the reversal's
# question, at places taken from the texts as the screens draw them
# (TEXTO_* of print_tables: boxes whose ink lies a pixel or three inside).
# A refusal is one line in the big font on the field's baseline: "Operacao
# ja estornada" ends left of SHORT_RIGHT, every other one-line message of
# the menu, and the question's second line, end right of it. The question
# is two smaller lines on the baselines of the fields "pergunta" and
# "confirmar": its first line's caps reach above SHORT_TOP, the refusal's
# stay below it.
read -r -a REFUSAL <<<"$TEXTO_MENU_MENSAGEM_OPERACAO_JA_ESTORNADA_RECT"
read -r -a CONFIRM <<<"$TEXTO_MENU_CONFIRMAR_PRIMA_ESTORNAR_DE_NOVO_PARA_CONFIRMAR_RECT"
# The nearest end right of the refusal's, among the menu's other texts.
next_right=${CONFIRM[2]}
for v in $(compgen -v | grep -E '^TEXTO_MENU_.*_RECT$'); do
  read -r -a box <<<"${!v}"
  if [ "${box[2]}" -gt "${REFUSAL[2]}" ] && [ "${box[2]}" -lt "$next_right" ]; then next_right=${box[2]}; fi
done
# The question's first line: the same small font as its second line, whose
# box gives the font's height above the baseline.
QUESTION_TOP=$((MENU_PERGUNTA_BASE_Y - (MENU_CONFIRMAR_BASE_Y - CONFIRM[1])))
SHORT_RIGHT=$(((REFUSAL[2] + next_right) / 2))
SHORT_TOP=$(((QUESTION_TOP + REFUSAL[1]) / 2))
# Three pixels of ink on either side of each edge, at least.
[ $((SHORT_RIGHT - REFUSAL[2])) -ge 3 ] && [ $((next_right - SHORT_RIGHT)) -ge 6 ] &&
  [ $((SHORT_TOP - QUESTION_TOP)) -ge 3 ] && [ $((REFUSAL[1] - SHORT_TOP)) -ge 3 ] ||
  { echo "no room between the refusal and the other texts (right $SHORT_RIGHT, top $SHORT_TOP)" >&2; exit 2; }
SHORT_LINE=("${MESSAGE[0]}" "$SHORT_TOP" "$SHORT_RIGHT" "${MESSAGE[3]}")
RIGHT_ZONE=("$SHORT_RIGHT" "${MESSAGE[1]}" "${MESSAGE[2]}" "${MESSAGE[3]}")
TOP_STRIP=("${MESSAGE[0]}" "${MESSAGE[1]}" "$SHORT_RIGHT" "$SHORT_TOP")
for zone in "${SHORT_LINE[*]}" "${RIGHT_ZONE[*]}" "${TOP_STRIP[*]}"; do
  e2e_inside "$zone" "$MENU_MENSAGEM_RECT" ||
    { echo "the message zone ($zone) is outside the field ($MENU_MENSAGEM_RECT)" >&2; exit 2; }
done

ORANGE=$E2E_ORANGE # typed numbers and amounts, anti-aliased
DARK=$E2E_DARK     # black text on white
RED=$E2E_RED       # warnings, the reversal's question

JOURNAL_NAME=$E2E_JOURNAL_NAME
JOURNAL_HEADING=$E2E_JOURNAL_HEADING_SEALED
WHEN=$E2E_WHEN
SEAL=$E2E_SEAL
BASE_TOOL=$E2E_BUILD/tolvenar_base
[ -x "$BASE_TOOL" ] || { echo "no $BASE_TOOL (build the tolvenar_base target)" >&2; exit 2; }

# A customer whose name holds ";" and a double quote, both of which the
# journal must quote; the register's "#" fields take them as they are.
ODD_NAME='SILVA; "ZE"'
ODD_FIELD='"SILVA; ""ZE"""'

# ---------------------------------------------------------------------------
# Steps

# From the card keypad to the menu with its back key. The idle keypad
# replaces its window now and then, which can swallow a click: the key is
# pressed again while the keypad is still on show (never once the menu is,
# where the same place is the keypad button).
keypad_to_menu() {
  local deadline=$((SECONDS + E2E_T_STEP))
  while [ "$SECONDS" -lt "$deadline" ]; do
    e2e_running || { e2e_show_output; e2e_fail "the terminal ended on the way to the menu"; }
    if e2e_shows teclado modo; then
      e2e_click "${KEYPAD_BACK[@]}" || { sleep 0.2; continue; }
      e2e_wait_until 10 e2e_shows modo teclado && return 0
    elif e2e_shows modo teclado; then
      return 0
    else
      sleep 0.2
    fi
  done
  e2e_fail "the keypad's back key did not bring the menu"
}

# A button of the menu; the menu must be on show.
menu_press() {
  e2e_expect_screen modo teclado "before pressing $3 on the menu"
  e2e_click "$1" "$2" || e2e_fail "could not click $3 on the menu"
}

# The journal's operation lines (its lines but the heading); 0 while it does
# not exist.
journal_rows() {
  local n
  [ -f "$WORK/$JOURNAL_NAME" ] || { echo 0; return; }
  n=$(wc -l <"$WORK/$JOURNAL_NAME")
  echo $((n > 0 ? n - 1 : 0))
}
rows_are() { [ "$(journal_rows)" -eq "$1" ]; }

# Waits until the journal holds $1 operation lines.
expect_rows() {
  e2e_wait_until "$E2E_T_STEP" rows_are "$1" ||
    { cat -v "$WORK/$JOURNAL_NAME" >&2 2>/dev/null; e2e_fail "$2: the journal has $(journal_rows) lines, expected $1"; }
}

# Field $2 (1-based) of the journal's operation line $1 (no field before the
# name is ever quoted).
journal_field() {
  awk -F';' -v n="$1" -v f="$2" 'NR == n + 1 { sub(/\r$/, ""); print $f }' "$WORK/$JOURNAL_NAME"
}

size_is() { [ "$(e2e_size "$1")" -eq "$2" ]; }

# Red pixels in the picture rectangle $2..$5 of the main window on the root
# screenshot $1 (so that several zones are counted on one moment's screen).
red_in_shot() {
  local geom crop n
  geom=$(e2e_region_geometry "$(e2e_window_id "$E2E_MAIN")" "$2" "$3" "$4" "$5" "$E2E_PIC_W" "$E2E_PIC_H") ||
    return 1
  crop=$(mktemp "$E2E_TMP/crop.XXXXXX")
  convert "png:$1" -crop "$geom" +repage "png:$crop" 2>/dev/null && n=$(e2e_count_pixels "$crop" "$RED")
  rm -f "$crop"
  [ -n "${n:-}" ] && echo "$n"
}

# Takes one screenshot of the whole screen while the main window covers it
# and sets RED_SHORT, RED_RIGHT and RED_TOP: the red pixels of the message
# field's zones.
message_counts() {
  local shot ok=1
  RED_SHORT=- RED_RIGHT=- RED_TOP=-
  e2e_is_fullscreen "$E2E_MAIN" || return 1
  shot=$(mktemp "$E2E_TMP/screen.XXXXXX")
  timeout 20 import -window root "png:$shot" 2>/dev/null &&
    RED_SHORT=$(red_in_shot "$shot" "${SHORT_LINE[@]}") &&
    RED_RIGHT=$(red_in_shot "$shot" "${RIGHT_ZONE[@]}") &&
    RED_TOP=$(red_in_shot "$shot" "${TOP_STRIP[@]}") && ok=0
  rm -f "$shot"
  return $ok
}

# No red in the message field.
message_clear() { e2e_region_count_is "$E2E_MAIN" "${MESSAGE[@]}" "$RED" -eq 0; }
# Nothing at all in the message field: no red, and no light red notice
# ("Estorno feito", "Recibo reimpresso", "Gaveta aberta").
message_empty() {
  message_clear && e2e_region_count_is "$E2E_MAIN" "${MESSAGE[@]}" "$E2E_LIGHT_RED" -eq 0
}
# The reversal's question: its lines reach where no one-line refusal does
# (one crop only: the confirmation must follow within five seconds).
question_shown() { e2e_region_count_is "$E2E_MAIN" "${RIGHT_ZONE[@]}" "$RED" -gt 0; }
# "Operacao ja estornada": one short line in the big font, nothing else red.
# RED_SEEN keeps the counts of the last look that found red, for the report.
RED_SEEN="no red seen"
refusal_shown() {
  message_counts || return 1
  [ $((RED_SHORT + RED_RIGHT + RED_TOP)) -eq 0 ] ||
    RED_SEEN="$RED_SHORT red pixels in its line, $RED_RIGHT right of it, $RED_TOP above it"
  [ "$RED_SHORT" -gt 50 ] && [ "$RED_RIGHT" -eq 0 ] && [ "$RED_TOP" -eq 0 ]
}

# A button that asks first ($1 $2, named $3: ESTORNAR, FECHO DO DIA) pressed
# twice: the question, then its confirmation within the five seconds it
# waits, until the journal holds $4 lines. A confirmation that
# came too late only asks again (the journal does not grow): the pair is
# pressed again once that question has gone, at most three times.
press_confirmed() {
  local attempt
  for attempt in 1 2 3; do
    e2e_wait_until "$E2E_T_STEP" message_clear || e2e_fail "the menu's message field does not clear"
    menu_press "$1" "$2" "$3"
    e2e_wait_until "$E2E_T_STEP" question_shown ||
      e2e_fail "the first $3 shows no question in the message field"
    e2e_click "$1" "$2" || e2e_fail "could not click $3 to confirm"
    e2e_wait_until 15 rows_are "$4" && return 0
    e2e_log "no line after the second $3 (try $attempt); again"
  done
  e2e_fail "$3 pressed twice journaled nothing"
}
reverse_last() { press_confirmed "${MENU_REVERSE[@]}" ESTORNAR "$1"; }

# Clicks the exit button at ($1, $2) until the terminal ends; it must end
# with status 1, quietly.
exit_terminal() {
  e2e_click_until_exit "$1" "$2" "$E2E_T_START" || e2e_fail "still running after clicking $3"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
  if grep -q -i -E "Problema na porta serie|diario" "$APP_OUT" "$APP_ERR"; then
    e2e_show_output
    e2e_fail "the console reports a port or journal problem"
  fi
  e2e_stop_capture
}

# A screenshot of the main window, reduced for e2e_rmse, into the file $1.
main_shot() {
  local id
  e2e_is_fullscreen "$E2E_MAIN" || return 1
  id=$(e2e_window_id "$E2E_MAIN")
  e2e_screenshot "$id" "$1.tmp" && convert "png:$1.tmp" -resize "$E2E_CMP_SIZE!" "png:$1" && rm -f "$1.tmp"
}

# True when the main window looks as in the reduced screenshot $1.
main_looks_like() {
  local now=$DIR/now.png d
  main_shot "$now" || return 1
  d=$(e2e_rmse "$now" "$1")
  [ -n "$d" ] && awk -v d="$d" 'BEGIN { exit !(d < 0.002) }'
}

# ---------------------------------------------------------------------------

# The register through the shift: card 57 of ANA and card 81 of the odd
# name; 42 is registered at the end.
HEAD=$'Estado#Cartao#Saldo#Nome#\r\n'
# Fails unless the register holds the heading, card 57 with balance $1,
# card 81 with status $2 and balance $3, then the bytes $4; $5 the step.
expect_shift_register() {
  local want
  printf -v want '%s1#57#%s#ANA#\r\n%s#81#%s#%s#\r\n%s' "$HEAD" "$1" "$2" "$3" "$ODD_NAME" "$4"
  e2e_expect_register "$want" "$5"
}

case_shift() {
  WORK=$(e2e_make_workdir) || e2e_fail "no working directory"
  DIR=$(e2e_case_dir)
  CAPTURE=$DIR/printer.bin
  local journal=$WORK/$JOURNAL_NAME n
  printf '%s1#57#10.00#ANA#\r\n1#81#3.00#%s#\r\n' "$HEAD" "$ODD_NAME" >"$WORK/data_cliente.dat"
  [ ! -e "$journal" ] || e2e_fail "the working directory already holds a journal"
  e2e_start_terminal

  # 0. The start-up drawer kick is the journal's first line.
  e2e_log "step: start-up"
  expect_rows 1 "start-up"
  [ "$(journal_field 1 3)" = GAVETA ] || e2e_fail "the first journal line is $(journal_field 1 3), not GAVETA"

  # 1. Credit: a purchase of 40.00 at 5 per cent adds 2.00 to card 81's 3.00.
  e2e_log "step: credit"
  e2e_open_card 81 valor
  e2e_type_digits VALOR 40 "${AMOUNT_FIELD[@]}"
  e2e_press_to_keypad "${VALOR_CREDIT[@]}" valor
  e2e_expect_cuts 1 "credit"
  expect_rows 2 "credit"
  expect_shift_register 10.00 1 5.00 "" "credit of 40.00 at 5 per cent"

  # 2. Payment of 1.50 from card 57's 10.00.
  e2e_log "step: payment"
  e2e_open_card 57 valor
  e2e_type_digits VALOR 1.50 "${AMOUNT_FIELD[@]}"
  e2e_press_to_keypad "${VALOR_PAY[@]}" valor
  e2e_expect_cuts 2 "payment"
  expect_rows 3 "payment"
  expect_shift_register 8.50 1 5.00 "" "payment of 1.50"

  # 3. The history over the amount screen, with an amount typed: it lists
  # card 57's one line (of the journal's three), and once closed the amount
  # screen is as it was, its typed 2 paid.
  e2e_log "step: history"
  e2e_open_card 57 valor
  e2e_type_digits VALOR 2 "${AMOUNT_FIELD[@]}"
  local before=$DIR/before-history.png size typed
  e2e_wait_until "$E2E_T_STEP" main_shot "$before" || e2e_fail "no screenshot of the amount screen"
  typed=$(e2e_count_now "$E2E_MAIN" "${AMOUNT_FIELD[@]}" "$ORANGE")
  [ "${typed:-0}" -gt 0 ] || e2e_fail "the amount typed is not drawn"
  size=$(e2e_size "$CAPTURE")
  e2e_click "${VALOR_HISTORY[@]}" || e2e_fail "could not click HISTORICO"
  [ -n "$(e2e_wait_window "$HIST" "$E2E_T_STEP")" ] || e2e_fail "no window titled $HIST"
  e2e_wait_fullscreen "$HIST" "$E2E_T_STEP" || e2e_fail "the history window never covered the screen"
  e2e_wait_until "$E2E_T_STEP" e2e_region_count_is "$HIST" "${HIST_LINE1[@]}" "$DARK" -gt 30 ||
    e2e_fail "the history lists no line for card 57"
  e2e_wait_until "$E2E_T_STEP" e2e_region_count_is "$HIST" "${HIST_TITLE[@]}" "$DARK" -gt 30 ||
    e2e_fail "the history window shows no card number and name"
  e2e_wait_until "$E2E_T_STEP" e2e_region_count_is "$HIST" "${HIST_LINE2[@]}" "$DARK" -eq 0 ||
    e2e_fail "the history of card 57 lists a second line: other cards' lines?"
  e2e_click_in "$HIST" "${HIST_CLOSE[@]}" || e2e_fail "could not click the history's FECHAR"
  e2e_wait_until "$E2E_T_STEP" e2e_window_gone "$HIST" || e2e_fail "the history window stayed open after FECHAR"
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_STEP" || e2e_fail "the main window is not full screen after the history"
  e2e_expect_screen valor teclado "after the history"
  e2e_wait_until "$E2E_T_STEP" main_looks_like "$before" ||
    e2e_fail "the amount screen is not as it was before the history"
  n=$(e2e_count_now "$E2E_MAIN" "${AMOUNT_FIELD[@]}" "$ORANGE")
  [ "$n" = "$typed" ] || e2e_fail "the amount typed before the history is drawn otherwise ($n orange pixels, $typed before)"
  rows_are 3 || e2e_fail "the history changed the journal"
  [ "$(e2e_size "$CAPTURE")" -eq "$size" ] || e2e_fail "the history printed something"
  e2e_press_to_keypad "${VALOR_PAY[@]}" valor
  e2e_expect_cuts 3 "payment after the history"
  expect_rows 4 "payment after the history"
  expect_shift_register 6.50 1 5.00 "" "payment of the 2 typed before the history"

  # 4. The menu: the reprint of that payment.
  e2e_log "step: reprint"
  keypad_to_menu
  menu_press "${MENU_REPRINT[@]}" REIMPRIMIR
  e2e_expect_cuts 4 "reprint"
  expect_rows 5 "reprint"

  # 5. The reversal of that payment: 2.00 back on card 57.
  e2e_log "step: reversal"
  reverse_last 6
  e2e_expect_cuts 5 "reversal"
  expect_shift_register 8.50 1 5.00 "" "reversal of the payment of 2.00"

  # 6. The drawer: its line, then exactly the kick.
  e2e_log "step: drawer"
  e2e_wait_until "$E2E_T_STEP" message_clear || e2e_fail "the question stays in the message field"
  size=$(e2e_size "$CAPTURE")
  menu_press "${MENU_DRAWER[@]}" GAVETA
  # It says so, for two seconds, in the light red of the notices.
  e2e_wait_until 10 e2e_region_count_is "$E2E_MAIN" "${MESSAGE[@]}" "$E2E_LIGHT_RED" -gt 50 ||
    e2e_fail "GAVETA does not say that the drawer opened"
  expect_rows 7 "drawer"
  e2e_receipt gaveta >"$DIR/kick"
  local kick
  kick=$(e2e_size "$DIR/kick")
  e2e_wait_until "$E2E_T_STEP" size_is "$CAPTURE" $((size + kick)) ||
    e2e_fail "the drawer button sent $(($(e2e_size "$CAPTURE") - size)) bytes, expected $kick"
  tail -c "$kick" "$CAPTURE" | cmp -s - "$DIR/kick" ||
    e2e_fail "the drawer button sent something other than the kick"

  # 7. The day close.
  e2e_log "step: day close"
  press_confirmed "${MENU_CLOSE[@]}" "FECHO DO DIA" 8
  e2e_expect_cuts 6 "day close"
  expect_shift_register 8.50 1 5.00 "" "day close"

  # 8. Back to the keypad: card 81 annulled.
  e2e_log "step: annulment"
  menu_press "${MENU_KEYPAD[@]}" TECLADO
  e2e_open_card 81 valor
  e2e_press_to_keypad "${VALOR_ANNUL[@]}" valor
  e2e_expect_cuts 7 "annulment"
  expect_rows 9 "annulment"
  expect_shift_register 8.50 0 5.00 "" "annulment of 81"

  # 9. Card 42 registered as EVA (the keyboard has no ";").
  e2e_log "step: registration"
  e2e_open_card 42 criar
  e2e_type_digits CRIAR 42 "${CRIAR_FIELD[@]}"
  e2e_click "${CRIAR_OK[@]}" || e2e_fail "could not click the registration OK"
  e2e_type_name E V A
  e2e_expect_screen teclado criar "after the registration"
  expect_rows 10 "registration"
  expect_shift_register 8.50 0 5.00 $'1#42#0#EVA#\r\n' "registration of 42 EVA"

  exit_terminal "${KEYPAD_EXIT[@]}" "the keypad's exit button"
  expect_shift_register 8.50 0 5.00 $'1#42#0#EVA#\r\n' "after the exit"
  [ "$(e2e_cuts)" -eq 7 ] || e2e_fail "the registration or the exit printed a receipt"

  # The journal: every date a local date and time, never going back; then,
  # dates replaced, every byte.
  e2e_expect_journal_dates "$journal" 10
  {
    printf '%s\r\n' "$JOURNAL_HEADING"
    printf '1;%s;GAVETA;;;;;;;;%s\r\n' "$WHEN" "$SEAL"
    printf '2;%s;CREDITO;;81;%s;40.00;2.00;3.00;5.00;%s\r\n' "$WHEN" "$ODD_FIELD" "$SEAL"
    printf '3;%s;PAGAMENTO;;57;ANA;1.50;;10.00;8.50;%s\r\n' "$WHEN" "$SEAL"
    printf '4;%s;PAGAMENTO;;57;ANA;2.00;;8.50;6.50;%s\r\n' "$WHEN" "$SEAL"
    printf '5;%s;REIMPRESSAO;4;57;ANA;;;;;%s\r\n' "$WHEN" "$SEAL"
    printf '6;%s;ESTORNO;4;57;ANA;;;6.50;8.50;%s\r\n' "$WHEN" "$SEAL"
    printf '7;%s;GAVETA;;;;;;;;%s\r\n' "$WHEN" "$SEAL"
    printf '8;%s;FECHO;;;;;;;;%s\r\n' "$WHEN" "$SEAL"
    printf '9;%s;ANULACAO;;81;%s;;;5.00;5.00;%s\r\n' "$WHEN" "$ODD_FIELD" "$SEAL"
    printf '10;%s;REGISTO;;42;EVA;;;;0.00;%s\r\n' "$WHEN" "$SEAL"
  } >"$DIR/journal.want"
  e2e_expect_journal "$journal" "$DIR/journal.want" "the shift's journal"

  # Read back as a spreadsheet would: ";" as the delimiter, CSV quoting.
  python3 - "$journal" "$JOURNAL_HEADING" "$ODD_NAME" <<'EOF' || e2e_fail "the csv module reads the journal wrongly"
import csv, sys
path, heading, odd = sys.argv[1:4]
with open(path, newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f, delimiter=";"))
bad = []
if len(rows) != 11:
    bad.append("%d rows, expected 11" % len(rows))
for k, row in enumerate(rows):
    if len(row) != 11:
        bad.append("row %d has %d fields: %r" % (k, len(row), row))
if rows and rows[0] != heading.split(";"):
    bad.append("heading %r" % rows[0])
ops = ["GAVETA", "CREDITO", "PAGAMENTO", "PAGAMENTO", "REIMPRESSAO", "ESTORNO",
       "GAVETA", "FECHO", "ANULACAO", "REGISTO"]
names = ["", odd, "ANA", "ANA", "ANA", "ANA", "", "", odd, "EVA"]
for k, row in enumerate(rows[1:], start=1):
    if len(row) != 11 or k > len(ops):
        continue
    if row[0] != str(k) or row[2] != ops[k - 1] or row[5] != names[k - 1]:
        bad.append("row %d: %r" % (k, row))
for b in bad:
    print("csv:", b, file=sys.stderr)
sys.exit(1 if bad else 0)
EOF

  # The printer. The reprint is "2a VIA", the original's number with its
  # date and time, then exactly the bytes the original receipt was printed
  # with: the capture's receipts (split at the cut that ends each) are
  # compared with each other, the heading taken from the receipt code's own
  # second copy of that payment.
  local d1 d7 line4 line6 seal8
  d1=$(journal_field 1 2)
  d7=$(journal_field 7 2)
  seal8=$(journal_field 8 11)
  line4=$(sed -n 5p "$journal")
  line6=$(sed -n 7p "$journal")
  e2e_receipt segunda-via "$line4" >"$DIR/reprint.want"
  e2e_receipt pagamento 57 ANA 2.00 8.50 6.50 >"$DIR/original.want"
  python3 - "$CAPTURE" "$DIR/reprint.want" "$DIR/original.want" <<'EOF' ||
import sys
data, reprint, original = (open(p, "rb").read() for p in sys.argv[1:4])
cut = original[-2:]  # every receipt ends with the cut
receipts = data.split(cut)
if len(receipts) != 8:
    sys.exit("%d cuts, expected 7" % (len(receipts) - 1))
if not reprint.endswith(original):
    sys.exit("the receipt code's second copy does not end with the original receipt")
heading = reprint[: len(reprint) - len(original)]
if receipts[3] != heading + receipts[2]:
    sys.exit("reprint %r, original %r" % (receipts[3], receipts[2]))
EOF
    e2e_fail "the reprint is not '2a VIA' followed by the original receipt"
  {
    e2e_receipt gaveta
    e2e_receipt credito 81 "$ODD_NAME" 40.00 3.00 5.00 2.00
    e2e_receipt pagamento 57 ANA 1.50 10.00 8.50
    e2e_receipt pagamento 57 ANA 2.00 8.50 6.50
    e2e_receipt segunda-via "$line4"
    e2e_receipt estorno "$line6"
    e2e_receipt gaveta
    # The period's counts and sums: credits (purchases, credited), payments
    # (paid), reversals (of credits, of payments), registrations,
    # annulments, reprints, drawers; then the total balance and the cards.
    # It ends with "Selo: " and the first 16 hex digits of its own line's seal.
    e2e_receipt fecho "$d1" "$d7" 1 40.00 2.00 2 3.50 1 0.00 2.00 0 0 1 2 13.50 2 "$seal8"
    e2e_receipt anulacao 81 "$ODD_NAME"
  } >"$DIR/printer.want"
  e2e_expect_printer "$CAPTURE" "$DIR/printer.want" "the shift"
  # Read whole first: a grep -q stopping early under pipefail would fail
  # the check whenever the transcript was still being written.
  local transcript
  transcript=$("$RECEIPT_PNG" --texto "$CAPTURE") || e2e_fail "cannot transcribe the printer's bytes"
  grep -q -x -F "[esq 1x1] Selo: ${seal8:0:16}" <<<"$transcript" ||
    e2e_fail "the day close does not end with its seal"

  # The day close's net sums: 2.00 credited, none reversed; 3.50 paid, 2.00
  # of it given back.
  grep -a -q -F "Creditado liquido: 2.00 Euros" "$CAPTURE" || e2e_fail "the day close lacks its net credited sum"
  grep -a -q -F "Pago liquido: 1.50 Euros" "$CAPTURE" || e2e_fail "the day close lacks its net paid sum"

  # The books as an accountant checks them: every seal, every balance.
  local said
  said=$("$BASE_TOOL" verificar "$WORK") || e2e_fail "verificar: $said"
  [ "$said" = "Diario e registo conferem (10 linhas seladas)" ] || e2e_fail "verificar said: $said"
}

case_refused_reversal() {
  WORK=$(e2e_make_workdir) || e2e_fail "no working directory"
  DIR=$(e2e_case_dir)
  CAPTURE=$DIR/printer.bin
  local journal=$WORK/$JOURNAL_NAME head=$'Estado#Cartao#Saldo#Nome#\r\n' tail=$'1#120#3.00#RUI#\r\n'
  e2e_start_terminal
  expect_rows 1 "start-up"

  # A credit of 0.50 (10.00 at 5 per cent) on card 57, reversed.
  e2e_open_card 57 valor
  e2e_type_digits VALOR 10 "${AMOUNT_FIELD[@]}"
  e2e_press_to_keypad "${VALOR_CREDIT[@]}" valor
  e2e_expect_cuts 1 "credit"
  expect_rows 2 "credit"
  e2e_expect_register "$head"$'1#57#13.00#ANA#\r\n'"$tail" "credit of 10.00 at 5 per cent"
  keypad_to_menu
  reverse_last 3
  e2e_expect_cuts 2 "reversal"
  e2e_expect_register "$head"$'1#57#12.50#ANA#\r\n'"$tail" "reversal of the credit"
  [ "$(journal_field 3 3);$(journal_field 3 4)" = "ESTORNO;2" ] ||
    e2e_fail "the journal's third line is not the reversal of line 2"

  # ESTORNAR again: the red refusal alone in the message field, for a
  # moment; nothing journaled, written or printed. Pressed once "Estorno
  # feito" is gone, so that the refusal shows at once.
  e2e_wait_until "$E2E_T_STEP" message_empty || e2e_fail "the question or the notice stays in the message field"
  cp "$journal" "$DIR/journal.before"
  cp "$WORK/data_cliente.dat" "$DIR/register.before"
  local size
  size=$(e2e_size "$CAPTURE")
  menu_press "${MENU_REVERSE[@]}" ESTORNAR
  e2e_wait_until "$E2E_T_STEP" refusal_shown ||
    e2e_fail "no 'Operacao ja estornada' alone in red in the message field ($RED_SEEN)"
  e2e_log "refusal: $RED_SEEN"
  e2e_wait_until "$E2E_T_STEP" message_clear || e2e_fail "the refusal stays in the message field"
  cmp -s "$DIR/journal.before" "$journal" || e2e_fail "the refused reversal changed the journal"
  cmp -s "$DIR/register.before" "$WORK/data_cliente.dat" || e2e_fail "the refused reversal changed the register"
  [ "$(e2e_size "$CAPTURE")" -eq "$size" ] || e2e_fail "the refused reversal printed something"

  # REIMPRIMIR: the reversed credit's second copy says under its "2a VIA"
  # heading that operation 3 reversed it, its receipt otherwise as printed.
  menu_press "${MENU_REPRINT[@]}" REIMPRIMIR
  e2e_expect_cuts 3 "reprint of the reversed credit"
  expect_rows 4 "reprint of the reversed credit"
  [ "$(journal_field 4 3);$(journal_field 4 4)" = "REIMPRESSAO;2" ] ||
    e2e_fail "the journal's fourth line is not the reprint of line 2"
  e2e_receipt segunda-via "$(sed -n 3p "$journal")" 3 >"$DIR/reprint.want"
  local reprint
  reprint=$(e2e_size "$DIR/reprint.want")
  e2e_wait_until "$E2E_T_STEP" size_is "$CAPTURE" $((size + reprint)) ||
    e2e_fail "the reprint sent $(($(e2e_size "$CAPTURE") - size)) bytes, expected $reprint"
  tail -c "$reprint" "$CAPTURE" | cmp -s - "$DIR/reprint.want" ||
    e2e_fail "the reprint of the reversed credit is not the receipt code's second copy"
  grep -a -q -F "ESTORNADA pela operacao n: 3" "$CAPTURE" ||
    e2e_fail "the reprint of the reversed credit does not say it was reversed"
  cp "$journal" "$DIR/journal.before"
  size=$(e2e_size "$CAPTURE")

  exit_terminal "${MENU_EXIT[@]}" "the menu's exit button"
  cmp -s "$DIR/journal.before" "$journal" || e2e_fail "the journal changed by the exit"
  cmp -s "$DIR/register.before" "$WORK/data_cliente.dat" || e2e_fail "the register changed by the exit"
  [ "$(e2e_size "$CAPTURE")" -eq "$size" ] || e2e_fail "something was printed at the exit"

  # The credit's amount changed by hand in the file (line 3, after the
  # heading and the start-up's drawer): verificar names the line, and the
  # next start says so on the console and, in red, on its first screen; the
  # terminal works on, sealing after the last line.
  e2e_log "step: the journal changed by hand"
  local said
  sed -i '3 s/;CREDITO;;57;ANA;10.00;/;CREDITO;;57;ANA;90.00;/' "$journal"
  said=$("$BASE_TOOL" verificar "$WORK") && e2e_fail "verificar found nothing wrong: $said"
  [ "$said" = $'Diario: linha 3 (operacao 2): selo nao confere, linha alterada\nDiario e registo nao conferem' ] ||
    e2e_fail "verificar said: $said"
  e2e_start_terminal
  e2e_wait_until "$E2E_T_STEP" e2e_region_count_is "$E2E_MAIN" "${MESSAGE[@]}" "$RED" -gt 30 ||
    { e2e_show_output; e2e_fail "no red message on the first screen"; }
  e2e_wait_output "Diario alterado fora do terminal: linha 3" "$E2E_T_STEP" ||
    { e2e_show_output; e2e_fail "the console does not say the journal was changed"; }
  expect_rows 5 "the start-up after the change"
  e2e_click_until_exit "${KEYPAD_EXIT[@]}" "$E2E_T_START" || e2e_fail "still running after the keypad's exit"
  e2e_expect_no_sanitizer_report
  e2e_stop_capture
  said=$("$BASE_TOOL" verificar "$WORK") && e2e_fail "verificar found nothing wrong: $said"
  [ "$(head -n 1 <<<"$said")" = "Diario: linha 3 (operacao 2): selo nao confere, linha alterada" ] ||
    e2e_fail "verificar after the restart said: $said"
  # Sealed on from the last line: the start-up's drawer follows the refused
  # reversal's line in the chain.
  python3 - "$journal" <<'EOF' || e2e_fail "the start-up's drawer is not sealed after the line before it"
import hashlib, sys
lines = open(sys.argv[1], "rb").read().split(b"\r\n")
previous, last = lines[-3], lines[-2]
seal = last.rsplit(b";", 1)[1]
if hashlib.sha256(previous.rsplit(b";", 1)[1] + last[: len(last) - 64]).hexdigest().encode() != seal:
    sys.exit("line %r" % last)
EOF
}

# The transfer's question on the keypad: red in the message field.
keypad_red() { e2e_region_count_is "$E2E_MAIN" "${KEYPAD_MESSAGE[@]}" "$RED" -gt 0; }
keypad_clear() { e2e_region_count_is "$E2E_MAIN" "${KEYPAD_MESSAGE[@]}" "$RED" -eq 0; }

# A number typed on the transfer's keypad, then OK.
transfer_number() {
  e2e_expect_screen teclado modo "before typing $1"
  e2e_type_digits TECLADO "$1" "${KEYPAD_NUMBER[@]}"
  e2e_click "${KEYPAD_OK[@]}" || e2e_fail "could not click OK after $1"
}

case_transfer() {
  WORK=$(e2e_make_workdir) || e2e_fail "no working directory"
  DIR=$(e2e_case_dir)
  CAPTURE=$DIR/printer.bin
  local journal=$WORK/$JOURNAL_NAME size attempt line2 line3
  local before=$'Estado#Cartao#Saldo#Nome#\r\n1#57#40.00#ANA#\r\n0#58#4.00#VELHO#\r\n1#90#5.00#ANA SILVA#\r\n'
  local after=$'Estado#Cartao#Saldo#Nome#\r\n0#57#0.00#ANA#\r\n0#58#4.00#VELHO#\r\n1#90#45.00#ANA SILVA#\r\n'
  printf '%s' "$before" >"$WORK/data_cliente.dat"
  e2e_start_terminal
  expect_rows 1 "start-up"
  keypad_to_menu

  # The annulled card 58 as the old card: said in red, nothing changed,
  # the same question again; then 57 to 90, confirmed within five seconds
  # (a confirmation that came too late finds the old card asked again).
  menu_press "${MENU_TRANSFER[@]}" TRANSFERIR
  transfer_number 58
  # Red for two seconds: a machine too busy to take a screenshot in that
  # time may miss it (the screen tests check its words).
  e2e_wait_until 8 keypad_red || e2e_log "the refusal of 58 was not caught in red (busy machine?)"
  e2e_wait_until "$E2E_T_STEP" keypad_clear || e2e_fail "the refusal stays on the keypad"
  rows_are 1 || e2e_fail "the refusal journaled something"
  [ "$(e2e_cuts)" -eq 0 ] || e2e_fail "the refusal printed something"
  for attempt in 1 2 3; do
    transfer_number 57
    transfer_number 90
    e2e_wait_until "$E2E_T_STEP" keypad_red || e2e_fail "no question before the transfer"
    # The pointer is still on OK (the new card's): the second OK goes at
    # once, well within the question's five seconds.
    xdotool click 1 || e2e_fail "could not click OK to confirm"
    e2e_wait_until 15 rows_are 3 && break
    e2e_log "no transfer after the second OK (try $attempt); again"
    e2e_wait_until "$E2E_T_STEP" keypad_clear || e2e_fail "the late question stays on the keypad"
  done
  rows_are 3 || e2e_fail "the transfer journaled nothing"
  e2e_expect_cuts 1 "transfer"
  e2e_expect_register "$after" "transfer of 57's 40.00 to 90"
  line2=$(sed -n 3p "$journal")
  line3=$(sed -n 4p "$journal")

  # Each card's history holds its own line, naming the other.
  [ "$(journal_field 2 3);$(journal_field 2 4);$(journal_field 2 5)" = "TRANSFERENCIA;3;57" ] ||
    e2e_fail "the journal's second line is not the old card's transfer line"
  [ "$(journal_field 3 3);$(journal_field 3 4);$(journal_field 3 5)" = "TRANSFERENCIA;2;90" ] ||
    e2e_fail "the journal's third line is not the new card's transfer line"

  # REIMPRIMIR prints it again; ESTORNAR refuses it, changing nothing.
  e2e_expect_screen modo teclado "after the transfer"
  menu_press "${MENU_REPRINT[@]}" REIMPRIMIR
  e2e_expect_cuts 2 "reprint of the transfer"
  expect_rows 4 "reprint of the transfer"
  e2e_wait_until "$E2E_T_STEP" message_clear || e2e_fail "the menu's message field does not clear"
  size=$(e2e_size "$CAPTURE")
  menu_press "${MENU_REVERSE[@]}" ESTORNAR
  e2e_wait_until "$E2E_T_STEP" e2e_region_count_is "$E2E_MAIN" "${MESSAGE[@]}" "$RED" -gt 0 ||
    e2e_fail "ESTORNAR after a transfer says nothing"
  e2e_wait_until "$E2E_T_STEP" message_clear || e2e_fail "the refusal stays in the message field"
  rows_are 4 || e2e_fail "ESTORNAR after a transfer journaled something"
  [ "$(e2e_size "$CAPTURE")" -eq "$size" ] || e2e_fail "ESTORNAR after a transfer printed something"

  exit_terminal "${MENU_EXIT[@]}" "the menu's exit button"
  e2e_expect_register "$after" "after the exit"
  e2e_expect_journal_dates "$journal" 4
  {
    printf '%s\r\n' "$JOURNAL_HEADING"
    printf '1;%s;GAVETA;;;;;;;;%s\r\n' "$WHEN" "$SEAL"
    printf '2;%s;TRANSFERENCIA;3;57;ANA;40.00;;40.00;0.00;%s\r\n' "$WHEN" "$SEAL"
    printf '3;%s;TRANSFERENCIA;2;90;ANA SILVA;40.00;;5.00;45.00;%s\r\n' "$WHEN" "$SEAL"
    printf '4;%s;REIMPRESSAO;2;57;ANA;;;;;%s\r\n' "$WHEN" "$SEAL"
  } >"$DIR/journal.want"
  e2e_expect_journal "$journal" "$DIR/journal.want" "the transfer's journal"
  {
    e2e_receipt gaveta
    e2e_receipt transferencia "$line2" "$line3"
    e2e_receipt segunda-via-transferencia "$line2" "$line3"
  } >"$DIR/printer.want"
  e2e_expect_printer "$CAPTURE" "$DIR/printer.want" "the transfer"
}

if [ -z "${E2E_SO_TRANSFERENCIA:-}" ]; then
e2e_case "a shift with the journal: start-up drawer, credit, payment, history over a typed amount, payment, reprint, reversal, drawer, day close, annulment, registration; journal (also through Python's csv), register and printer byte-exact" case_shift
e2e_case "ESTORNAR on an operation already reversed: 'Operacao ja estornada' in red, journal, register and printer unchanged; REIMPRIMIR then says 'ESTORNADA pela operacao n: 3' under '2a VIA'" case_refused_reversal
fi
e2e_case "TRANSFERIR: an annulled old card refused in red, 57's balance moved to 90 after the question, the TRANSFERENCIA receipt, REIMPRIMIR prints it again, ESTORNAR refuses it; register, journal and printer byte-exact" case_transfer
e2e_finish
