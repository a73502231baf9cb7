#!/usr/bin/env bash
# The terminal on a PostgreSQL database, with the real binary under
# Xvfb+openbox, the receipt printer a pseudo-terminal and a private server
# started for each case in a temporary folder (stopped at its end).
#
# 1. The whole shift of shift_e2e.sh (e2e_shift in lib.sh) on the database:
#    the shift's register imported by tolvenar_base, line 8 of
#    data_config.dat a connection text with passfile= (no password), line 9
#    the counter's name. The database's register, exported by tolvenar_base
#    after every step, holds the bytes the file register holds at that step;
#    the receipts are byte for byte those of the file shift; at the end the
#    exported journal is the file shift's, dates aside, every line
#    journaled under the counter's name; no register or journal file is
#    written in the working folder; the console names the register (the
#    database and its host).
# 2. The server gone in the middle of a shift (a card looked up, an amount
#    typed, then the server stopped): CREDITAR says "Sem ligacao ao
#    servidor" in red in the amount screen's message field and goes back to
#    the card keypad, printing nothing and changing nothing; once the
#    server is up again, the same credit is made and printed.
# Usage: bash shift_db_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib_pg.sh"
e2e_init "$@"
e2e_pg_init
# Memory that Qt and the libraries below it keep until the end is not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$E2E_SRC/tests/lsan.supp:print_suppressions=0}
RECEIPT_PNG=$E2E_BUILD/receipt_png
[ -x "$RECEIPT_PNG" ] || { echo "no $RECEIPT_PNG (build the receipt_png target)" >&2; exit 2; }
e2e_start_x

COUNTER="Caixa 1"

# A working folder for a terminal on the database of the server in PG,
# whose register is imported from the bytes $1 first; line 8 the connection
# text $2. The folder keeps no register file: a terminal that read or wrote
# the files instead would be seen.
db_workdir() {
  WORK=$(e2e_make_workdir) || e2e_fail "no working directory"
  printf '%s' "$1" >"$WORK/data_cliente.dat"
  e2e_pg_import "$PG" "$WORK" "$COUNTER"
  rm -f "$WORK/data_cliente.dat"
  e2e_write_db_config "$WORK" "$2" "$COUNTER"
  e2e_pg_expect_no_password "$PG" "$WORK/data_config.dat"
}

# Fails when the working folder holds a register or a journal file.
expect_no_register_files() {
  [ ! -e "$WORK/data_cliente.dat" ] || e2e_fail "the terminal wrote a register file in its folder"
  [ ! -e "$WORK/$E2E_JOURNAL_NAME" ] || e2e_fail "the terminal wrote a journal file in its folder"
}

# Fails unless every journal line in the database was made by COUNTER.
expect_journal_counter() {
  local counters
  counters=$(e2e_pg_sql "$PG" "SELECT DISTINCT coalesce(balcao, '(none)') FROM diario WHERE numero IS NOT NULL")
  [ "$counters" = "$COUNTER" ] || e2e_fail "journal lines of counters '$counters', expected '$COUNTER' alone"
}

case_shift_db() {
  DIR=$(e2e_case_dir)
  PG=$DIR/pg
  CAPTURE=$DIR/printer.bin
  e2e_pg_start "$PG"
  db_workdir "$E2E_SHIFT_HEAD" "$(e2e_pg_conninfo "$PG")"
  e2e_start_terminal
  # The console says which register: the database and its host, nothing of
  # the connection text beyond them.
  e2e_wait_output "Registo: base de dados tolvenar em $(e2e_pg_env "$PG" PGHOST)" "$E2E_T_STEP" ||
    { e2e_show_output; e2e_fail "the console does not say the register is database tolvenar on its host"; }
  grep -q -F "Registo: ficheiros" "$APP_OUT" && e2e_fail "the console says the files"
  # shellcheck disable=SC2034 # read by e2e_shift
  E2E_SHIFT_REGISTER_CHECK=e2e_pg_expect_register
  e2e_shift
  expect_no_register_files

  # What the file shift leaves: the register (checked after the exit by
  # e2e_shift) and the journal, dates aside.
  e2e_pg_export "$PG" "$DIR/final"
  e2e_expect_register "$E2E_SHIFT_HEAD"$'0#42#0.50#RUI#\r\n' "the exported register" "$DIR/final/data_cliente.dat"
  e2e_expect_journal_dates "$DIR/final/$E2E_JOURNAL_NAME" 5
  e2e_shift_journal >"$DIR/journal.want"
  e2e_expect_journal "$DIR/final/$E2E_JOURNAL_NAME" "$DIR/journal.want" "the exported journal"
  expect_journal_counter
}

# The amount screen's message field.
read -r -a MESSAGE <<<"$VALOR_MENSAGEM_RECT"
# Where "Sem ligacao ao servidor" lies in it, as the screen draws it
# (print_tables' box, its ink a pixel or three inside): the red ink must
# start near the box's left and end near its right. The other refusals a
# press of CREDITAR can show end elsewhere: shorter ones well left of it,
# and those as long or longer ("Sem ligacao a base de dados", "Erro ao ler:
# nada foi alterado" and the other "nada foi alterado") are made smaller to
# fill the field to near its right end, past RED_RIGHT_MAX.
read -r -a GONE <<<"$TEXTO_VALOR_MENSAGEM_SEM_LIGACAO_AO_SERVIDOR_RECT"
RED_LEFT_MAX=$((GONE[0] + 6))
RED_RIGHT_MIN=$((GONE[2] - 8))
RED_RIGHT_MAX=$((GONE[2] + 2))
for v in $(compgen -v | grep -E '^TEXTO_VALOR_MENSAGEM_.*_RECT$'); do
  [ "$v" != TEXTO_VALOR_MENSAGEM_SEM_LIGACAO_AO_SERVIDOR_RECT ] || continue
  read -r -a box <<<"${!v}"
  # Its ink ends between 3 pixels inside its box and the box's edge.
  if [ "${box[2]}" -ge "$RED_RIGHT_MIN" ] && [ $((box[2] - 3)) -le "$RED_RIGHT_MAX" ]; then
    echo "${v%_RECT} ends where 'Sem ligacao ao servidor' does (${box[2]})" >&2
    exit 2
  fi
done
# True when the amount screen's message field shows more than 100 red
# pixels now; sets RED_COUNT (on the screen) and RED_LEFT and RED_RIGHT
# (the picture columns its red ink spans) and keeps what the screen shows
# of the field in $DIR/message.png.
red_message_shown() {
  local out
  e2e_is_fullscreen "$E2E_MAIN" || return 1
  e2e_region_shot "$E2E_MAIN" "${MESSAGE[@]}" "$DIR/message.png" || return 1
  out=$(convert "png:$DIR/message.png" -depth 8 rgb:- 2>/dev/null | python3 -c '
import sys
rule = compile(sys.argv[1], "rule", "eval")
w, x0, x1 = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
d = sys.stdin.buffer.read()
cols = [(i // 3) % w for i in range(0, len(d) - 2, 3)
        if eval(rule, {}, {"r": d[i], "g": d[i + 1], "b": d[i + 2]})]
s = (x1 - x0) / w  # picture pixels per screen pixel
print(len(cols), int(x0 + (min(cols, default=0) + 0.5) * s), int(x0 + (max(cols, default=0) + 0.5) * s))' \
    "$E2E_RED" "$(identify -format %w "png:$DIR/message.png")" "${MESSAGE[0]}" "${MESSAGE[2]}")
  read -r RED_COUNT RED_LEFT RED_RIGHT <<<"$out"
  [ "${RED_COUNT:-0}" -gt 100 ]
}

case_server_gone() {
  DIR=$(e2e_case_dir)
  PG=$DIR/pg
  CAPTURE=$DIR/printer.bin
  local amount_field head=$E2E_SHIFT_HEAD size
  read -r -a amount_field <<<"$VALOR_MONTANTE_RECT"
  e2e_pg_start "$PG"
  # This time a URI, the password file given by PGPASSFILE.
  db_workdir "$head" "$(e2e_pg_uri "$PG")"
  PGPASSFILE=$(e2e_pg_passfile "$PG") e2e_start_terminal

  # Card 57 looked up, 40 typed; then the server goes.
  e2e_open_card 57 valor
  e2e_type_digits VALOR 40 "${amount_field[@]}"
  e2e_wait_until "$E2E_T_STEP" e2e_region_count_is "$E2E_MAIN" "${MESSAGE[@]}" "$E2E_RED" -eq 0 ||
    e2e_fail "the message field is not free of red before the server goes"
  size=$(e2e_size "$CAPTURE")
  e2e_pg_stop "$PG"

  # CREDITAR: the red message, then back to the card keypad; nothing printed.
  e2e_click "$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y" || e2e_fail "could not click CREDITAR"
  e2e_wait_until "$E2E_T_STEP" red_message_shown ||
    e2e_fail "no red message in the amount screen's message field"
  e2e_log "red message: $RED_COUNT pixels, picture columns $RED_LEFT to $RED_RIGHT (field $VALOR_MENSAGEM_RECT)"
  ((RED_LEFT <= RED_LEFT_MAX && RED_RIGHT_MIN <= RED_RIGHT && RED_RIGHT <= RED_RIGHT_MAX)) ||
    e2e_fail "the red message spans the columns $RED_LEFT to $RED_RIGHT, not those of 'Sem ligacao ao servidor' ($DIR/message.png)"
  e2e_expect_screen teclado valor "after CREDITAR with the server gone"
  [ "$(e2e_size "$CAPTURE")" -eq "$size" ] || e2e_fail "something was printed with the server gone"
  e2e_running || { e2e_show_output; e2e_fail "the terminal ended with the server gone"; }

  # The server back: the failed credit was not made.
  e2e_pg_start "$PG"
  e2e_pg_expect_register "$head" "the credit refused with the server gone"
  [ "$(e2e_pg_sql "$PG" "SELECT string_agg(op, ',' ORDER BY ordem) FROM diario")" = GAVETA ] ||
    e2e_fail "the database journal holds more than the start-up's drawer kick"

  # The next operation reaches it: the same credit, made and printed.
  e2e_open_card 57 valor
  e2e_type_digits VALOR 40 "${amount_field[@]}"
  e2e_press_to_keypad "$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y" valor
  e2e_expect_cuts 1 "the credit with the server back"
  e2e_pg_expect_register $'Estado#Cartao#Saldo#Nome#\r\n1#57#12.00#ANA#\r\n' "the credit with the server back"
  [ "$(e2e_pg_sql "$PG" "SELECT string_agg(op, ',' ORDER BY ordem) FROM diario")" = GAVETA,CREDITO ] ||
    e2e_fail "the database journal is not the drawer kick and one credit"

  e2e_click_until_exit "$TECLADO_SAIR_X" "$TECLADO_SAIR_Y" "$E2E_T_START" ||
    e2e_fail "still running after clicking the keypad's exit button"
  [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "exit status $APP_STATUS, expected 1"; }
  e2e_expect_no_sanitizer_report
  e2e_stop_capture
  expect_no_register_files
  {
    e2e_receipt gaveta
    e2e_receipt credito 57 ANA 40.00 10.00 12.00 2.00
  } >"$DIR/printer.want"
  e2e_expect_printer "$CAPTURE" "$DIR/printer.want" "the credit with the server back"
}

e2e_case "the shift of shift_e2e.sh on a database: register, receipts and journal as the file shift's, byte for byte" case_shift_db
e2e_case "server gone after a look-up: 'Sem ligacao ao servidor' in red, nothing printed or changed; server back: the next credit made and printed" case_server_gone
e2e_finish
