# shellcheck shell=bash
# Helpers for the end-to-end tests of terminals whose register is a
# PostgreSQL database: a private server per case (scripts/pg_server.sh) in
# a folder of the run, the terminal's data_config.dat naming it on line 8,
# and the build's tolvenar_base tool reading the database back as a shop's
# files. Sourced after lib.sh:
#
#   source "$(dirname "$0")/lib.sh"
#   source "$(dirname "$0")/lib_pg.sh"
#   e2e_init "$@"
#   e2e_pg_init
#
# A case that starts a server sets PG to its folder; the server is stopped
# when the case ends, however it ends.

E2E_PG_SERVER=$E2E_SRC/scripts/pg_server.sh

# Checks that the build holds tolvenar_base (exit 2 otherwise) and clears
# the caller's libpq variables: a terminal connects only with what its
# configuration and the test give it.
e2e_pg_init() {
  E2E_BASE=$E2E_BUILD/tolvenar_base
  if [ ! -x "$E2E_BASE" ]; then
    echo "no $E2E_BASE: build the tolvenar_base target (it needs libpq)" >&2
    exit 2
  fi
  command -v psql >/dev/null || { echo "no psql (run scripts/install-deps.sh)" >&2; exit 2; }
  unset PGHOST PGHOSTADDR PGPORT PGDATABASE PGUSER PGPASSWORD PGPASSFILE PGSERVICE PGSERVICEFILE \
    PGOPTIONS PGSSLMODE
}

# Lets other users pass through every folder from E2E_TMP down to the
# folder holding $1 (run as root, the server runs as a user of its own).
e2e_pg_open_path() {
  local d
  d=$(dirname "$1")
  while [ "${#d}" -ge "${#E2E_TMP}" ]; do
    chmod o+x "$d" || return 1
    [ "$d" != "$E2E_TMP" ] || return 0
    d=$(dirname "$d")
  done
}

# Starts a private server in the folder $1 (created inside E2E_TMP, or
# started again when it was stopped) and waits until it answers; the first
# start makes sure the server is stopped when the current case ends.
e2e_pg_start() {
  local first=0
  [ -e "$1/env" ] || first=1
  if ! mkdir -p "$1" || ! e2e_pg_open_path "$1"; then e2e_fail "cannot make the server's folder $1"; fi
  [ "$first" -eq 0 ] || e2e_at_end bash "$E2E_PG_SERVER" stop "$1"
  bash "$E2E_PG_SERVER" start "$1" || e2e_fail "the database server did not start in $1"
  e2e_log "database server up in $1"
}

# Stops the server of the folder $1 (fast shutdown: its connections are cut).
e2e_pg_stop() {
  bash "$E2E_PG_SERVER" stop "$1" || e2e_fail "the database server in $1 did not stop"
  e2e_log "database server in $1 stopped"
}

# Prints the value of the libpq variable $2 in the server folder $1's env file.
e2e_pg_env() { sed -n "s/^export $2=//p" "$1/env"; }

# Prints a keyword=value connection text for the server of the folder $1:
# its socket folder, port, database and role, and the password file by
# passfile= (the password itself is never in it).
e2e_pg_conninfo() {
  printf "host='%s' port=%s dbname=tolvenar user=tolvenar passfile='%s'" \
    "$(e2e_pg_env "$1" PGHOST)" "$(e2e_pg_env "$1" PGPORT)" "$(e2e_pg_env "$1" PGPASSFILE)"
}

# Prints a postgresql:// URI for the server of the folder $1 without any
# password: whoever uses it needs PGPASSFILE (e2e_pg_passfile).
e2e_pg_uri() {
  printf 'postgresql:///tolvenar?host=%s&port=%s&user=tolvenar' \
    "$(e2e_pg_env "$1" PGHOST)" "$(e2e_pg_env "$1" PGPORT)"
}

# Prints the path of the password file of the server of the folder $1.
e2e_pg_passfile() { e2e_pg_env "$1" PGPASSFILE; }

# Fails unless no line of the file $2 holds the password of the server of
# the folder $1.
e2e_pg_expect_no_password() {
  local password
  password=$(cut -d: -f5- "$(e2e_pg_passfile "$1")")
  [ -n "$password" ] || e2e_fail "no password in the server's password file"
  ! grep -q -F -- "$password" "$2" || e2e_fail "$2 holds the database password"
}

# Writes the data_config.dat of the working directory $1 for a database:
# the seven lines of e2e_write_config (reader off, COM1, 9600, 5 per cent),
# line 8 the connection text $2, line 9 the counter's name $3.
e2e_write_db_config() {
  e2e_write_config "$1" 0 COM1 9600 5
  printf '%s\n%s\n' "$2" "$3" >>"$1/data_config.dat"
}

# Runs the SQL text $2 in the database of the server of the folder $1 by
# psql with that server's env file; prints the rows unaligned, fields
# separated by "|".
e2e_pg_sql() {
  (
    # shellcheck disable=SC1091
    source "$1/env"
    psql -X -q -A -t -v ON_ERROR_STOP=1 -c "$2"
  )
}

# Reads the register file (and the journal, when there is one) of the
# folder $2 into the empty database of the server of the folder $1
# (tolvenar_base importar, the imported journal lines as counter $3).
e2e_pg_import() {
  "$E2E_BASE" importar --ligacao "$(e2e_pg_conninfo "$1")" --balcao "$3" "$2" >"$DIR/import.out" 2>&1 ||
    { cat "$DIR/import.out" >&2; e2e_fail "tolvenar_base importar failed"; }
}

# Writes the register and the journal of the database of the server of the
# folder $1 into the new folder $2 (tolvenar_base exportar).
e2e_pg_export() {
  mkdir -p "$2" || e2e_fail "cannot make $2"
  "$E2E_BASE" exportar --ligacao "$(e2e_pg_conninfo "$1")" "$2" >"$2.out" 2>&1 ||
    { cat "$2.out" >&2; e2e_fail "tolvenar_base exportar into $2 failed"; }
}

# A register check for e2e_shift (E2E_SHIFT_REGISTER_CHECK) on the current
# case's database: the register the server of the folder PG gives back by
# tolvenar_base exportar must hold exactly the bytes $1 ($2 says after what).
e2e_pg_expect_register() {
  local out
  out=$(mktemp -u "$DIR/export.XXXXXX")
  e2e_pg_export "$PG" "$out"
  e2e_expect_register "$1" "$2" "$out/data_cliente.dat"
}
