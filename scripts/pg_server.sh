#!/usr/bin/env bash
# A private PostgreSQL server for tests, living entirely inside one folder.
#
#   scripts/pg_server.sh start DIR     create (if needed) and start the server in DIR
#   scripts/pg_server.sh stop DIR      stop it (fast shutdown); nothing to do is fine
#   scripts/pg_server.sh template DIR  make DIR a template: an empty cluster
#                                      (initdb) that starts copy instead of
#                                      running initdb each (see PG_TEMPLATE)
#
# Sourced, it defines pg_server_start DIR, pg_server_stop DIR and
# pg_server_template DIR instead.
#
# After a start, DIR holds:
#   data/    the cluster
#   sock/    the Unix socket directory (the server listens on no TCP port)
#   log      initdb output followed by the server log
#   env      export lines for PGHOST, PGPORT, PGDATABASE, PGUSER and PGPASSFILE
#   pgpass   the password of role "tolvenar" in libpq's password-file format
#
# Database "tolvenar" belongs to role "tolvenar", which logs in with a password
# (scram-sha-256). Only the server's own operating-system user may connect as
# the bootstrap superuser, by peer authentication. The server runs unprivileged:
# as the current user, or as the system user "tolvenar-pg" when started by root.
#
# Environment:
#   PG_PORT      port number, which only names the socket file (default 5432);
#                servers in different folders may share it
#   PG_PASSWORD  password for role "tolvenar" (default: a random one)
#   PG_BINDIR    folder holding initdb, pg_ctl and postgres (default: the
#                newest /usr/lib/postgresql/*/bin)
#   PG_TEMPLATE  a folder made by "template": a new server copies its
#                cluster rather than running initdb (about a second and a
#                half less per server). Ignored when it holds no complete
#                template or one of another PostgreSQL version; a test run
#                makes one and starts all its servers from it.
#
# Prints nothing unless something fails.

# Everything runs in subshells so that sourcing changes no shell options.

_pg_server_fail() {
  echo "pg_server: $*" >&2
  exit 1
}

# Prints the folder holding the server binaries.
_pg_server_bindir() {
  local dir
  if [ -n "${PG_BINDIR:-}" ]; then
    [ -x "$PG_BINDIR/initdb" ] || _pg_server_fail "no initdb in PG_BINDIR=$PG_BINDIR"
    echo "$PG_BINDIR"
    return
  fi
  # pg_config --bindir names the client's folder, which lacks initdb on Debian.
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$dir" ] && command -v pg_config >/dev/null 2>&1; then
    dir=$(pg_config --bindir)
  fi
  [ -n "$dir" ] && [ -x "$dir/initdb" ] && [ -x "$dir/pg_ctl" ] ||
    _pg_server_fail "PostgreSQL server binaries not found (run scripts/install-deps.sh)"
  echo "$dir"
}

# Makes sure the system user that runs the servers of root exists. Several
# starts may race here; whoever loses finds the user made by the other.
_pg_server_system_user() {
  local user=tolvenar-pg _
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    id -u "$user" >/dev/null 2>&1 && return 0
    useradd --system --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$user" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  id -u "$user" >/dev/null 2>&1 || _pg_server_fail "could not create system user $user"
}

# A value as a shell word: bare when harmless, quoted otherwise.
_pg_server_shell_word() {
  if [[ "$1" =~ ^[A-Za-z0-9_./:-]+$ ]]; then
    printf '%s' "$1"
  else
    printf '%q' "$1"
  fi
}

# A field of the libpq password file, where ':' and '\' are escaped.
_pg_server_pgpass_field() {
  local v=${1//\\/\\\\}
  printf '%s' "${v//:/\\:}"
}

# The initdb of every server: the empty cluster in $2, for the user $1,
# run through the command prefix in the rest ("" or runuser ...).
_pg_server_initdb() {
  local owner=$1 data=$2 bindir=$3
  shift 3
  # Durability on disk is left to the server (fsync stays on); the empty
  # cluster itself need not be flushed.
  "$@" env -u PGHOST -u PGPORT -u PGUSER -u PGDATABASE -u PGPASSFILE -u PGPASSWORD -u PGSERVICE \
    -u PGOPTIONS "$bindir/initdb" -D "$data" -U "$owner" -E UTF8 --locale=C \
    --auth-local=peer --auth-host=reject --no-sync --no-instructions
}

# The user that runs the servers, and the command prefix that runs a
# command as that user (none when it is the caller): sets owner and as_owner.
_pg_server_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    owner=tolvenar-pg
    _pg_server_system_user
    command -v runuser >/dev/null 2>&1 || _pg_server_fail "runuser not found"
    as_owner=(runuser -u "$owner" --)
  else
    owner=$(id -un)
    as_owner=()
  fi
}

# The major version of the server binaries in $1, as PG_VERSION holds it.
_pg_server_version() {
  "$1/postgres" --version | sed -E -n '1s/^[^0-9]*([0-9]+).*/\1/p'
}

# True when the folder $1 holds a complete template for the binaries in $2.
_pg_server_template_ok() {
  [ -n "$1" ] && [ -f "$1/ready" ] && [ -f "$1/data/PG_VERSION" ] &&
    [ "$(cat "$1/data/PG_VERSION")" = "$(_pg_server_version "$2")" ]
}

pg_server_template() (
  set -euo pipefail
  [ $# -eq 1 ] && [ -n "$1" ] || _pg_server_fail "usage: pg_server.sh template DIR"
  local bindir owner
  local -a as_owner
  bindir=$(_pg_server_bindir)
  mkdir -p -- "$1" || _pg_server_fail "cannot create $1"
  local dir
  dir=$(cd -- "$1" && pwd -P)
  _pg_server_template_ok "$dir" "$bindir" && return 0
  _pg_server_owner
  rm -rf -- "$dir/data" "$dir/ready" "$dir/log"
  chmod 0755 "$dir"
  [ ${#as_owner[@]} -eq 0 ] || chown "$owner:" "$dir"
  [ ${#as_owner[@]} -eq 0 ] || runuser -u "$owner" -- test -x "$dir" ||
    _pg_server_fail "user $owner cannot reach $dir (a folder above it is closed)"
  cd "$dir"
  _pg_server_initdb "$owner" "$dir/data" "$bindir" "${as_owner[@]}" >"$dir/log" 2>&1 ||
    { tail -n 25 "$dir/log" | sed 's/^/  /' >&2; _pg_server_fail "initdb failed in $dir/data"; }
  # Written last: a template cut short by a failure is never used.
  : >"$dir/ready"
)

pg_server_start() (
  set -euo pipefail
  [ $# -eq 1 ] && [ -n "$1" ] || _pg_server_fail "usage: pg_server.sh start DIR"

  local port=${PG_PORT:-5432}
  [[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -ge 1 ] && [ "$port" -le 65535 ] ||
    _pg_server_fail "PG_PORT must be a port number, not '$port'"

  mkdir -p -- "$1" || _pg_server_fail "cannot create $1"
  local dir
  dir=$(cd -- "$1" && pwd -P)
  local data=$dir/data sock=$dir/sock log=$dir/log

  # The kernel limits a socket path to 107 bytes.
  local socket_file="$sock/.s.PGSQL.$port"
  [ ${#socket_file} -le 107 ] ||
    _pg_server_fail "path too long for a Unix socket: $socket_file (choose a shorter DIR)"

  local bindir
  bindir=$(_pg_server_bindir)

  local owner
  local -a as_owner
  _pg_server_owner
  if [ ${#as_owner[@]} -gt 0 ]; then
    chown "$owner:" "$dir"
    runuser -u "$owner" -- test -x "$dir" ||
      _pg_server_fail "user $owner cannot reach $dir (a folder above it is closed)"
  fi
  # Other users reach the socket through DIR; nothing else in it is readable.
  chmod 0711 "$dir"
  # The server's user may not be able to enter the caller's directory.
  cd "$dir"

  # Commands of the server's user; the caller's libpq settings stay out.
  run_as_owner() {
    "${as_owner[@]}" env -u PGHOST -u PGPORT -u PGUSER -u PGDATABASE \
      -u PGPASSFILE -u PGPASSWORD -u PGSERVICE -u PGOPTIONS "$@"
  }
  owner_psql() {
    run_as_owner "$bindir/psql" -X -q -v ON_ERROR_STOP=1 \
      -h "$sock" -p "$port" -U "$owner" -d postgres "$@"
  }
  show_log() {
    if [ -s "$log" ]; then
      echo "pg_server: last lines of $log:" >&2
      tail -n 25 "$log" | sed 's/^/  /' >&2
    fi
  }

  if [ -f "$data/PG_VERSION" ]; then
    # An existing server in DIR: start it again if it is down.
    [ -f "$dir/env" ] && [ -f "$dir/pgpass" ] ||
      _pg_server_fail "$data exists but $dir/env or $dir/pgpass is missing"
    if ! run_as_owner "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1; then
      run_as_owner "$bindir/pg_ctl" -D "$data" -l "$log" -w -t 60 -s start >/dev/null 2>&1 ||
        { show_log; _pg_server_fail "server in $dir did not start"; }
    fi
    return 0
  fi

  local password=${PG_PASSWORD:-}
  if [ -z "$password" ]; then
    password=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  fi

  mkdir -p "$sock"
  chmod 0777 "$sock"
  : >"$log"
  chmod 0600 "$log"
  [ ${#as_owner[@]} -eq 0 ] || chown "$owner:" "$sock" "$log"

  if _pg_server_template_ok "${PG_TEMPLATE:-}" "$bindir"; then
    # The same empty cluster initdb would make, copied with its owner and
    # modes (the server wants its folder 0700).
    run_as_owner cp -R -p -- "$PG_TEMPLATE/data" "$data" >>"$log" 2>&1 ||
      { show_log; _pg_server_fail "could not copy the template $PG_TEMPLATE/data to $data"; }
  else
    _pg_server_initdb "$owner" "$data" "$bindir" "${as_owner[@]}" >>"$log" 2>&1 ||
      { show_log; _pg_server_fail "initdb failed in $data"; }
  fi

  local sock_conf=${sock//\'/\'\'}
  cat >>"$data/postgresql.conf" <<EOF

# Private test server
listen_addresses = ''
port = $port
unix_socket_directories = '$sock_conf'
unix_socket_permissions = 0777
shared_buffers = 16MB
max_connections = 50
fsync = on
password_encryption = 'scram-sha-256'
EOF

  cat >"$data/pg_hba.conf" <<EOF
# TYPE  DATABASE  USER             METHOD
local   all       "$owner"    peer
local   all       all              scram-sha-256
EOF

  run_as_owner "$bindir/pg_ctl" -D "$data" -l "$log" -w -t 60 -s start >/dev/null 2>&1 ||
    { show_log; _pg_server_fail "server in $dir did not start"; }
  # From here on a failure must not leave the server running.
  trap 'run_as_owner "$bindir/pg_ctl" -D "$data" -m immediate -s stop >/dev/null 2>&1 || true' EXIT

  # The password goes through a pipe, never onto a command line.
  local password_sql=${password//\'/\'\'}
  printf '%s\n' \
    "SET client_min_messages = warning;" \
    "CREATE ROLE tolvenar LOGIN PASSWORD '$password_sql';" \
    "CREATE DATABASE tolvenar OWNER tolvenar;" |
    owner_psql -f - >>"$log" 2>&1 ||
    { show_log; _pg_server_fail "could not create role and database tolvenar"; }

  (
    umask 077
    printf '%s:%s:tolvenar:tolvenar:%s\n' "$(_pg_server_pgpass_field "$sock")" "$port" \
      "$(_pg_server_pgpass_field "$password")" >"$dir/pgpass.new"
    mv -f "$dir/pgpass.new" "$dir/pgpass"
    {
      echo "export PGHOST=$(_pg_server_shell_word "$sock")"
      echo "export PGPORT=$port"
      echo "export PGDATABASE=tolvenar"
      echo "export PGUSER=tolvenar"
      echo "export PGPASSFILE=$(_pg_server_shell_word "$dir/pgpass")"
    } >"$dir/env.new"
    chmod 0644 "$dir/env.new"
    mv -f "$dir/env.new" "$dir/env"
  )
  trap - EXIT
)

pg_server_stop() (
  set -euo pipefail
  [ $# -eq 1 ] && [ -n "$1" ] || _pg_server_fail "usage: pg_server.sh stop DIR"
  [ -d "$1" ] || return 0
  local dir
  dir=$(cd -- "$1" && pwd -P)
  local data=$dir/data
  [ -f "$data/postmaster.pid" ] || return 0

  local bindir owner
  bindir=$(_pg_server_bindir)
  owner=$(stat -c %U "$data")
  local -a as_owner=()
  if [ "$(id -un)" != "$owner" ]; then
    [ "$(id -u)" -eq 0 ] || _pg_server_fail "the server in $dir belongs to $owner"
    as_owner=(runuser -u "$owner" --)
  fi
  cd "$dir"
  # A pid file left by a server that is gone is no reason to fail.
  "${as_owner[@]}" "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1 || return 0
  "${as_owner[@]}" "$bindir/pg_ctl" -D "$data" -m fast -w -t 60 -s stop >/dev/null 2>&1 || {
    tail -n 25 "$dir/log" 2>/dev/null | sed 's/^/  /' >&2
    _pg_server_fail "server in $dir did not stop"
  }
)

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    start) shift; pg_server_start "$@" ;;
    stop) shift; pg_server_stop "$@" ;;
    template) shift; pg_server_template "$@" ;;
    *)
      echo "usage: $0 start DIR | stop DIR | template DIR" >&2
      exit 2
      ;;
  esac
fi
