#!/usr/bin/env bash
# Two counters on one PostgreSQL database: two real terminals, each on a
# display of its own (two Xvfb+openbox servers), in two working folders
# whose data_config.dat name the same private server (line 8: counter A a
# keyword=value text with passfile=, counter B a postgresql:// URI with
# PGPASSFILE) under two counter names (line 9), each printer a
# pseudo-terminal of its own.
#
# Counter A's start makes the schema on the empty database. A registers
# card 42 and credits it; B looks it up and shows the balance A left (its
# balance field drawn as A draws that balance) and pays from it, its
# receipt starting from A's balance; A looks it up again, shows B's balance
# and credits. Every receipt is checked byte for byte; the database's
# journal lists both counters' lines in order under their names, and the
# register and the journal tolvenar_base exports hold the final balance.
# Usage: bash two_counters_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib_pg.sh"
e2e_init "$@"
e2e_pg_init
# Memory that Qt and the libraries below it keep until the end is not ours.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$E2E_SRC/tests/lsan.supp:print_suppressions=0}
RECEIPT_PNG=$E2E_BUILD/receipt_png
[ -x "$RECEIPT_PNG" ] || { echo "no $RECEIPT_PNG (build the receipt_png target)" >&2; exit 2; }

NAME_A="Caixa A"
NAME_B="Caixa B"

read -r -a CRIAR_FIELD <<<"$CRIAR_NUMERO_RECT"    # registration keypad, the number typed
read -r -a AMOUNT_FIELD <<<"$VALOR_MONTANTE_RECT" # amount screen, the amount typed
read -r -a BALANCE_FIELD <<<"$VALOR_SALDO_RECT"   # amount screen, the balance

# The database's journal operations in order, comma-separated.
journal_ops() { e2e_pg_sql "$PG" "SELECT coalesce(string_agg(op, ',' ORDER BY ordem), '') FROM diario"; }
journal_ops_are() { [ "$(journal_ops 2>/dev/null)" = "$1" ]; }

# Starts a terminal on its own new display, in a new working folder with
# line 8 the connection text $2 and line 9 the counter name $3, its printer
# captured into $DIR/printer-$1.bin; saves it under the name $1. The
# environment variables of the terminal, if any, come before: VAR=... start_counter.
start_counter() {
  local logs=$DIR/x-$1
  mkdir -p "$logs" || e2e_fail "cannot make $logs"
  e2e_start_x "$logs"
  WORK=$(e2e_make_workdir) || e2e_fail "no working directory"
  rm -f "$WORK/data_cliente.dat"
  e2e_write_db_config "$WORK" "$2" "$3"
  e2e_pg_expect_no_password "$PG" "$WORK/data_config.dat"
  # shellcheck disable=SC2034 # read by e2e_start_terminal
  CAPTURE=$DIR/printer-$1.bin
  e2e_start_terminal
  e2e_save_terminal "$1"
}

# The balance field of the amount screen on show, once drawn, into the PNG
# file $1.
balance_drawn() { e2e_region_count_is "$E2E_MAIN" "${BALANCE_FIELD[@]}" "$E2E_ORANGE" -gt 0; }
balance_shot() {
  e2e_wait_until "$E2E_T_STEP" balance_drawn || e2e_fail "the amount screen shows no balance"
  e2e_wait_until "$E2E_T_STEP" e2e_region_shot "$E2E_MAIN" "${BALANCE_FIELD[@]}" "$1" ||
    e2e_fail "no picture of the balance field"
}

# How many pixels of the PNG files $1 and $2 (the same size) differ.
pixels_differing() { compare -metric AE "png:$1" "png:$2" null: 2>&1 | cut -d' ' -f1; }

# Looks card 42 up on the current counter, keeps its balance field in the
# file $DIR/balance-$1.png, and leaves with the cancel key.
look_up_42() {
  e2e_open_card 42 valor
  balance_shot "$DIR/balance-$1.png"
  e2e_press_to_keypad "$VALOR_CANCELAR_X" "$VALOR_CANCELAR_Y" valor
}

# Fails unless the balance field pictures $1 and $2 are the same (same)
# or not (differ), as $3 says; $4 says what is compared.
expect_balances() {
  local n
  n=$(pixels_differing "$DIR/balance-$1.png" "$DIR/balance-$2.png")
  [[ "$n" =~ ^[0-9]+$ ]] || e2e_fail "could not compare the balance pictures $1 and $2: $n"
  case $3 in
    same) [ "$n" -eq 0 ] || e2e_fail "$4: the balance fields differ in $n pixels" ;;
    differ) [ "$n" -gt 0 ] || e2e_fail "$4: the balance fields are the same" ;;
  esac
}

case_two_counters() {
  DIR=$(e2e_case_dir)
  PG=$DIR/pg
  e2e_pg_start "$PG"
  [ -z "$(e2e_pg_sql "$PG" "SELECT tablename FROM pg_tables WHERE schemaname = 'public'")" ] ||
    e2e_fail "the new database already holds tables"

  # Counter A starts first: it makes the schema and journals its drawer
  # kick before counter B starts, so the lines' order is known.
  start_counter A "$(e2e_pg_conninfo "$PG")" "$NAME_A"
  e2e_wait_until "$E2E_T_STEP" journal_ops_are GAVETA || e2e_fail "counter A's start journaled $(journal_ops)"
  PGPASSFILE=$(e2e_pg_passfile "$PG") start_counter B "$(e2e_pg_uri "$PG")" "$NAME_B"
  e2e_wait_until "$E2E_T_STEP" journal_ops_are GAVETA,GAVETA || e2e_fail "counter B's start journaled $(journal_ops)"

  # 1. A registers card 42 for RUI and credits a purchase of 40.00 (2.00).
  e2e_log "step: A registers 42 and credits it"
  e2e_use_terminal A
  e2e_open_card 42 criar
  e2e_type_digits CRIAR 42 "${CRIAR_FIELD[@]}"
  e2e_click "$CRIAR_OK_X" "$CRIAR_OK_Y" || e2e_fail "could not click the registration OK"
  e2e_type_name R U I
  e2e_expect_screen teclado criar "after the registration"
  e2e_open_card 42 valor
  e2e_type_digits VALOR 40 "${AMOUNT_FIELD[@]}"
  e2e_press_to_keypad "$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y" valor
  e2e_expect_cuts 1 "A's credit"
  look_up_42 a-2.00

  # 2. B finds the card A registered, with A's balance on its screen, and
  # pays 1.50 from it: its receipt starts from A's 2.00.
  e2e_log "step: B looks 42 up and pays"
  e2e_use_terminal B
  e2e_open_card 42 valor
  balance_shot "$DIR/balance-b-2.00.png"
  expect_balances a-2.00 b-2.00 same "card 42 at B after A's credit, beside A's own look-up"
  e2e_type_digits VALOR 1.50 "${AMOUNT_FIELD[@]}"
  e2e_press_to_keypad "$VALOR_PAGAR_X" "$VALOR_PAGAR_Y" valor
  e2e_expect_cuts 1 "B's payment"
  look_up_42 b-0.50
  expect_balances b-2.00 b-0.50 differ "card 42 at B before and after its payment"

  # 3. A looks the card up again and shows B's balance, then credits a
  # purchase of 20.00 (1.00): its receipt starts from B's 0.50.
  e2e_log "step: A looks 42 up again and credits"
  e2e_use_terminal A
  e2e_open_card 42 valor
  balance_shot "$DIR/balance-a-0.50.png"
  expect_balances b-0.50 a-0.50 same "card 42 at A after B's payment, beside B's own look-up"
  expect_balances a-2.00 a-0.50 differ "card 42 at A before and after B's payment"
  e2e_type_digits VALOR 20 "${AMOUNT_FIELD[@]}"
  e2e_press_to_keypad "$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y" valor
  e2e_expect_cuts 2 "A's second credit"

  # Both end with the keypad's exit button.
  local c
  for c in A B; do
    e2e_use_terminal "$c"
    e2e_click_until_exit "$TECLADO_SAIR_X" "$TECLADO_SAIR_Y" "$E2E_T_START" ||
      e2e_fail "counter $c still running after clicking the keypad's exit button"
    [ "$APP_STATUS" -eq 1 ] || { e2e_show_output; e2e_fail "counter $c: exit status $APP_STATUS, expected 1"; }
    e2e_expect_no_sanitizer_report
    e2e_stop_capture
    if [ -e "$WORK/data_cliente.dat" ] || [ -e "$WORK/$E2E_JOURNAL_NAME" ]; then
      e2e_fail "counter $c wrote a register or journal file in its folder"
    fi
  done

  # The receipts, byte for byte: each counter's drawer kick at its start,
  # then its own receipts, the balances as the other counter left them.
  {
    e2e_receipt gaveta
    e2e_receipt credito 42 RUI 40.00 0.00 2.00 2.00
    e2e_receipt credito 42 RUI 20.00 0.50 1.50 1.00
  } >"$DIR/printer-A.want"
  {
    e2e_receipt gaveta
    e2e_receipt pagamento 42 RUI 1.50 2.00 0.50
  } >"$DIR/printer-B.want"
  for c in A B; do
    e2e_expect_printer "$DIR/printer-$c.bin" "$DIR/printer-$c.want" "counter $c"
  done

  # The journal in the database: both counters' lines in order, each under
  # its counter's name, numbered 1 to 6; the schema is the one the
  # terminal made.
  local want got
  want=$(printf '%s\n' \
    "1|GAVETA||||||||$NAME_A" \
    "2|GAVETA||||||||$NAME_B" \
    "3|REGISTO||42|RUI||||0|$NAME_A" \
    "4|CREDITO||42|RUI|4000|200|0|200|$NAME_A" \
    "5|PAGAMENTO||42|RUI|150||200|50|$NAME_B" \
    "6|CREDITO||42|RUI|2000|100|50|150|$NAME_A")
  got=$(e2e_pg_sql "$PG" "SELECT numero, op, refere, cartao, convert_from(nome, 'UTF8'), montante, creditado,
    antes, depois, balcao FROM diario ORDER BY ordem")
  [ "$got" = "$want" ] || { diff <(echo "$want") <(echo "$got") >&2; e2e_fail "the database's journal differs"; }
  [ "$(e2e_pg_sql "$PG" "SELECT saldo FROM cartoes WHERE cartao = 42 AND ativo")" = 150 ] ||
    e2e_fail "card 42's balance in the database is not 1.50"

  # What tolvenar_base exports: the heading the first registration wrote,
  # the one card with the final balance, and the journal in the file form,
  # dates aside.
  e2e_pg_export "$PG" "$DIR/final"
  e2e_expect_register $'Estado#Cartao#Saldo#Nome#\r\n1#42#1.50#RUI#\r\n' "the exported register" \
    "$DIR/final/data_cliente.dat"
  e2e_expect_journal_dates "$DIR/final/$E2E_JOURNAL_NAME" 6
  {
    printf '%s\r\n' "$E2E_JOURNAL_HEADING_SEALED"
    printf '1;%s;GAVETA;;;;;;;;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
    printf '2;%s;GAVETA;;;;;;;;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
    printf '3;%s;REGISTO;;42;RUI;;;;0.00;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
    printf '4;%s;CREDITO;;42;RUI;40.00;2.00;0.00;2.00;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
    printf '5;%s;PAGAMENTO;;42;RUI;1.50;;2.00;0.50;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
    printf '6;%s;CREDITO;;42;RUI;20.00;1.00;0.50;1.50;%s\r\n' "$E2E_WHEN" "$E2E_SEAL"
  } >"$DIR/journal.want"
  e2e_expect_journal "$DIR/final/$E2E_JOURNAL_NAME" "$DIR/journal.want" "the exported journal"
}

e2e_case "two counters on one database: A registers 42 and credits, B sees A's balance and pays, A sees B's balance and credits; receipts, journal (both names, in order) and final balance" case_two_counters
e2e_finish
