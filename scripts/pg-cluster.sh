#!/usr/bin/env bash
# A throwaway PostgreSQL cluster holding the warehouse database, for tests and demos.
#
#   pg-cluster.sh start [--tls] DIR [SQL files...]
#                                            create and start a cluster in DIR, load db/schema.sql
#                                            and then the given files (e.g. db/test-fixtures.sql);
#                                            --tls turns TLS on with a throwaway CA (see below)
#   pg-cluster.sh stop DIR                   stop the server and remove DIR
#   pg-cluster.sh status DIR                 tell whether the server runs (exit 0) or not (exit 3)
#
# The server listens on 127.0.0.1 only, on a free port, with its Unix socket in DIR.
# TCP connections need a password (scram-sha-256); the socket trusts everybody.
# start writes DIR/env, shell export lines to source:
#   KTX_PG_HOST KTX_PG_PORT KTX_PG_DB KTX_PG_USER KTX_PG_PASSWORD
#   KTX_PG_SOCKET_DIR KTX_PG_SUPERUSER KTX_PG_BIN
# and with --tls also KTX_PG_CA_FILE (the CA that signed the server's certificate, for
# 127.0.0.1 and localhost) and KTX_PG_OTHER_CA_FILE (a CA that signed nothing here).
# Run as root, the server runs as the postgres user. A system cluster (port 5432)
# is neither used nor needed.
set -euo pipefail

readonly pg_bin=${KTX_PG_BIN:-/usr/lib/postgresql/15/bin}
readonly superuser=postgres
readonly database=ktx
readonly app_user=ktx_app
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
readonly repo

die() {
  echo "pg-cluster: $*" >&2
  exit 1
}

usage() {
  echo "usage: $0 start [--tls] DIR [SQL files...] | stop DIR | status DIR" >&2
  exit 2
}

# Runs a server-side command (initdb, pg_ctl) as the user that owns the cluster.
as_owner() {
  if [[ $(id -u) -eq 0 ]]; then
    # From /, which the postgres user can always enter.
    (cd / && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

# psql as the superuser over the cluster's socket, stopping at the first error.
psql_super() {
  local port=$1 db=$2
  shift 2
  PGOPTIONS='-c client_min_messages=warning' "$pg_bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U "$superuser" -d "$db" "$@"
}

free_port() {
  /usr/bin/python3 -c 'import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])'
}

# The password of the login role: random, and always holding ";", "}" and "{",
# so that every connection string built from it needs quoting.
app_password() {
  printf 'k;t}x{%s' "$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
}

is_cluster_dir() {
  [[ -f $1/data/PG_VERSION || -f $1/env ]]
}

# A CA, a server certificate for 127.0.0.1 and localhost signed by it, and a second CA
# that signed nothing: all in DIR/tls, made with openssl.
make_certificates() {
  local tls=$1
  command -v openssl >/dev/null || die "openssl is missing (run scripts/install-deps.sh)"
  mkdir -p "$tls"
  (
    cd "$tls"
    for ca in ca other-ca; do
      openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=KTX test $ca" \
        -keyout "$ca.key" -out "$ca.crt" 2>/dev/null
    done
    openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile server.ext -out server.crt 2>/dev/null
    chmod 0600 server.key
  ) || die "cannot make the TLS certificates in $tls"
  if [[ $(id -u) -eq 0 ]]; then chown -R postgres: "$tls"; fi
}

cmd_start() {
  local tls=
  if [[ ${1:-} == --tls ]]; then
    tls=1
    shift
  fi
  (($# >= 1)) || usage
  local files=("$repo/db/schema.sql" "${@:2}") f
  for f in "${files[@]}"; do
    [[ -r $f ]] || die "cannot read SQL file $f"
  done
  [[ -x $pg_bin/initdb && -x $pg_bin/pg_ctl && -x $pg_bin/psql ]] \
    || die "no PostgreSQL server programs in $pg_bin (run scripts/install-deps.sh)"

  mkdir -p "$1" || die "cannot create $1"
  dir=$(cd "$1" && pwd)
  if [[ -n $(ls -A "$dir") ]]; then
    die "$dir is not empty; stop the cluster in it first or choose another folder"
  fi
  # The socket path DIR/.s.PGSQL.<port> must fit in a sockaddr_un (107 bytes).
  ((${#dir} <= 80)) || die "folder path too long for a Unix socket: $dir"

  # The socket in DIR lets anyone who reaches it in as the superuser: only the
  # owner (and root) may enter DIR.
  chmod 0700 "$dir"
  if [[ $(id -u) -eq 0 ]]; then
    id postgres >/dev/null 2>&1 || die "there is no postgres user to run the server as"
    chown postgres: "$dir"
    runuser -u postgres -- test -w "$dir" \
      || die "the postgres user cannot write to $dir (a parent folder is closed to it); choose a folder under /tmp"
  fi

  trap 'on_start_exit $?' EXIT
  as_owner "$pg_bin/initdb" -D "$dir/data" -U "$superuser" -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 \
    || die "initdb failed: $(tail -n 20 "$dir/initdb.log")"

  cat >"$dir/data/pg_hba.conf" <<'EOF'
# TYPE  DATABASE  USER  ADDRESS       METHOD
local   all       all                 trust
host    all       all   127.0.0.1/32  scram-sha-256
EOF
  # Throwaway data: durability is traded for speed.
  cat >>"$dir/data/postgresql.conf" <<EOF

listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
fsync = off
synchronous_commit = off
full_page_writes = off
EOF
  if [[ -n $tls ]]; then
    make_certificates "$dir/tls"
    cat >>"$dir/data/postgresql.conf" <<EOF
ssl = on
ssl_cert_file = '$dir/tls/server.crt'
ssl_key_file = '$dir/tls/server.key'
EOF
  fi

  local port started=
  for _ in 1 2 3 4 5; do
    port=$(free_port) || die "cannot find a free TCP port"
    if as_owner "$pg_bin/pg_ctl" start -w -t 60 -D "$dir/data" -l "$dir/server.log" \
         -o "-p $port" >/dev/null 2>&1; then
      started=1
      break
    fi
    # Another program may have taken the port between choosing and binding it.
    grep -q 'could not bind\|Address already in use' "$dir/server.log" 2>/dev/null || break
  done
  [[ -n $started ]] || die "the server did not start: $(tail -n 20 "$dir/server.log" 2>/dev/null)"
  "$pg_bin/pg_isready" -q -h "$dir" -p "$port" -t 30 || die "the server does not accept connections"

  local password
  password=$(app_password)
  psql_super "$port" postgres -v app_user="$app_user" -v password="$password" -v db="$database" <<'EOF'
CREATE ROLE :"app_user" LOGIN PASSWORD :'password';
CREATE DATABASE :"db" ENCODING 'UTF8' TEMPLATE template0;
EOF
  psql_super "$port" "$database" -c 'CREATE EXTENSION pgcrypto'
  for f in "${files[@]}"; do
    psql_super "$port" "$database" -1 -f "$f" >/dev/null || die "loading $f failed"
  done

  {
    printf 'export KTX_PG_HOST=%q\n' 127.0.0.1
    printf 'export KTX_PG_PORT=%q\n' "$port"
    printf 'export KTX_PG_DB=%q\n' "$database"
    printf 'export KTX_PG_USER=%q\n' "$app_user"
    printf 'export KTX_PG_PASSWORD=%q\n' "$password"
    printf 'export KTX_PG_SOCKET_DIR=%q\n' "$dir"
    printf 'export KTX_PG_SUPERUSER=%q\n' "$superuser"
    printf 'export KTX_PG_BIN=%q\n' "$pg_bin"
    if [[ -n $tls ]]; then
      printf 'export KTX_PG_CA_FILE=%q\n' "$dir/tls/ca.crt"
      printf 'export KTX_PG_OTHER_CA_FILE=%q\n' "$dir/tls/other-ca.crt"
    fi
  } >"$dir/env"
  trap - EXIT
  echo "pg-cluster: PostgreSQL on 127.0.0.1:$port, database $database; source $dir/env"
}

# After a failed start: stop a server that did start, keep DIR and its logs.
on_start_exit() {
  (($1 != 0)) || return 0
  if [[ -n ${dir:-} && -f $dir/data/postmaster.pid ]]; then
    as_owner "$pg_bin/pg_ctl" stop -D "$dir/data" -m immediate >/dev/null 2>&1 || true
  fi
  echo "pg-cluster: start failed; logs are in ${dir:-the cluster folder}; 'stop' removes it" >&2
}

cmd_stop() {
  (($# == 1)) || usage
  if [[ ! -e $1 ]]; then
    echo "pg-cluster: $1 does not exist; nothing to stop"
    return 0
  fi
  dir=$(cd "$1" && pwd)
  is_cluster_dir "$dir" || die "$dir does not hold a cluster made by this script; not removing it"
  if [[ -f $dir/data/postmaster.pid ]]; then
    as_owner "$pg_bin/pg_ctl" stop -w -t 60 -D "$dir/data" -m fast >/dev/null \
      || die "cannot stop the server in $dir/data: $(tail -n 20 "$dir/server.log" 2>/dev/null)"
  fi
  rm -rf -- "$dir"
}

cmd_status() {
  (($# == 1)) || usage
  [[ -d $1/data ]] || { echo "pg-cluster: no cluster in $1"; return 3; }
  dir=$(cd "$1" && pwd)
  local rc=0
  as_owner "$pg_bin/pg_ctl" status -D "$dir/data" || rc=$?
  return "$rc"
}

(($# >= 1)) || usage
action=$1
shift
case $action in
  start) cmd_start "$@" ;;
  stop) cmd_stop "$@" ;;
  status) cmd_status "$@" ;;
  *) usage ;;
esac
