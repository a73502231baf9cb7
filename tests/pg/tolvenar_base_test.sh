#!/usr/bin/env bash
# tolvenar_base against a real PostgreSQL server: a private one started in a
# temporary folder (scripts/pg_server.sh) and stopped at the end.
#
#   bash tests/pg/tolvenar_base_test.sh BUILD/tolvenar_base
#
# - a shop's register and journal imported and exported into another folder
#   come back byte for byte (a heading, annulled records, a tail after the
#   name, an LF-only line, a last line left open, names with ";" and '"');
# - the database named by line 8 of data_config.dat, by --ligacao or by the
#   PG* variables alone;
# - a second import into a database that holds cards is refused and changes
#   nothing;
# - a wrong password, a malformed text and an unreachable server each give
#   one line that never shows the password;
# - a folder a terminal works in is refused; an empty database is not
#   exported over a shop's files;
# - the imported journal lines are counter --balcao's, else line 9's of the
#   folder's configuration (Windows-1252 converted, unreadable refused),
#   else this machine's name.
set -euo pipefail
bin=$(realpath "$1")
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

raiz=$(mktemp -d /tmp/tvbase-XXXXXX)
# The server may run as another user (as root, scripts/pg_server.sh runs it
# as its own): it must reach its folder inside this one.
chmod 0711 "$raiz"
servidor=$raiz/srv
terminar() {
  bash "$src/scripts/pg_server.sh" stop "$servidor" || true
  rm -rf "$raiz"
}
trap terminar EXIT
bash "$src/scripts/pg_server.sh" start "$servidor"
# PGHOST, PGPORT, PGDATABASE, PGUSER, PGPASSFILE (the password's file).
# shellcheck disable=SC1091
source "$servidor/env"
unset PGPASSWORD PGSERVICE
export PGCONNECT_TIMEOUT=10
senha=$(cut -d: -f5- "$PGPASSFILE")

falhas=0
falhou() {
  echo "FAIL: $*" >&2
  falhas=$((falhas + 1))
}
# Runs the tool: its exit status in $rc, its
# standard output in $saida and its standard error in $erro.
correr() {
  rc=0
  "$bin" "$@" >"$raiz/out" 2>"$raiz/err" || rc=$?
  saida=$(cat "$raiz/out")
  erro=$(cat "$raiz/err")
}
# The failure contract: status 1, nothing on standard output, exactly one
# line on standard error holding $1, and no password anywhere.
recusado() {
  local esperado=$1 onde=$2
  [ "$rc" -eq 1 ] || falhou "$onde: exit status $rc, expected 1"
  [ -z "$saida" ] || falhou "$onde: wrote on standard output: $saida"
  [ "$(printf '%s' "$erro" | grep -c '')" -eq 1 ] || falhou "$onde: not one line: $erro"
  case "$erro" in *"$esperado"*) ;; *) falhou "$onde: '$erro' does not say '$esperado'" ;; esac
  for s in "$senha" Segredo-123; do
    case "$erro" in *"$s"*) falhou "$onde: the password shown: $erro" ;; esac
  done
}
sql() { psql -X -q -A -t -v ON_ERROR_STOP=1 -c "$1"; }

# ---- A shop's folder ----
loja=$raiz/loja
mkdir -p "$loja"
{
  printf 'Estado#Cartao#Saldo#Nome#\r\n'
  printf '1#100#12.50#Ana Sousa#\r\n'
  printf '0#101#3.00#Rui Anulado#\r\n'
  printf '1#102#7.25#Loja; "O Canto"#cauda depois do nome#\r\n'
  printf '1#103#0#Maria#\n'
  printf '0#104#1.00#Ze "Ze"; Lda#\r\n'
  printf '1#105#99.99#Ultimo sem fim de linha#'
} >"$loja/data_cliente.dat"
{
  printf 'Numero;Data e hora;Operacao;Refere;Cartao;Nome;Montante;Creditado;Saldo antes;Saldo depois\r\n'
  printf '1;2026-12-01 10:00:00;REGISTO;;100;Ana Sousa;;;;0.00\r\n'
  printf '2;2026-12-01 10:05:00;CREDITO;;100;Ana Sousa;125.00;12.50;0.00;12.50\r\n'
  printf '3;2026-12-01 10:06:00;ANULACAO;;101;Rui Anulado;;;3.00;3.00\r\n'
  printf '4;2026-12-01 10:07:00;REGISTO;;102;"Loja; ""O Canto""";;;;0.00\n'
  printf '5;2026-12-01 10:08:00;CREDITO;;102;"Loja; ""O Canto""";72.50;7.25;0.00;7.25\r\n'
  printf '6;2026-12-01 10:09:00;ANULACAO;;104;"Ze ""Ze""; Lda";;;1.00;1.00\r\n'
  printf '7;2026-12-01 10:10:00;GAVETA;;;;;;;\r\n'
} >"$loja/Diario de operacoes.csv"
# The terminal's configuration, line 8 the database (its password in the
# password file).
{
  printf 'Leitor de cartoes (1 sim, 0 nao)\r\n0\r\nCOM1\r\nVelocidade da porta\r\n9600\r\n'
  printf 'Percentagem de credito\r\n5\r\nhost=%s port=%s dbname=tolvenar user=tolvenar\r\n' "$PGHOST" "$PGPORT"
} >"$loja/data_config.dat"

# ---- Round trip, the database from line 8 ----
# No PG* variable but the password file: line 8 alone names the database.
rc=0
(cd "$loja" && env -u PGHOST -u PGPORT -u PGDATABASE -u PGUSER "$bin" importar) >"$raiz/out" 2>"$raiz/err" || rc=$?
[ "$rc" -eq 0 ] || falhou "import from line 8: status $rc: $(cat "$raiz/err")"
grep -q 'importado para a base tolvenar' "$raiz/out" || falhou "import: no success line: $(cat "$raiz/out")"
[ "$(sql 'SELECT count(*) FROM cartoes WHERE ativo')" = 4 ] || falhou "import: not 4 active cards"
[ "$(sql 'SELECT count(*) FROM diario WHERE numero IS NOT NULL')" = 7 ] ||
  falhou "import: not 7 journal operations"
[ "$(sql "SELECT saldo FROM cartoes WHERE cartao = 102 AND ativo")" = 725 ] || falhou "import: balance of 102"
# No line 9 and no --balcao: the journal lines are this machine's, as a
# terminal without line 9 names itself.
[ "$(sql 'SELECT DISTINCT balcao FROM diario WHERE numero IS NOT NULL')" = "$(hostname)" ] ||
  falhou "import without line 9: journal lines not this machine's"

# Export into another folder named on the command line, by --ligacao (a URI).
copia=$raiz/copia
mkdir -p "$copia"
correr exportar --ligacao "postgresql:///tolvenar?host=$PGHOST&port=$PGPORT&user=tolvenar" "$copia"
[ "$rc" -eq 0 ] || falhou "export by --ligacao: status $rc: $erro"
cmp "$loja/data_cliente.dat" "$copia/data_cliente.dat" || falhou "register not the same bytes"
cmp "$loja/Diario de operacoes.csv" "$copia/Diario de operacoes.csv" || falhou "journal not the same bytes"

# ---- A second import is refused, and changes nothing ----
outra=$raiz/outra
mkdir -p "$outra"
printf '1#200#5.00#Outro#\r\n' >"$outra/data_cliente.dat"
correr importar "$outra"  # by the PG* variables: no data_config.dat there
recusado "ja tem clientes" "import into a database with cards"
antes=$raiz/antes
mkdir -p "$antes"
correr exportar "$antes"
[ "$rc" -eq 0 ] || falhou "export after the refusal: status $rc: $erro"
cmp "$loja/data_cliente.dat" "$antes/data_cliente.dat" || falhou "the refused import changed the register"
cmp "$loja/Diario de operacoes.csv" "$antes/Diario de operacoes.csv" || falhou "the refused import changed the journal"
[ "$(sql 'SELECT count(*) FROM cartoes WHERE cartao = 200')" = 0 ] || falhou "card 200 imported"

# ---- Connection failures: one line, no password ----
correr exportar --ligacao "host=$PGHOST port=$PGPORT dbname=tolvenar user=tolvenar password=Segredo-123" "$copia"
recusado "password authentication failed" "wrong password"
correr exportar --ligacao "postgresql://tolvenar:Segredo-123@/tolvenar?host=$PGHOST" "$copia"
recusado "password authentication failed" "wrong password in a URI"
correr exportar --ligacao "host=$PGHOST password=Segredo-123 dbname='tolvenar" "$copia"
recusado "mal formado" "malformed text"
correr exportar --ligacao "host=$raiz/nada password=Segredo-123" "$copia"
recusado "sem ligacao" "no server there"
# The same from line 8.
mau=$raiz/mau
mkdir -p "$mau"
printf '1#1#1.00#A#\r\n' >"$mau/data_cliente.dat"
printf 'L\n0\nCOM1\nV\n9600\nP\n5\nhost=%s user=tolvenar password=Segredo-123\n' "$PGHOST" >"$mau/data_config.dat"
correr importar "$mau"
recusado "password authentication failed" "wrong password on line 8"
# The failed exports left the files as they were.
cmp "$loja/data_cliente.dat" "$copia/data_cliente.dat" || falhou "a failed export touched the register"

# ---- Guards ----
# A terminal working in the folder holds its lock.
rc=0
flock "$copia" "$bin" exportar "$copia" >"$raiz/out" 2>"$raiz/err" || rc=$?
saida=$(cat "$raiz/out")
erro=$(cat "$raiz/err")
recusado "um terminal esta a trabalhar" "folder locked"
# An empty database is not written over a shop's files.
sql 'SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public;'
correr exportar "$copia"
recusado "nao tem clientes nem operacoes" "export of an empty database"
cmp "$loja/data_cliente.dat" "$copia/data_cliente.dat" || falhou "the empty database was exported"
# No register in the folder.
correr importar "$raiz"
recusado "sem data_cliente.dat" "import without a register"
# A shop with no journal yet: the register alone.
so=$raiz/so
mkdir -p "$so"
cp "$loja/data_cliente.dat" "$so/"
correr importar "$so"
[ "$rc" -eq 0 ] || falhou "import without a journal: status $rc: $erro"
rm "$so/data_cliente.dat"
correr exportar "$so"
[ "$rc" -eq 0 ] || falhou "export without a journal: status $rc: $erro"
cmp "$loja/data_cliente.dat" "$so/data_cliente.dat" || falhou "register alone not the same bytes"
# ---- The imported journal's counter ----
# Line 9 of the folder's configuration names it, read as the terminal reads
# it (Windows-1252 converted, an unreadable name refused); --balcao wins.
balcao=$raiz/balcao
mkdir -p "$balcao"
cp "$loja/data_cliente.dat" "$loja/Diario de operacoes.csv" "$balcao/"
for caso in 'Caixa 2||Caixa 2' 'Caixa 2|Balcao da rua|Balcao da rua' $'balc\xe3o||balc\xc3\xa3o' ' ||' ; do
  IFS='|' read -r linha9 opcao esperado <<<"$caso"
  [ -n "$esperado" ] || esperado=$(hostname)  # line 9 blank: the machine's name
  sql 'SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public;'
  printf 'L\r\n0\r\nCOM1\r\nV\r\n9600\r\nP\r\n5\r\n\r\n%s\r\n' "$linha9" >"$balcao/data_config.dat"
  if [ -n "$opcao" ]; then correr importar --balcao "$opcao" "$balcao"; else correr importar "$balcao"; fi
  [ "$rc" -eq 0 ] || falhou "import with line 9 '$linha9' --balcao '$opcao': status $rc: $erro"
  case "$saida" in *"o diario como do balcao $esperado") ;; *) falhou "import says: $saida" ;; esac
  [ "$(sql 'SELECT DISTINCT balcao FROM diario WHERE numero IS NOT NULL')" = "$esperado" ] ||
    falhou "line 9 '$linha9' --balcao '$opcao': journal lines not counter '$esperado'"
done
sql 'SET client_min_messages = warning; DROP SCHEMA public CASCADE; CREATE SCHEMA public;'
printf 'L\n0\nCOM1\nV\n9600\nP\n5\n\ncaixa\x81\n' >"$balcao/data_config.dat"
correr importar "$balcao"
recusado "linha 9 de data_config.dat ilegivel" "import with an unreadable line 9"
# Refused before the database is even opened: not a table made.
[ "$(sql "SELECT to_regclass('diario') IS NULL")" = t ] || falhou "an unreadable line 9 touched the database"

# Usage.
correr
recusado "falta o comando" "no command"
correr --ajuda
[ "$rc" -eq 0 ] && grep -q '^Uso: tolvenar_base importar' "$raiz/out" || falhou "--ajuda"
correr copiar
recusado "comando desconhecido" "unknown command"

if [ "$falhas" -gt 0 ]; then
  echo "tolvenar_base: $falhas check(s) failed" >&2
  exit 1
fi
echo "tolvenar_base: all checks passed"
