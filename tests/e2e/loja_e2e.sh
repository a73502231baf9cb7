#!/usr/bin/env bash
# tolvenar_loja, the real executable of the build, with the real terminal
# under Xvfb+openbox: a shop folder made in one command (and the refusals
# that change nothing), the autostart entry and the nightly timer, the
# terminal started by `abrir` with its console in tolvenar.log, copies taken
# while the terminal credits (each one a whole state), a copy waiting for an
# operation in progress, restore byte for byte (refused while the terminal
# runs, or from a damaged copy), and the copies' rotation.
# Usage: bash loja_e2e.sh <path-to-tolvenar> <build-dir>
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
e2e_init "$@"
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$E2E_SRC/tests/lsan.supp:print_suppressions=0}
LOJA=$(realpath "$E2E_BUILD/tolvenar_loja")
[ -x "$LOJA" ] || { echo "no $E2E_BUILD/tolvenar_loja (build the tolvenar_loja target)" >&2; exit 2; }
e2e_start_x

# Every file under folder $1 with its mode and SHA-256, for "nothing
# changed" checks.
estado_pasta() {
  (cd "$1" && find . -printf '%p %m %y\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z |
    xargs -0 -r sha256sum)
}

# Runs tolvenar_loja "$@" expecting exit status 1 and one line on standard
# error equal to $ESPERADO; standard output empty.
recusa() {
  local out=$DIR/recusa.out err=$DIR/recusa.err status=0
  "$LOJA" "$@" >"$out" 2>"$err" || status=$?
  [ "$status" -eq 1 ] || { cat "$out" "$err" >&2; e2e_fail "tolvenar_loja $*: status $status, expected 1"; }
  [ ! -s "$out" ] || { cat "$out" >&2; e2e_fail "tolvenar_loja $*: wrote to standard output"; }
  [ "$(wc -l <"$err")" -eq 1 ] || { cat "$err" >&2; e2e_fail "tolvenar_loja $*: not one line on standard error"; }
  [ "$(cat "$err")" = "$ESPERADO" ] || { cat "$err" >&2; e2e_fail "tolvenar_loja $*: expected: $ESPERADO"; }
}

case_criar() {
  DIR=$(e2e_case_dir)
  export XDG_CONFIG_HOME=$DIR/cfg
  local loja=$DIR/lojas/centro
  "$LOJA" criar "$loja" --porta COM3 --velocidade 19200 --percentagem 2.5 --leitor >"$DIR/out" ||
    e2e_fail "criar failed: $(cat "$DIR/out")"
  grep -q -F "tolvenar_loja: loja criada em $loja (COM3 a 19200, 2.5 % de credito, leitor de cartoes)" "$DIR/out" ||
    e2e_fail "criar said: $(cat "$DIR/out")"
  printf 'Leitor de cartoes (1 sim, 0 nao)\n1\nCOM3\nVelocidade da porta\n19200\nPercentagem de credito\n2.5\n' \
    >"$DIR/config.want"
  cmp "$DIR/config.want" "$loja/data_config.dat" || e2e_fail "the configuration differs"
  printf 'Estado#Cartao#Saldo#Nome#\r\n' >"$DIR/registo.want"
  cmp "$DIR/registo.want" "$loja/data_cliente.dat" || e2e_fail "the register is not its heading alone"
  local f n=0
  for f in "$E2E_SRC"/img/*.dll; do
    cmp "$f" "$loja/img/$(basename "$f")" || e2e_fail "picture $(basename "$f") differs"
    n=$((n + 1))
  done
  [ "$n" -ge 7 ] || e2e_fail "only $n pictures in the checkout"
  [ "$(stat -c %a "$loja")" = 700 ] || e2e_fail "folder mode $(stat -c %a "$loja")"
  [ "$(stat -c %a "$loja/img")" = 700 ] || e2e_fail "img mode $(stat -c %a "$loja/img")"
  [ -z "$(find "$loja" -type f ! -perm 600)" ] || e2e_fail "files not 0600: $(find "$loja" -type f ! -perm 600)"
  [ "$(cat "$XDG_CONFIG_HOME/tolvenar/pasta")" = "$loja" ] || e2e_fail "the folder is not remembered for abrir"

  # With a server: lines 8 and 9.
  "$LOJA" criar "$DIR/lojas/pg" --servidor "host=caixa dbname=loja password=segredo" --balcao "balcao 2" \
    >"$DIR/out" || e2e_fail "criar --servidor failed"
  grep -q segredo "$DIR/out" && e2e_fail "criar showed the password"
  [ "$(sed -n '8p;9p' "$DIR/lojas/pg/data_config.dat")" = $'host=caixa dbname=loja password=segredo\nbalcao 2' ] ||
    e2e_fail "lines 8 and 9 differ"

  # Refusals: one line, status 1, nothing changed or made.
  local antes
  antes=$(estado_pasta "$DIR/lojas")
  ESPERADO="tolvenar_loja: a pasta $loja ja tem um registo ou uma configuracao: nada feito"
  recusa criar "$loja"
  rm "$loja/data_cliente.dat"
  recusa criar "$loja" --percentagem 3
  printf 'Estado#Cartao#Saldo#Nome#\r\n' >"$loja/data_cliente.dat"
  chmod 600 "$loja/data_cliente.dat"
  ESPERADO="tolvenar_loja: velocidade invalida: 4800 (9600, 19200 ou 115200) (tolvenar_loja --ajuda)"
  recusa criar "$DIR/lojas/nova" --velocidade 4800
  ESPERADO="tolvenar_loja: percentagem invalida: 2,5 (um numero de 0 a 100, com ponto decimal) (tolvenar_loja --ajuda)"
  recusa criar "$DIR/lojas/nova" --percentagem 2,5
  [ ! -e "$DIR/lojas/nova" ] || e2e_fail "a refused criar made the folder"
  [ "$(estado_pasta "$DIR/lojas")" = "$antes" ] || e2e_fail "a refused criar changed something"
}

case_arranque_e_copias_diarias() {
  DIR=$(e2e_case_dir)
  export XDG_CONFIG_HOME=$DIR/cfg
  local loja="$DIR/a loja"
  "$LOJA" criar "$loja" >/dev/null || e2e_fail "criar failed"
  "$LOJA" arranque "$loja" >"$DIR/out" || e2e_fail "arranque failed"
  local entrada=$XDG_CONFIG_HOME/autostart/tolvenar.desktop
  printf '%s\n' "[Desktop Entry]" "Type=Application" "Name=Tolvenar" \
    "Comment=Terminal de cartoes de saldo ($loja)" "Exec=$LOJA abrir \"$loja\"" "Icon=tolvenar" \
    "Terminal=false" "X-GNOME-Autostart-enabled=true" >"$DIR/entrada.want"
  cmp "$DIR/entrada.want" "$entrada" || { diff "$DIR/entrada.want" "$entrada" >&2; e2e_fail "autostart entry"; }
  "$LOJA" arranque "$loja" --desligar >"$DIR/out" || e2e_fail "arranque --desligar failed"
  [ ! -e "$entrada" ] || e2e_fail "--desligar left the autostart entry"
  grep -q -F "deixa de arrancar" "$DIR/out" || e2e_fail "arranque --desligar said: $(cat "$DIR/out")"

  "$LOJA" copias-diarias "$loja" --hora 02:45 >"$DIR/out" || e2e_fail "copias-diarias failed"
  local units=$XDG_CONFIG_HOME/systemd/user
  printf '%s\n' "[Unit]" "Description=Copia da loja Tolvenar em $loja" "" "[Service]" "Type=oneshot" \
    "ExecStart=$LOJA copiar \"$loja\"" >"$DIR/servico.want"
  cmp "$DIR/servico.want" "$units/tolvenar-copia.service" || e2e_fail "the copy service differs"
  grep -q -x 'OnCalendar=\*-\*-\* 02:45:00' "$units/tolvenar-copia.timer" || e2e_fail "the timer's time"
  "$LOJA" copias-diarias "$loja" --desligar >/dev/null || e2e_fail "copias-diarias --desligar failed"
  [ ! -e "$units/tolvenar-copia.timer" ] && [ ! -e "$units/tolvenar-copia.service" ] ||
    e2e_fail "--desligar left the units"
}

# `abrir` as the autostart entry runs it: the terminal in the folder, its
# console in tolvenar.log after a dated line.
case_abrir() {
  DIR=$(e2e_case_dir)
  export XDG_CONFIG_HOME=$DIR/cfg
  WORK=$DIR/loja
  "$LOJA" criar "$WORK" >/dev/null || e2e_fail "criar failed"
  : >"$WORK/COM1"
  "$LOJA" abrir "$WORK" &
  APP_PID=$!
  e2e_track "$APP_PID"
  [ -n "$(e2e_wait_window "$E2E_MAIN" "$E2E_T_START")" ] || { cat "$WORK/tolvenar.log" >&2; e2e_fail "no window"; }
  e2e_wait_output "NAO FECHAR esta janela" "$E2E_T_STEP" "$WORK/tolvenar.log" ||
    { cat "$WORK/tolvenar.log" >&2; e2e_fail "the terminal's console is not in tolvenar.log"; }
  grep -q -E '^=== [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} tolvenar arrancado' "$WORK/tolvenar.log" ||
    e2e_fail "no dated start line in tolvenar.log"
  [ "$(stat -c %a "$WORK/tolvenar.log")" = 600 ] || e2e_fail "tolvenar.log is not private"
  e2e_wait_fullscreen "$E2E_MAIN" "$E2E_T_START" || e2e_fail "not full screen"
  e2e_click_until_exit "$TECLADO_SAIR_X" "$TECLADO_SAIR_Y" "$E2E_T_START" || e2e_fail "did not end"
}

# The balance of card 57 in register file $1.
saldo_57() { tr -d '\r' <"$1" | awk -F'#' '$1 == "1" && $2 == "57" { print $3 }'; }

# Fails unless copy folder $1 holds a whole state: card 57's balance is
# 10.00 plus 0.50 for every credit its journal holds, and the journal's
# last line for the card ends at that balance.
copia_inteira() {
  local c=$1 saldo creditos depois
  saldo=$(saldo_57 "$c/data_cliente.dat")
  creditos=$(grep -c ';CREDITO;;57;' "$c/$E2E_JOURNAL_NAME")
  depois=$(tr -d '\r' <"$c/$E2E_JOURNAL_NAME" | awk -F';' '$5 == "57" { d = $10 } END { print d }')
  [ "$saldo" = "$(awk -v n="$creditos" 'BEGIN { printf "%.2f", 10 + n * 0.5 }')" ] ||
    e2e_fail "copy $c: balance $saldo after $creditos credits"
  [ "$creditos" -eq 0 ] || [ "$depois" = "$saldo" ] || e2e_fail "copy $c: journal ends at $depois, register $saldo"
  (cd "$c" && tail -n +5 manifesto.txt | awk '{ print $2 "  " substr($0, index($0, $4)) }' | sha256sum -c --quiet) ||
    e2e_fail "copy $c: checksums"
}

# Copies taken again and again while the terminal credits card 57 by real
# clicks: each one a whole state. Then restore: refused while the terminal
# runs, byte for byte once it is closed.
case_copias_durante_creditos() {
  DIR=$(e2e_case_dir)
  export XDG_CONFIG_HOME=$DIR/cfg
  WORK=$DIR/loja
  "$LOJA" criar "$WORK" >/dev/null || e2e_fail "criar failed"
  printf '1#57#10.00#ANA#\r\n' >>"$WORK/data_cliente.dat"
  # shellcheck disable=SC2034 # read by lib.sh
  CAPTURE=$DIR/printer.bin
  e2e_start_terminal
  local copias=$DIR/copias
  (
    while [ ! -e "$DIR/parar" ]; do
      "$LOJA" copiar "$WORK" "$copias" --manter 100000 >>"$DIR/copiar.log" 2>&1
      sleep 0.2
    done
  ) &
  local ciclo=$!
  e2e_track "$ciclo"
  local -a amount_field
  read -r -a amount_field <<<"$VALOR_MONTANTE_RECT"
  local k
  for k in 1 2; do
    e2e_open_card 57 valor
    e2e_type_digits VALOR 10 "${amount_field[@]}"
    e2e_press_to_keypad "$VALOR_CREDITAR_X" "$VALOR_CREDITAR_Y" valor
    e2e_expect_cuts "$k" "credit $k"
  done
  touch "$DIR/parar"
  wait "$ciclo" || true
  grep -v '^tolvenar_loja: copia ' "$DIR/copiar.log" && e2e_fail "a copy failed (above)"
  local n=0 c
  for c in "$copias"/*/; do
    copia_inteira "${c%/}"
    n=$((n + 1))
  done
  [ "$n" -ge 2 ] || e2e_fail "only $n copies taken during the credits"
  e2e_log "$n copies, each a whole state"

  # One last copy, then restore refused while the terminal runs.
  "$LOJA" copiar "$WORK" "$copias" --manter 100000 >/dev/null || e2e_fail "copiar failed"
  local ultima antes
  ultima=$(find "$copias" -mindepth 1 -maxdepth 1 -type d -name '2*' | LC_ALL=C sort | tail -n 1)
  [ "$(saldo_57 "$ultima/data_cliente.dat")" = 11.00 ] || e2e_fail "the last copy lacks a credit"
  antes=$(estado_pasta "$WORK")
  ESPERADO="tolvenar_loja: um terminal esta a trabalhar na pasta $WORK: feche-o primeiro; nada restaurado"
  recusa restaurar "$ultima" "$WORK"
  [ "$(estado_pasta "$WORK")" = "$antes" ] || e2e_fail "a refused restore changed the folder"

  e2e_click_until_exit "$TECLADO_SAIR_X" "$TECLADO_SAIR_Y" "$E2E_T_START" || e2e_fail "did not end"
  e2e_stop_capture

  # Restore the first copy taken: every file back byte for byte, and the
  # files it replaced kept beside, byte for byte.
  local primeira
  primeira=$(find "$copias" -mindepth 1 -maxdepth 1 -type d -name '2*' | LC_ALL=C sort | head -n 1)
  mkdir "$DIR/antes"
  cp -p "$WORK/data_cliente.dat" "$WORK/$E2E_JOURNAL_NAME" "$WORK/data_config.dat" "$DIR/antes/"
  "$LOJA" restaurar "$primeira" "$WORK" >"$DIR/out" || e2e_fail "restaurar failed: $(cat "$DIR/out")"
  local f guardados
  for f in data_cliente.dat "$E2E_JOURNAL_NAME" data_config.dat; do
    cmp "$primeira/$f" "$WORK/$f" || e2e_fail "$f is not the copy's"
  done
  guardados=$(find "$WORK" -mindepth 1 -maxdepth 1 -type d -name 'antes-do-restauro-*')
  [ -n "$guardados" ] || e2e_fail "no antes-do-restauro folder"
  for f in data_cliente.dat "$E2E_JOURNAL_NAME" data_config.dat; do
    cmp "$DIR/antes/$f" "$guardados/$f" || e2e_fail "the replaced $f was not kept"
  done
  [ "$(stat -c %a "$WORK/data_cliente.dat")" = 600 ] || e2e_fail "the restored register's mode"
  grep -q -F "reposta em $WORK" "$DIR/out" || e2e_fail "restaurar said: $(cat "$DIR/out")"
}

# A copy started while an operation holds the trinco (the terminal's lock
# from its journal line to its commit) waits for it, and takes the state
# after it: never the journal line without the register's change.
case_copia_espera_operacao() {
  DIR=$(e2e_case_dir)
  export XDG_CONFIG_HOME=$DIR/cfg
  WORK=$DIR/loja
  "$LOJA" criar "$WORK" >/dev/null || e2e_fail "criar failed"
  printf '1#57#10.00#ANA#\r\n' >>"$WORK/data_cliente.dat"
  printf '%s\r\n' "$E2E_JOURNAL_HEADING" >"$WORK/$E2E_JOURNAL_NAME"
  mkfifo "$DIR/soltar"
  # The operation: the trinco taken, then the journal line written.
  flock -x "$WORK/data_config.dat" -c "printf '1;2026-01-01 10:00:00;CREDITO;;57;ANA;10.00;0.50;10.00;10.50\r\n' \
    >>'$WORK/$E2E_JOURNAL_NAME'; touch '$DIR/meio'; read -r _ <'$DIR/soltar'" &
  local operacao=$!
  e2e_track "$operacao"
  exec {soltar}<>"$DIR/soltar"
  e2e_wait_until "$E2E_T_STEP" test -e "$DIR/meio" || e2e_fail "the operation did not start"
  "$LOJA" copiar "$WORK" "$DIR/copias" >"$DIR/out" 2>&1 {soltar}>&- &
  local copia=$!
  e2e_track "$copia"
  # Waiting for the trinco: its flock shows as blocked in /proc/locks.
  e2e_wait_until "$E2E_T_STEP" grep -q -E -- "-> FLOCK +ADVISORY +(READ|WRITE) +$copia " /proc/locks ||
    { cat /proc/locks >&2; e2e_fail "copiar is not waiting for the trinco"; }
  # The commit: the register replaced, as the terminal does it.
  printf 'Estado#Cartao#Saldo#Nome#\r\n1#57#10.50#ANA#\r\n' >"$WORK/novo"
  mv "$WORK/novo" "$WORK/data_cliente.dat"
  printf '\n' >&"$soltar"
  exec {soltar}>&-
  wait "$operacao" || true
  wait "$copia" || e2e_fail "copiar failed: $(cat "$DIR/out")"
  local c
  c=$(find "$DIR/copias" -mindepth 1 -maxdepth 1 -type d -name '2*')
  [ "$(saldo_57 "$c/data_cliente.dat")" = 10.50 ] || e2e_fail "the copy took the register before the commit"
  copia_inteira "$c"
}

case_recusas_e_rotacao() {
  DIR=$(e2e_case_dir)
  export XDG_CONFIG_HOME=$DIR/cfg
  WORK=$DIR/loja
  "$LOJA" criar "$WORK" >/dev/null || e2e_fail "criar failed"
  local copias=$WORK/copias k
  mkdir -p "$copias/guardar"
  echo nota >"$copias/notas.txt"
  for k in 1 2 3 4; do
    printf '1#%s#1.00#C%s#\r\n' "$k" "$k" >>"$WORK/data_cliente.dat"
    "$LOJA" copiar "$WORK" --manter 2 >"$DIR/out.$k" || e2e_fail "copiar $k failed"
  done
  grep -q -F "(2 copias guardadas)" "$DIR/out.4" || e2e_fail "copiar said: $(cat "$DIR/out.4")"
  grep -q -F "data_cliente.dat (5 linhas, 4 cartoes ativos), data_config.dat" "$DIR/out.4" ||
    e2e_fail "copiar said: $(cat "$DIR/out.4")"
  local -a ficaram
  mapfile -t ficaram < <(find "$copias" -mindepth 1 -maxdepth 1 -name '2*' | LC_ALL=C sort)
  [ ${#ficaram[@]} -eq 2 ] || e2e_fail "${#ficaram[@]} copies kept, expected 2"
  grep -q '^1#3#' "${ficaram[0]}/data_cliente.dat" && ! grep -q '^1#4#' "${ficaram[0]}/data_cliente.dat" ||
    e2e_fail "the older copy kept is not the third"
  grep -q '^1#4#' "${ficaram[1]}/data_cliente.dat" || e2e_fail "the newest copy is not kept"
  [ -d "$copias/guardar" ] && [ "$(cat "$copias/notas.txt")" = nota ] || e2e_fail "the rotation removed other files"
  [ -z "$(find "$copias" -name '.a-copiar-*')" ] || e2e_fail "a hidden unfinished copy was left"

  # A damaged copy, a copy without its manifest: refused, nothing changed.
  local antes c=${ficaram[0]}
  printf 'X' | dd of="$c/data_cliente.dat" bs=1 seek=3 conv=notrunc status=none
  rm "${ficaram[1]}/data_config.dat"
  antes=$(estado_pasta "$WORK")
  ESPERADO="tolvenar_loja: copia danificada: data_cliente.dat nao confere com o manifesto; nada restaurado"
  recusa restaurar "$c" "$WORK"
  ESPERADO="tolvenar_loja: copia danificada: falta data_config.dat; nada restaurado"
  recusa restaurar "${ficaram[1]}" "$WORK"
  ESPERADO="tolvenar_loja: sem manifesto.txt em $copias/guardar: nao e uma copia; nada restaurado"
  recusa restaurar "$copias/guardar" "$WORK"
  [ "$(estado_pasta "$WORK")" = "$antes" ] || e2e_fail "a refused restore changed the folder"
  ESPERADO="tolvenar_loja: sem data_config.dat na pasta $copias/guardar: nao e a pasta de uma loja"
  recusa copiar "$copias/guardar"
}

e2e_case "criar: configuration, heading-only register, pictures, private modes; refusals change nothing" case_criar
e2e_case "arranque and copias-diarias: the autostart entry and the timer, each removed by --desligar" case_arranque_e_copias_diarias
e2e_case "abrir starts the terminal in the folder, its console in tolvenar.log after a dated line" case_abrir
e2e_case "copies while the terminal credits are whole states; restore refused while it runs, then byte for byte" case_copias_durante_creditos
e2e_case "a copy waits for an operation in progress and takes the state after it" case_copia_espera_operacao
e2e_case "rotation keeps the newest N and nothing else goes; damaged copies refused" case_recusas_e_rotacao
e2e_finish
