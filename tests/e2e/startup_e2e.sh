#!/usr/bin/env bash
# Start-up and leaving the terminal, with the real binary under Xvfb+openbox.
# Usage: bash startup_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
e2e_start_x

# Picture points of the buttons used here (the middles of their hit
# rectangles) and the number field, from the terminal's tables
# (tools/print_tables.cpp, loaded by e2e_init).
KEYPAD_BACK=("$TECLADO_VOLTAR_X" "$TECLADO_VOLTAR_Y")
MENU_EXIT=("$MENU_SAIR_X" "$MENU_SAIR_Y")
KEYPAD_7=("$TECLADO_7_X" "$TECLADO_7_Y")
read -r -a KEYPAD_FIELD <<<"$TECLADO_NUMERO_RECT" # the typed number's field
ORANGE=$E2E_ORANGE # typed digits
STOP_RED=$E2E_RED  # a stop's text

# The way out of the start's case needs the keypad's back button to hit nothing on
# the menu (pressed again there, it must do nothing) and the menu's exit
# button to fall on a keypad key (so only the menu ends the program there).
for rect in $(compgen -v | grep -E '^MENU_.*_RECT$'); do
  base=${rect%_RECT}_BASE_X
  [ -z "${!base:-}" ] || continue # a text field, not a button
  ! e2e_hits "${!rect}" "${KEYPAD_BACK[@]}" ||
    { echo "the keypad's back button (${KEYPAD_BACK[*]}) hits the menu's ${rect%_RECT}" >&2; exit 2; }
done
e2e_hits "$TECLADO_LIMPAR_RECT" "${MENU_EXIT[@]}" ||
  { echo "the menu's exit button (${MENU_EXIT[*]}) is not on the keypad's clear key" >&2; exit 2; }

# Starts the terminal in a fresh working directory (or in $2) and waits until
# its window covers the screen. $1: its standard input, "null" (default) or
# "fifo" (see e2e_start_app). Sets WORK.
start_to_full_screen() {
  if [ -n "${2:-}" ]; then
    WORK=$2
  else
    WORK=$(e2e_make_workdir) || e2e_fail "could not make the working directory"
  fi
  e2e_start_app "$WORK" "${1:-null}"
  local id
  id=$(e2e_wait_window "$E2E_MAIN" "$E2E_T_START")
  [ -n "$id" ] || { e2e_show_output; e2e_fail "no window titled $E2E_MAIN"; }
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_START" ||
    { e2e_show_output; e2e_fail "window $E2E_MAIN never covered the 1024x768 screen"; }
}

# A console error stop: the message on standard output, the terminal waiting
# for a line on standard input, then exit status 1 after it. $1 the message.
expect_console_stop() {
  e2e_wait_output "$1" "$E2E_T_START" ||
    { e2e_show_output; e2e_fail "console does not show '$1'"; }
  # It waits for the Enter key: still there a moment later.
  sleep 1
  e2e_running || { e2e_show_output; e2e_fail "ended without waiting for Enter"; }
  e2e_send_line
  e2e_expect_exit 1 "$E2E_T_STEP"
  e2e_expect_no_sanitizer_report
}

case_missing_config() {
  local work
  work=$(e2e_make_workdir) || e2e_fail "could not make the working directory"
  rm "$work/data_config.dat"
  e2e_start_app "$work" fifo
  expect_console_stop "Erro ao abrir ficheiro de configuracao"
  grep -q -F "Programa a ser executado" "$APP_OUT" && e2e_fail "went on to run after the error"
  [ -z "$(e2e_window_id "$E2E_MAIN")" ] || e2e_fail "a window $E2E_MAIN appeared"
  [ -z "$(xdotool search --name "^$E2E_MAIN\$" 2>/dev/null)" ] || e2e_fail "a window $E2E_MAIN exists"
}

case_missing_picture() {
  local work
  work=$(e2e_make_workdir) || e2e_fail "could not make the working directory"
  rm "$work/img/valor.dll"
  e2e_start_app "$work" fifo
  expect_console_stop "valor.dll"
}

case_no_display() {
  local work
  work=$(e2e_make_workdir) || e2e_fail "could not make the working directory"
  # This case runs in a subshell of its own: the display is gone only here.
  unset DISPLAY QT_QPA_PLATFORM WAYLAND_DISPLAY
  e2e_start_app "$work" fifo
  expect_console_stop "Sem ecra disponivel"
}

# Names and checksums of every file under directory $1.
folder_state() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 md5sum)
}

# The start: full screen on the keypad, the printer port a plain file COM1
# that collects exactly the drawer kick. Then two terminals in one folder (a
# launcher pressed twice): the second stops on its console at once,
# touching nothing; the first works on, its back button shows the mode
# menu, and the menu's exit button ends it. (The keypad's own exit button
# ends the terminal in the other scripts' cases.)
case_start_and_second_terminal() {
  local work dir first_pid first_out first_err first_in before
  work=$(e2e_make_workdir) || e2e_fail "could not make the working directory"
  dir=$(e2e_case_dir)
  : >"$work/COM1" # a plain file: every byte is in it once the write returns
  e2e_receipt gaveta >"$dir/kick.want"
  start_to_full_screen null "$work"
  first_pid=$APP_PID first_out=$APP_OUT first_err=$APP_ERR first_in=$APP_IN
  if ! e2e_is_fullscreen "$E2E_MAIN" || [ "$WIN_W" -ne 1024 ] || [ "$WIN_H" -ne 768 ]; then
    e2e_fail "window is ${WIN_W}x${WIN_H}, not 1024x768"
  fi
  e2e_wait_output "Programa a ser executado" "$E2E_T_STEP" ||
    { e2e_show_output; e2e_fail "console does not say 'Programa a ser executado' while running"; }
  grep -q -F "NAO FECHAR esta janela" "$APP_OUT" || e2e_fail "console lacks 'NAO FECHAR esta janela'"
  # The first working screen is the keypad, opened without any press.
  e2e_wait_until "$E2E_T_STEP" e2e_screen_shows "$E2E_MAIN" "$work/img/teclado.dll" "$work/img/modo.dll" ||
    e2e_fail "the first screen is not the keypad picture"
  cmp -s "$work/COM1" "$dir/kick.want" ||
    e2e_fail "the first start did not kick the drawer once: $(e2e_hex_head "$work/COM1" 16)"
  if grep -q -F "Problema na porta serie" "$APP_OUT" "$APP_ERR"; then
    e2e_show_output
    e2e_fail "the console reports a port problem"
  fi
  before=$(folder_state "$work")

  e2e_start_app "$work" fifo
  expect_console_stop "Terminal ja em execucao nesta pasta"
  # Exactly the stop: it never went on to "Programa a ser executado".
  [ "$(cat "$APP_OUT")" = "$(printf '\n\n\t\tTerminal ja em execucao nesta pasta\n\n\n\t\t\tENTER\n\n')" ] ||
    { e2e_show_output; e2e_fail "the second terminal's console is not exactly the stop message"; }
  cmp -s "$work/COM1" "$dir/kick.want" || e2e_fail "the second start sent bytes to the printer"
  [ "$(folder_state "$work")" = "$before" ] || e2e_fail "the second start changed the folder"

  APP_PID=$first_pid APP_OUT=$first_out APP_ERR=$first_err APP_IN=$first_in
  e2e_running || { e2e_show_output; e2e_fail "the first terminal ended"; }
  e2e_press_grows "$E2E_MAIN" "${KEYPAD_7[@]}" "${KEYPAD_FIELD[@]}" "$ORANGE" ||
    e2e_fail "the first terminal no longer draws a pressed digit"
  # Back to the mode menu. A repeated press there at this point hits nothing
  # (checked against the menu's buttons above).
  local deadline=$((SECONDS + E2E_T_START))
  until e2e_screen_shows "$E2E_MAIN" "$work/img/modo.dll" "$work/img/teclado.dll"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the back button did not bring the mode menu"
    e2e_running || { e2e_show_output; e2e_fail "tolvenar ended on the back button"; }
    e2e_click "${KEYPAD_BACK[@]}" || true
    e2e_wait_until 8 e2e_screen_shows "$E2E_MAIN" "$work/img/modo.dll" "$work/img/teclado.dll" || true
  done
  e2e_running || e2e_fail "tolvenar ended instead of showing the mode menu"
  # On the keypad this point would be its clear button: only the menu's exit
  # button ends the program here.
  e2e_click_until_exit "${MENU_EXIT[@]}" "$E2E_T_START" ||
    e2e_fail "still running after clicking the menu's exit button"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
  # The plain file collected exactly the drawer kick, and stays a plain file.
  cmp -s "$work/COM1" "$dir/kick.want" ||
    e2e_fail "COM1 holds '$(e2e_hex_head "$work/COM1" 1000)', expected exactly the drawer kick"
  if [ ! -f "$work/COM1" ] || [ -L "$work/COM1" ]; then e2e_fail "COM1 is no longer a plain file"; fi
}

# A screen picture deleted while the terminal runs, then the press that
# loads it: a stop naming it on the console, drawn in red on the full-screen
# window, answered by a click there; status 1, not an abort.
case_picture_removed_while_running() {
  start_to_full_screen fifo
  e2e_wait_until "$E2E_T_STEP" e2e_screen_shows "$E2E_MAIN" "$WORK/img/teclado.dll" "$WORK/img/modo.dll" ||
    e2e_fail "the first screen is not the keypad picture"
  rm "$WORK/img/modo.dll"
  # The back button loads the menu's picture. A second press only after the
  # first left no trace: once the stop is on show a press answers it.
  local deadline=$((SECONDS + E2E_T_START))
  until grep -q -F "Erro ao abrir imagem" "$APP_OUT"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "no stop after pressing the back button"
    e2e_running || { e2e_show_output; e2e_fail "ended without the picture's stop"; }
    e2e_click "${KEYPAD_BACK[@]}" || { sleep 0.2; continue; }
    e2e_wait_output "Erro ao abrir imagem" 10 || true
  done
  grep -q -F "$(printf '\n\t\tErro ao abrir imagem img/modo.dll\n\n\n\t\t\tENTER\n')" "$APP_OUT" ||
    { e2e_show_output; e2e_fail "the console does not name img/modo.dll"; }
  e2e_wait_until "$E2E_T_STEP" e2e_region_count_is "$E2E_MAIN" 0 0 "$E2E_PIC_W" "$E2E_PIC_H" "$STOP_RED" -gt 300 ||
    { e2e_show_output; e2e_fail "the stop is not drawn in red on the window"; }
  e2e_running || { e2e_show_output; e2e_fail "ended without waiting for an answer"; }
  e2e_click $((E2E_PIC_W / 2)) $((E2E_PIC_H / 2)) || e2e_fail "could not click the window"
  e2e_expect_exit 1 "$E2E_T_STEP"
  e2e_expect_no_sanitizer_report
}

e2e_case "missing data_config.dat: console error stop, no window, status 1" case_missing_config
e2e_case "missing img/valor.dll: console error stop naming the file, status 1" case_missing_picture
e2e_case "no display: console error stop 'Sem ecra disponivel', status 1" case_no_display
e2e_case "starts full screen on the keypad, COM1 a plain file collecting exactly the drawer kick; a second terminal in the same folder stops at once, touching nothing; the first works on, its back button shows the mode menu and the menu's exit button ends it with status 1" \
  case_start_and_second_terminal
e2e_case "a picture deleted while running: its stop shown on the window, a click ends it with status 1" \
  case_picture_removed_while_running
e2e_finish
