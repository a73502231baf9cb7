#!/usr/bin/env bash
# tolvenar_loja copiar and restaurar on a register in a real PostgreSQL
# database: a private server started in a temporary folder
# (scripts/pg_server.sh) and stopped at the end.
#
#   bash tests/pg/loja_pg_test.sh BUILD
#
# - a shop folder made by criar --servidor with the password in line 8;
#   tolvenar_base importar fills the database;
# - copiar runs the real pg_dump (seen through a wrapper first in PATH that
#   notes its arguments and its password file): the password is never on
#   its command line, only in a password file of mode 0600 that is gone
#   afterwards; never in a message or the manifest either;
# - the copy holds the configuration and a custom-format dump that
#   pg_restore lists, with sizes and checksums in the manifest; restoring
#   the dump into a fresh database gives the same cards back;
# - restaurar puts the configuration back and says how to restore the dump;
# - a wrong password: one line, status 1, no password, no copy left.
set -euo pipefail
build=$(realpath "$1")
loja_bin=$build/tolvenar_loja
base_bin=$build/tolvenar_base
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

raiz=$(mktemp -d /tmp/tvloja-pg-XXXXXX)
chmod 0711 "$raiz"
servidor=$raiz/srv
terminar() {
  bash "$src/scripts/pg_server.sh" stop "$servidor" || true
  rm -rf "$raiz"
}
trap terminar EXIT
bash "$src/scripts/pg_server.sh" start "$servidor"
# shellcheck disable=SC1091
source "$servidor/env"
senha=$(cut -d: -f5- "$PGPASSFILE")
# The tool must find everything in line 8: no PG* variable helps it.
ligacao="host=$PGHOST port=$PGPORT dbname=$PGDATABASE user=$PGUSER password=$senha"
unset PGHOST PGPORT PGDATABASE PGUSER PGPASSFILE PGPASSWORD PGSERVICE
export PGCONNECT_TIMEOUT=10
export XDG_CONFIG_HOME=$raiz/cfg

falhas=0
falhou() {
  echo "FAIL: $*" >&2
  falhas=$((falhas + 1))
}

# pg_dump seen on its way: its arguments and its password file's mode and
# line, then the real one.
mkdir "$raiz/bin"
real_pg_dump=$(command -v pg_dump)
cat >"$raiz/bin/pg_dump" <<EOS
#!/bin/sh
printf '%s\n' "\$*" >>"$raiz/pg_dump.args"
stat -c '%a' "\$PGPASSFILE" >>"$raiz/pg_dump.passfile" 2>&1
echo "\$PGPASSFILE" >>"$raiz/pg_dump.passfile.path"
exec "$real_pg_dump" "\$@"
EOS
chmod +x "$raiz/bin/pg_dump"
export PATH=$raiz/bin:$PATH

loja=$raiz/loja
"$loja_bin" criar "$loja" --servidor "$ligacao" --balcao caixa-1 >"$raiz/out" 2>&1 || falhou "criar: $(cat "$raiz/out")"
grep -q -F "$senha" "$raiz/out" && falhou "criar showed the password"
# Cards in the database, from a register file.
mkdir "$raiz/ficheiros"
printf 'Estado#Cartao#Saldo#Nome#\r\n1#57#12.50#ANA#\r\n1#58#3.00#RUI#\r\n' >"$raiz/ficheiros/data_cliente.dat"
"$base_bin" importar --ligacao "$ligacao" "$raiz/ficheiros" >/dev/null || falhou "importar"

rc=0
"$loja_bin" copiar "$loja" >"$raiz/out" 2>"$raiz/err" || rc=$?
[ "$rc" -eq 0 ] || falhou "copiar: status $rc: $(cat "$raiz/err")"
grep -q -F "$senha" "$raiz/out" "$raiz/err" && falhou "copiar showed the password"
grep -q -F "base de dados (" "$raiz/out" || falhou "copiar said: $(cat "$raiz/out")"
grep -q -F -e "$senha" "$raiz/pg_dump.args" && falhou "the password on pg_dump's command line"
grep -q -x -- '--format=custom --no-password --file=.*base_de_dados.dump' "$raiz/pg_dump.args" ||
  falhou "pg_dump's arguments: $(cat "$raiz/pg_dump.args")"
[ "$(cat "$raiz/pg_dump.passfile")" = 600 ] || falhou "pg_dump's password file mode: $(cat "$raiz/pg_dump.passfile")"
[ ! -e "$(cat "$raiz/pg_dump.passfile.path")" ] || falhou "the password file was left behind"
copia=$(find "$loja/copias" -mindepth 1 -maxdepth 1 -type d -name '2*')
[ -n "$copia" ] || falhou "no copy folder"
grep -r -q -F "$senha" "$copia/manifesto.txt" && falhou "the password in the manifest"
grep -q -x 'Registo: base de dados' "$copia/manifesto.txt" || falhou "manifest: $(cat "$copia/manifesto.txt")"
cmp "$loja/data_config.dat" "$copia/data_config.dat" || falhou "the configuration's copy differs"
(cd "$copia" && tail -n +5 manifesto.txt | awk '{ print $2 "  " substr($0, index($0, $4)) }' | sha256sum -c --quiet) ||
  falhou "the copy's checksums"
pg_restore --list "$copia/base_de_dados.dump" >/dev/null || falhou "pg_restore cannot list the dump"

# The dump brings the cards back into an empty database.
source "$servidor/env"
psql -q -c 'DROP SCHEMA public CASCADE; CREATE SCHEMA public;' >/dev/null 2>&1 ||
  psql -q -c "DROP OWNED BY $PGUSER;" >/dev/null || falhou "emptying the database"
pg_restore --no-owner --dbname="$PGDATABASE" "$copia/base_de_dados.dump" 2>"$raiz/restore.err" ||
  falhou "pg_restore: $(cat "$raiz/restore.err")"
mkdir "$raiz/de_volta"
"$base_bin" exportar --ligacao "$ligacao" "$raiz/de_volta" >/dev/null || falhou "exportar after the restore"
cmp "$raiz/ficheiros/data_cliente.dat" "$raiz/de_volta/data_cliente.dat" || falhou "the restored cards differ"
unset PGHOST PGPORT PGDATABASE PGUSER PGPASSFILE

# restaurar: the configuration back, and how to restore the dump.
printf 'mudada\n' >>"$loja/data_config.dat"
rc=0
"$loja_bin" restaurar "$copia" "$loja" >"$raiz/out" 2>"$raiz/err" || rc=$?
[ "$rc" -eq 0 ] || falhou "restaurar: $(cat "$raiz/err")"
cmp "$copia/data_config.dat" "$loja/data_config.dat" || falhou "the configuration was not restored"
grep -q -F "pg_restore --clean --if-exists --no-owner --dbname=BASE $copia/base_de_dados.dump" "$raiz/out" ||
  falhou "restaurar said: $(cat "$raiz/out")"
grep -q -F "$senha" "$raiz/out" && falhou "restaurar showed the password"

# A wrong password: one line, no password, no copy.
sed -i "8s/password=[^ ]*/password=errada-$senha/" "$loja/data_config.dat"
antes=$(find "$loja/copias" | sort)
rc=0
"$loja_bin" copiar "$loja" >"$raiz/out" 2>"$raiz/err" || rc=$?
[ "$rc" -eq 1 ] || falhou "copiar with a wrong password: status $rc"
[ "$(wc -l <"$raiz/err")" -eq 1 ] || falhou "not one line: $(cat "$raiz/err")"
grep -q -F "pg_dump falhou" "$raiz/err" || falhou "copiar said: $(cat "$raiz/err")"
grep -q -F "$senha" "$raiz/err" && falhou "the password in the failure"
[ "$(find "$loja/copias" | sort)" = "$antes" ] || falhou "a failed copy left something"

if [ "$falhas" -eq 0 ]; then
  echo "ok - tolvenar_loja on a database register"
else
  echo "$falhas failures" >&2
  exit 1
fi
