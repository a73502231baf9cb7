#!/usr/bin/env bash
# Checks scripts/pg_server.sh: a private server starts, the role "tolvenar"
# logs in with the password from the password file alone, a wrong password is
# refused, and the server stops again. Several runs may go on in parallel.
# With PG_TEMPLATE naming a template (scripts/pg_server.sh template), the
# server must come from it, without an initdb of its own.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/pg_server.sh"

dir=$(mktemp -d)
cleanup() {
  pg_server_stop "$dir" || true
  rm -rf -- "$dir"
}
trap cleanup EXIT

fail() {
  echo "pg_server_test: FAIL: $*" >&2
  exit 1
}

out=$(pg_server_start "$dir" 2>&1) || fail "start: $out"
[ -z "$out" ] || fail "start printed: $out"
[ -f "$dir/env" ] || fail "no $dir/env"
[ "$(stat -c %a "$dir/pgpass")" = 600 ] || fail "pgpass is not mode 0600"
# initdb says who owns the files it makes; a copied template says nothing.
if [ -n "${PG_TEMPLATE:-}" ]; then
  [ -f "$PG_TEMPLATE/ready" ] || fail "PG_TEMPLATE=$PG_TEMPLATE holds no template"
  ! grep -q "will be owned by user" "$dir/log" || fail "initdb ran despite the template"
else
  grep -q "will be owned by user" "$dir/log" || fail "no initdb output in $dir/log"
fi

# Only the env file says where and who; no password on any command line.
unset PGHOST PGPORT PGDATABASE PGUSER PGPASSFILE PGPASSWORD PGSERVICE
. "$dir/env"
[ "$PGHOST" = "$dir/sock" ] || fail "PGHOST is $PGHOST"

got=$(psql -X -A -t -c 'select 1' 2>&1) || fail "psql: $got"
[ "$got" = 1 ] || fail "select 1 gave: $got"

got=$(psql -X -A -t -c 'select current_user || $$/$$ || current_database()' 2>&1) ||
  fail "psql: $got"
[ "$got" = tolvenar/tolvenar ] || fail "connected as: $got"

got=$(psql -X -A -t -c 'show listen_addresses' 2>&1) || fail "psql: $got"
[ -z "$got" ] || fail "server listens on TCP: $got"

if got=$(PGPASSFILE=/dev/null PGPASSWORD=wrong-password psql -X -A -t -c 'select 1' 2>&1); then
  fail "a wrong password was accepted"
fi
case "$got" in
  *"password authentication failed"*) ;;
  *) fail "a wrong password gave: $got" ;;
esac

out=$(pg_server_stop "$dir" 2>&1) || fail "stop: $out"
[ -z "$out" ] || fail "stop printed: $out"
[ ! -e "$dir/data/postmaster.pid" ] || fail "server still running after stop"
out=$(pg_server_stop "$dir" 2>&1) || fail "second stop: $out"

if got=$(psql -X -A -t -c 'select 1' 2>&1); then
  fail "server still answers after stop"
fi

echo "pg_server_test: ok"
