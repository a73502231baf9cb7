#!/usr/bin/env bash
# Start-up and leaving the terminal, with the real binary under Xvfb+openbox.
# Usage: bash startup_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
e2e_start_x

# Picture points of the buttons used here (inside their hit rectangles).
KEYPAD_EXIT=(509 372)  # keypad screen, exit: x in (456,562], y in (349,395]
KEYPAD_BACK=(510 268)  # keypad screen, back: x in (474,547], y in (241,294]
MENU_EXIT=(293 377)    # mode menu, exit: x in (226,360], y in (344,410]

# Starts the terminal in a fresh working directory and waits until its window
# covers the screen. Sets WORK.
start_to_full_screen() {
  WORK=$(e2e_make_workdir) || e2e_fail "could not make the working directory"
  e2e_start_app "$WORK" null
  local id
  id=$(e2e_wait_window "$E2E_MAIN" "$E2E_T_START")
  [ -n "$id" ] || { e2e_show_output; e2e_fail "no window titled $E2E_MAIN"; }
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_START" ||
    { e2e_show_output; e2e_fail "window $E2E_MAIN never covered the 1024x768 screen"; }
}

case_keypad_exit() {
  start_to_full_screen
  if ! e2e_is_fullscreen "$E2E_MAIN" || [ "$WIN_W" -ne 1024 ] || [ "$WIN_H" -ne 768 ]; then
    e2e_fail "window is ${WIN_W}x${WIN_H}, not 1024x768"
  fi
  e2e_wait_output "Programa a ser executado" "$E2E_T_STEP" ||
    { e2e_show_output; e2e_fail "console does not say 'Programa a ser executado' while running"; }
  grep -q -F "NAO FECHAR esta janela" "$APP_OUT" || e2e_fail "console lacks 'NAO FECHAR esta janela'"
  # The first working screen is the keypad, opened without any press.
  e2e_wait_until "$E2E_T_STEP" e2e_screen_shows "$E2E_MAIN" "$WORK/img/teclado.dll" "$WORK/img/modo.dll" ||
    e2e_fail "the first screen is not the keypad picture"
  e2e_click_until_exit "${KEYPAD_EXIT[@]}" "$E2E_T_START" ||
    e2e_fail "still running after clicking the keypad's exit button"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
}

case_back_then_menu_exit() {
  start_to_full_screen
  e2e_wait_until "$E2E_T_STEP" e2e_screen_shows "$E2E_MAIN" "$WORK/img/teclado.dll" "$WORK/img/modo.dll" ||
    e2e_fail "the first screen is not the keypad picture"
  # Back to the mode menu. A repeated press there at this point hits nothing
  # (the menu's keypad button ends at x = 508).
  local deadline=$((SECONDS + E2E_T_START))
  until e2e_screen_shows "$E2E_MAIN" "$WORK/img/modo.dll" "$WORK/img/teclado.dll"; do
    [ "$SECONDS" -lt "$deadline" ] || e2e_fail "the back button did not bring the mode menu"
    e2e_running || { e2e_show_output; e2e_fail "tolvenar ended on the back button"; }
    e2e_click "${KEYPAD_BACK[@]}" || true
    e2e_wait_until 8 e2e_screen_shows "$E2E_MAIN" "$WORK/img/modo.dll" "$WORK/img/teclado.dll" || true
  done
  e2e_running || e2e_fail "tolvenar ended instead of showing the mode menu"
  # On the keypad this point would be its clear button: only the menu's exit
  # button ends the program here.
  e2e_click_until_exit "${MENU_EXIT[@]}" "$E2E_T_START" ||
    e2e_fail "still running after clicking the menu's exit button"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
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

e2e_case "starts full screen on the keypad; the keypad's exit button ends it with status 1" case_keypad_exit
e2e_case "the keypad's back button shows the mode menu; its exit button ends it with status 1" case_back_then_menu_exit
e2e_case "missing data_config.dat: console error stop, no window, status 1" case_missing_config
e2e_case "missing img/valor.dll: console error stop naming the file, status 1" case_missing_picture
e2e_case "no display: console error stop 'Sem ecra disponivel', status 1" case_no_display
e2e_finish
