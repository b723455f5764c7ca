#!/usr/bin/env bash
# A throwaway PostgreSQL 15 cluster for the tests, the demo and the benchmarks: initdb into a
# temporary folder, the server listening on a Unix socket in that folder only (no TCP port),
# password authentication for every connection.
#
#   eval "$(bash scripts/pg-cluster.sh start)"   # prints the exports below
#   bash scripts/pg-cluster.sh stop "$QUORVEL_PG_DIR"
#
# start prints, for the shell to evaluate:
#   QUORVEL_PG_DIR     the cluster's folder (stop removes it)
#   QUORVEL_PG_SOCKET  the folder of its socket (libpq's host)
#   QUORVEL_PG_PORT    the number of its socket
#   QUORVEL_PG_USER    its superuser, whose password is in the password file
#   PGPASSFILE         libpq's password file for that user (mode 0600)
# The password is made at random for each cluster; it is never printed.
set -euo pipefail
bin=/usr/lib/postgresql/15/bin

# The server refuses to run as root: as root, the cluster belongs to the postgres user.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "${1:-}" in
start)
  [ -x "$bin/initdb" ] || { echo "PostgreSQL 15 is not installed (scripts/deps.sh installs it)" >&2; exit 1; }
  dir=$(mktemp -d /tmp/quorvel-pg.XXXXXX)
  chmod 0755 "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  user=quorvel
  password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  umask 077
  printf '%s\n' "$password" >"$dir/pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/pwfile"
  # The port only names the socket file; nothing listens on TCP.
  port=$(( 20000 + $$ % 20000 ))
  as_owner "$bin/initdb" -D "$dir/data" -U "$user" --pwfile="$dir/pwfile" -E UTF8 --locale=C.UTF-8 \
    --auth=scram-sha-256 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; rm -rf "$dir"; exit 1; }
  rm -f "$dir/pwfile"
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -p $port -c fsync=off -c max_connections=60" \
    start >/dev/null || { cat "$dir/server.log" >&2; rm -rf "$dir"; exit 1; }
  # The password file is the caller's: libpq reads it only when its owner alone can.
  printf '*:*:*:%s:%s\n' "$user" "$password" >"$dir/pgpass"
  chmod 0600 "$dir/pgpass"
  echo "export QUORVEL_PG_DIR='$dir' QUORVEL_PG_SOCKET='$dir' QUORVEL_PG_PORT='$port' QUORVEL_PG_USER='$user' PGPASSFILE='$dir/pgpass'"
  ;;
stop)
  dir=${2:-}
  case "$dir" in /tmp/quorvel-pg.*) ;; *) echo "not a throwaway cluster: '$dir'" >&2; exit 1 ;; esac
  [ -d "$dir/data" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start | stop DIR" >&2
  exit 2
  ;;
esac
