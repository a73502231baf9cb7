#!/usr/bin/env bash
# The card number keypad with the real binary under Xvfb+openbox: digits
# typed by clicks are drawn in the number field and the clear key wipes
# them; the name search through the on-screen keyboard lists the matching
# customers; the card reader mode shows the number a reader types at full
# speed, "_" with Shift, and ends the program.
# Usage: bash keypad_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
# Memory that Qt and the libraries below it keep until the end is not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$E2E_SRC/tests/lsan.supp:print_suppressions=0}
e2e_start_x

# Picture points of the buttons (the middles of their hit rectangles) and
# the fields where the screens draw, all from the terminal's tables
# (tools/print_tables.cpp, loaded by e2e_init).
KEY_1=("$TECLADO_1_X" "$TECLADO_1_Y")
KEY_2=("$TECLADO_2_X" "$TECLADO_2_Y")
KEY_3=("$TECLADO_3_X" "$TECLADO_3_Y")
KEY_4=("$TECLADO_4_X" "$TECLADO_4_Y")
KEY_CLEAR=("$TECLADO_LIMPAR_X" "$TECLADO_LIMPAR_Y")
KEYPAD_SEARCH=("$TECLADO_PROCURAR_X" "$TECLADO_PROCURAR_Y")
KEYPAD_BACK=("$TECLADO_VOLTAR_X" "$TECLADO_VOLTAR_Y")
KEYPAD_EXIT=("$TECLADO_SAIR_X" "$TECLADO_SAIR_Y")
MENU_READER=("$MENU_LEITOR_X" "$MENU_LEITOR_Y")
# The on-screen keyboard (its own window, the size of its picture).
KBD="Teclado Virtual"
KBD_W=$QWERTY_LARGURA
KBD_H=$QWERTY_ALTURA
KBD_A=("$QWERTY_A_X" "$QWERTY_A_Y")
KBD_N=("$QWERTY_N_X" "$QWERTY_N_Y")
KBD_OK=("$QWERTY_CONFIRMAR_X" "$QWERTY_CONFIRMAR_Y")
read -r -a KBD_TEXT <<<"$QWERTY_TEXTO_RECT" # where the typed text is drawn
# The search result window.
RESULTS="Resultado da procura"
RESULTS_CLOSE=("$PROCURA_FECHAR_X" "$PROCURA_FECHAR_Y")
read -r -a RESULTS_QUERY <<<"$PROCURA_TEXTO_RECT" # the search text, drawn in red
# The first two result lines, from the tables' layout of the list: each
# from its baseline's left end to short of the second column, and from a
# little below the line above's baseline (past its descenders) to a little
# below its own; they must lie within the list's area.
results_line() { # index
  local base=$((PROCURA_PRIMEIRA_Y + $1 * PROCURA_PASSO))
  echo "$PROCURA_PRIMEIRA_X $((base - PROCURA_PASSO + 7)) $((PROCURA_PRIMEIRA_X + PROCURA_ENTRE_COLUNAS - 20))" \
    "$((base + 6))"
}
read -r -a RESULTS_LINE1 <<<"$(results_line 0)"
read -r -a RESULTS_LINE2 <<<"$(results_line 1)"
for line in "${RESULTS_LINE1[*]}" "${RESULTS_LINE2[*]}"; do
  e2e_inside "$line" "$PROCURA_LISTA_RECT" ||
    { echo "the result line ($line) is outside the list's area ($PROCURA_LISTA_RECT)" >&2; exit 2; }
done

# The number fields: the keypad's, and the reader mode's (the same baseline
# origin, a wider field).
read -r -a KEYPAD_FIELD <<<"$TECLADO_NUMERO_RECT"
read -r -a READER_FIELD <<<"$LEITOR_NUMERO_RECT"

# Colour rules for e2e_count_pixels (r, g, b 0..255).
ORANGE=$E2E_ORANGE  # typed digits, anti-aliased
DARK=$E2E_DARK      # black text on a white panel
RED=$E2E_LIGHT_RED  # the search text

orange_in() {
  e2e_wait_until "$E2E_T_STEP" e2e_is_fullscreen "$E2E_MAIN" || return 1
  e2e_count_now "$E2E_MAIN" "$@" "$ORANGE"
}

# Starts the terminal in $1 and waits for the keypad picture full screen.
start_on_keypad() {
  WORK=$1
  e2e_start_app "$WORK" null
  [ -n "$(e2e_wait_window "$E2E_MAIN" "$E2E_T_START")" ] ||
    { e2e_show_output; e2e_fail "no window titled $E2E_MAIN"; }
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_START" ||
    { e2e_show_output; e2e_fail "window $E2E_MAIN never covered the screen"; }
  e2e_wait_until "$E2E_T_STEP" e2e_screen_shows "$E2E_MAIN" "$WORK/img/teclado.dll" "$WORK/img/modo.dll" ||
    e2e_fail "the first screen is not the keypad picture"
}

# A digit on the main window's keypad: the field's orange pixels grow.
keypad_digit() {
  e2e_press_grows "$E2E_MAIN" "$1" "$2" "${KEYPAD_FIELD[@]}" "$ORANGE" ||
    e2e_fail "the key at picture ($1, $2) did not add a digit to the number field"
}

# A letter on the on-screen keyboard: the typed text's dark pixels grow.
keyboard_letter() {
  e2e_press_grows "$KBD" "$1" "$2" "${KBD_TEXT[@]}" "$DARK" "$KBD_W" "$KBD_H" ||
    e2e_fail "the keyboard key at picture ($1, $2) did not add a letter"
}

exit_by_button() {
  e2e_click_until_exit "${KEYPAD_EXIT[@]}" "$E2E_T_START" ||
    e2e_fail "still running after clicking the keypad's exit button"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
}

# Number of pixels where the masks of rule $3 of two equally large PNG
# files differ, and the size of the larger mask: "DIFF MASK".
mask_difference() {
  local a b
  a=$(mktemp "$E2E_TMP/mask.XXXXXX")
  b=$(mktemp "$E2E_TMP/mask.XXXXXX")
  convert "png:$1" -depth 8 "rgb:$a" && convert "png:$2" -depth 8 "rgb:$b" &&
    python3 -c '
import sys
rule = compile(sys.argv[3], "rule", "eval")
def mask(path):
    d = open(path, "rb").read()
    return [bool(eval(rule, {}, {"r": d[i], "g": d[i + 1], "b": d[i + 2]}))
            for i in range(0, len(d) - 2, 3)]
a, b = mask(sys.argv[1]), mask(sys.argv[2])
if len(a) != len(b):
    print(-1, 0)
else:
    print(sum(1 for x, y in zip(a, b) if x != y), max(sum(a), sum(b)))' "$a" "$b" "$3"
  rm -f "$a" "$b"
}

# The pixels of rule $3 in the PNG file $2 that are not of rule $3 at the
# same place in the equally large PNG file $1, and all pixels of rule $3 in
# $2: "OUTSIDE TOTAL" (OUTSIDE -1 when the sizes differ).
mask_outside() {
  local a b
  a=$(mktemp "$E2E_TMP/mask.XXXXXX")
  b=$(mktemp "$E2E_TMP/mask.XXXXXX")
  convert "png:$1" -depth 8 "rgb:$a" && convert "png:$2" -depth 8 "rgb:$b" &&
    python3 -c '
import sys
rule = compile(sys.argv[3], "rule", "eval")
def mask(path):
    d = open(path, "rb").read()
    return [bool(eval(rule, {}, {"r": d[i], "g": d[i + 1], "b": d[i + 2]}))
            for i in range(0, len(d) - 2, 3)]
a, b = mask(sys.argv[1]), mask(sys.argv[2])
if len(a) != len(b):
    print(-1, sum(b))
else:
    print(sum(1 for x, y in zip(a, b) if y and not x), sum(b))' "$a" "$b" "$3"
  rm -f "$a" "$b"
}

# The runs of columns of the PNG file $1 that hold pixels of rule $2, as
# "first-last" pairs separated by blanks: one run per glyph of a number.
column_runs() {
  local w
  w=$(identify -format '%w' "png:$1") || return 1
  convert "png:$1" -depth 8 rgb:- | python3 -c '
import sys
w = int(sys.argv[1])
rule = compile(sys.argv[2], "rule", "eval")
d = sys.stdin.buffer.read()
cols = [False] * w
for i in range(0, len(d) - 2, 3):
    if eval(rule, {}, {"r": d[i], "g": d[i + 1], "b": d[i + 2]}):
        cols[(i // 3) % w] = True
runs, start = [], None
for x, c in enumerate(cols + [False]):
    if c and start is None:
        start = x
    elif not c and start is not None:
        runs.append("%d-%d" % (start, x - 1))
        start = None
print(" ".join(runs))' "$w" "$2"
}

# True when the column runs $1 and $2 are as many and each end lies within
# 4 screen pixels of the other's.
runs_match() {
  python3 -c '
import sys
a = [tuple(map(int, r.split("-"))) for r in sys.argv[1].split()]
b = [tuple(map(int, r.split("-"))) for r in sys.argv[2].split()]
ok = len(a) == len(b) and len(a) > 0 and all(
    abs(x[0] - y[0]) <= 4 and abs(x[1] - y[1]) <= 4 for x, y in zip(a, b))
sys.exit(0 if ok else 1)' "$1" "$2"
}

# ---------------------------------------------------------------------------

case_digits_and_clear() {
  start_on_keypad "$(e2e_make_workdir)"
  local n
  n=$(orange_in "${KEYPAD_FIELD[@]}") || e2e_fail "no screenshot of the number field"
  [ "$n" -eq 0 ] || e2e_fail "the empty number field already shows $n orange pixels"
  keypad_digit "${KEY_4[@]}"
  local after4
  after4=$(orange_in "${KEYPAD_FIELD[@]}")
  keypad_digit "${KEY_2[@]}"
  n=$(orange_in "${KEYPAD_FIELD[@]}")
  e2e_log "orange pixels in the number field: 0, then $after4 after 4, $n after 2"
  e2e_click "${KEY_CLEAR[@]}" || e2e_fail "could not click the clear key"
  e2e_wait_until "$E2E_T_STEP" e2e_region_count_is "$E2E_MAIN" "${KEYPAD_FIELD[@]}" "$ORANGE" -eq 0 ||
    e2e_fail "the clear key left $(orange_in "${KEYPAD_FIELD[@]}") orange pixels in the number field"
  # A fresh number after the clear key.
  keypad_digit "${KEY_1[@]}"
  exit_by_button
}

# Opens the name search and waits for the keyboard window.
open_keyboard() {
  local deadline=$((SECONDS + E2E_T_STEP))
  until [ -n "$(e2e_window_id "$KBD")" ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the search button did not open the window '$KBD'"
    e2e_running || { e2e_show_output; e2e_fail "tolvenar ended on the search button"; }
    e2e_click "${KEYPAD_SEARCH[@]}" || true
    e2e_wait_window "$KBD" 8 >/dev/null || true
  done
}

# Confirms the keyboard and waits for the result window full screen.
confirm_search() {
  e2e_click_in "$KBD" "${KBD_OK[@]}" "$KBD_W" "$KBD_H" || e2e_fail "could not click the keyboard's confirm key"
  e2e_wait_fullscreen "$RESULTS" "$E2E_T_STEP" ||
    e2e_fail "the window '$RESULTS' did not come full screen after the confirm key"
  e2e_wait_until "$E2E_T_STEP" e2e_window_gone "$KBD" || e2e_fail "the keyboard window stayed open"
  # The list is drawn before the window's first show; wait for any text.
  e2e_wait_until "$E2E_T_STEP" e2e_region_count_is "$RESULTS" "${RESULTS_LINE1[@]}" "$DARK" -gt 0 ||
    e2e_fail "no result line in '$RESULTS'"
}

close_results() {
  local deadline=$((SECONDS + E2E_T_STEP))
  while [ -n "$(e2e_window_id "$RESULTS")" ]; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the close button left '$RESULTS' open"
    e2e_click_in "$RESULTS" "${RESULTS_CLOSE[@]}" || true
    e2e_wait_until 5 e2e_window_gone "$RESULTS" || true
  done
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_STEP" || e2e_fail "the main window is not full screen after the search"
  e2e_wait_until "$E2E_T_STEP" e2e_screen_shows "$E2E_MAIN" "$WORK/img/teclado.dll" "$WORK/img/modo.dll" ||
    e2e_fail "the keypad is not back after the search"
}

case_name_search() {
  local work dir
  work=$(e2e_make_workdir)
  dir=$(e2e_case_dir)
  printf 'Estado#Cartao#Saldo#Nome#\r\n1#57#10.00#ANA SILVA#\r\n1#58#2.00#RUI#\r\n' >"$work/data_cliente.dat"
  cp "$work/data_cliente.dat" "$dir/register.before"
  start_on_keypad "$work"

  open_keyboard
  local id
  id=$(e2e_window_id "$KBD")
  e2e_geometry "$id" || e2e_fail "no geometry for '$KBD'"
  e2e_log "keyboard window ${WIN_W}x${WIN_H} at ($WIN_X, $WIN_Y)"
  [ "$WIN_W" -eq "$KBD_W" ] && [ "$WIN_H" -eq "$KBD_H" ] ||
    e2e_fail "the keyboard window is ${WIN_W}x${WIN_H}, expected the picture's ${KBD_W}x${KBD_H}"
  e2e_is_fullscreen "$KBD" && e2e_fail "the keyboard window covers the screen"
  keyboard_letter "${KBD_A[@]}"
  keyboard_letter "${KBD_N[@]}"
  keyboard_letter "${KBD_A[@]}"
  confirm_search

  local line1="$dir/ana-line1.png"
  e2e_region_shot "$RESULTS" "${RESULTS_LINE1[@]}" "$line1" || e2e_fail "no screenshot of the result list"
  local n
  n=$(e2e_region_count "$RESULTS" "${RESULTS_LINE2[@]}" "$DARK")
  [ "$n" -eq 0 ] || e2e_fail "a second result line for 'ANA' ($n dark pixels): RUI does not match"
  n=$(e2e_region_count "$RESULTS" "${RESULTS_QUERY[@]}" "$RED")
  [ "$n" -gt 0 ] || e2e_fail "the search text is not shown in red"
  timeout 10 import -window root "png:$dir/results-ana.png" 2>/dev/null || true
  close_results

  # A text no name holds: the list says so on its first line.
  open_keyboard
  keyboard_letter "${KBD_N[@]}"
  keyboard_letter "${KBD_N[@]}"
  confirm_search
  n=$(e2e_region_count "$RESULTS" "${RESULTS_LINE1[@]}" "$DARK")
  [ "$n" -gt 0 ] || e2e_fail "a search for 'NN', which finds nothing, says nothing"
  close_results

  # An empty search text lists every active customer: ANA SILVA first, as in
  # the search for ANA, then RUI.
  open_keyboard
  confirm_search
  e2e_region_count "$RESULTS" "${RESULTS_LINE2[@]}" "$DARK" >"$dir/n2"
  [ "$(cat "$dir/n2")" -gt 0 ] || e2e_fail "the empty search text did not list a second customer"
  local again="$dir/all-line1.png" diff
  e2e_region_shot "$RESULTS" "${RESULTS_LINE1[@]}" "$again" || e2e_fail "no screenshot of the result list"
  read -r diff n < <(mask_difference "$line1" "$again" "$DARK")
  e2e_log "first result line: $n dark pixels, $diff differ between the two searches"
  [ "$diff" -ge 0 ] && [ "$diff" -le $((n / 20)) ] ||
    e2e_fail "the first line of the full list differs from the line found for 'ANA' ($diff of $n pixels)"
  close_results

  exit_by_button
  cmp -s "$work/data_cliente.dat" "$dir/register.before" || e2e_fail "the search changed the register"
}

# From the keypad on show in the working directory $1: the back button,
# then the menu's reader button, until the reader prompt is on show with an
# empty number field.
open_reader_prompt() {
  local work=$1
  local deadline=$((SECONDS + E2E_T_START))
  until e2e_screen_shows "$E2E_MAIN" "$work/img/modo.dll" "$work/img/teclado.dll"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the back button did not bring the mode menu"
    e2e_running || { e2e_show_output; e2e_fail "tolvenar ended on the back button"; }
    e2e_click "${KEYPAD_BACK[@]}" || true
    e2e_wait_until 8 e2e_screen_shows "$E2E_MAIN" "$work/img/modo.dll" "$work/img/teclado.dll" || true
  done
  # The reader button; repeated presses on the reader prompt do nothing.
  deadline=$((SECONDS + E2E_T_START))
  until e2e_screen_shows "$E2E_MAIN" "$work/img/cartao.dll" "$work/img/modo.dll"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the menu's reader button did not bring the reader prompt"
    e2e_running || { e2e_show_output; e2e_fail "tolvenar ended on the reader button"; }
    e2e_click "${MENU_READER[@]}" || true
    e2e_wait_until 8 e2e_screen_shows "$E2E_MAIN" "$work/img/cartao.dll" "$work/img/modo.dll" || true
  done
  local n
  n=$(orange_in "${READER_FIELD[@]}")
  [ "$n" -eq 0 ] || e2e_fail "the reader prompt shows $n orange pixels before any card"
}

# Types the card string $1 into the main window as a reader on USB does, with
# no pause at all between key strokes (a reader types a character every
# millisecond or two), "_" with Shift as the ordinary key map has it; waits
# until the number is drawn, saves the reader's number field into the PNG
# file $2 and expects the program to end with status 1.
reader_types() {
  local string=$1 shot=$2
  # Key strokes go to the focused window.
  local id
  id=$(e2e_window_id "$E2E_MAIN")
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ] || timeout 10 xdotool windowactivate --sync "$id" ||
    e2e_fail "cannot focus the main window"
  local t0=$SECONDS
  timeout 20 xdotool type --delay 0 "$string" || e2e_fail "xdotool type failed"
  local seen=0 deadline=$((SECONDS + E2E_T_STEP))
  while e2e_running && [ "$SECONDS" -lt "$deadline" ]; do
    if e2e_region_shot "$E2E_MAIN" "${READER_FIELD[@]}" "$shot" &&
      [ "$(e2e_count_pixels "$shot" "$ORANGE")" -gt 0 ]; then
      seen=1
      break
    fi
    sleep 0.1
  done
  [ "$seen" -eq 1 ] || { e2e_show_output; e2e_fail "the number read from '$string' was never drawn in the field"; }
  e2e_expect_exit 1 "$E2E_T_STEP"
  e2e_log "reader mode ended $((SECONDS - t0)) s after the typing started"
  e2e_expect_no_sanitizer_report
}

case_reader_mode() {
  local work dir
  work=$(e2e_make_workdir)
  dir=$(e2e_case_dir)
  e2e_write_config "$work" 1 COM1 9600 5
  start_on_keypad "$work"

  # The same number typed on the keypad, drawn at the same point in the
  # same font: the reference for the reader's drawing.
  keypad_digit "${KEY_1[@]}"
  keypad_digit "${KEY_2[@]}"
  keypad_digit "${KEY_3[@]}"
  keypad_digit "${KEY_4[@]}"
  e2e_region_shot "$E2E_MAIN" "${KEYPAD_FIELD[@]}" "$dir/keypad-1234.png" || e2e_fail "no screenshot"

  open_reader_prompt "$work"
  local shot="$dir/reader.png"
  reader_types ';1234_x' "$shot"

  # The number drawn is 1234. The keypad draws its number again at every
  # digit, which darkens the anti-aliased edges of the earlier digits, so
  # its 1234 is a little bolder than one drawn once: every orange pixel of
  # the reader's drawing is orange in the keypad's, and its glyphs stand in
  # the same columns, give or take an edge pixel or two.
  local part="$dir/reader-part.png" outside n
  convert "png:$shot" -crop "$(identify -format '%wx%h' "png:$dir/keypad-1234.png")+0+0" +repage "png:$part" ||
    e2e_fail "cannot crop the reader screenshot"
  read -r outside n < <(mask_outside "$dir/keypad-1234.png" "$part" "$ORANGE")
  local ref_runs got_runs
  ref_runs=$(column_runs "$dir/keypad-1234.png" "$ORANGE")
  got_runs=$(column_runs "$shot" "$ORANGE")
  e2e_log "reader's number: $n orange pixels, $outside of them outside the keypad's 1234;" \
    "orange columns: keypad [$ref_runs], reader [$got_runs]"
  [ "$n" -gt 0 ] && [ "$outside" -ge 0 ] && [ "$outside" -le $((n / 30)) ] ||
    e2e_fail "the reader drew something else than 1234: $outside of $n pixels outside it (see $shot)"
  runs_match "$ref_runs" "$got_runs" ||
    e2e_fail "the reader drew something else than 1234: columns [$got_runs], expected [$ref_runs] (see $shot)"
}

# An 8-digit card at full speed: every character counts, and the Shift
# press of "_" does not. A lost digit leaves 7 glyphs, a lost leading
# character turns the first digit into one (7 again), and a Shift press
# counted as a character makes the string 9 long, which is refused: no
# number at all. The card 12341234 is its first half twice: the digits of
# the Hershey font all have the same advance, so the second half's glyphs
# stand where the first half's do, moved on by one and the same distance.
case_reader_eight_digits() {
  local work dir
  work=$(e2e_make_workdir)
  dir=$(e2e_case_dir)
  e2e_write_config "$work" 1 COM1 9600 5
  # The display's key map types "_" with Shift, as a reader's does. The key
  # map is read whole before it is searched: under pipefail, a grep -q that
  # stops at the match would end xkbcomp with SIGPIPE when it still had
  # lines to write, and fail the check on a key map that passes it.
  local keymap
  keymap=$(xkbcomp -xkb "$DISPLAY" - 2>/dev/null) || e2e_fail "cannot read the display's key map"
  grep -q -E 'key <AE11> \{ *\[ *minus, *underscore' <<<"$keymap" ||
    e2e_fail "the display's key map does not type \"_\" with Shift"
  start_on_keypad "$work"
  open_reader_prompt "$work"
  local shot="$dir/reader.png" runs
  reader_types ';12341234_x' "$shot"
  runs=$(column_runs "$shot" "$ORANGE")
  e2e_log "reader's number: orange columns [$runs]"
  python3 -c '
import sys
r = [tuple(map(int, x.split("-"))) for x in sys.argv[1].split()]
if len(r) != 8:
    sys.exit("%d glyphs, expected 8" % len(r))
moves = [(b[0] - a[0], b[1] - a[1]) for a, b in zip(r[:4], r[4:])]
d = moves[0][0]
if d <= 0 or any(abs(m - d) > 3 for pair in moves for m in pair):
    sys.exit("the second half does not repeat the first: moves %s" % moves)' "$runs" ||
    e2e_fail "the reader did not draw 12341234 (columns [$runs], see $shot)"
}

e2e_case "keypad: clicked digits 4 2 appear in orange, the clear key empties the field; exit status 1" case_digits_and_clear
e2e_case "name search: keyboard window, A N A, the result lists ANA SILVA only; NN finds nothing and says so; empty text lists all; close; exit 1" case_name_search
e2e_case "reader mode: keypad, back, reader button; a reader typing ;1234_x without pause shows 1234 and the program ends with 1" case_reader_mode
e2e_case "reader mode: ;12341234_x typed without pause, \"_\" with Shift, shows all 8 digits" case_reader_eight_digits
e2e_finish
