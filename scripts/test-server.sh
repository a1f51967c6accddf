#!/usr/bin/env bash
# Starts or stops a private MariaDB server for the tests and the demo:
#   test-server.sh start DIR   initialises DIR/data, starts mariadbd on 127.0.0.1 on a
#                              free port as the current user, sets root's password and
#                              writes DIR/server.env (host, port, user) and DIR/password
#   test-server.sh stop DIR    stops the server started in DIR and waits for it to end
# Never touches the system's own MariaDB service.
set -euo pipefail

cmd=${1:?usage: test-server.sh start|stop DIR}
dir=${2:?usage: test-server.sh start|stop DIR}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
# A password holding a blank, a double quote, a single quote and a backslash.
password=${QM_TEST_PASSWORD:-'Qm pass"wo'\''rd\9'}

find_port() {
    python3 - <<'PY'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

stop_server() {
    if [ -f "$dir/mariadbd.pid" ]; then
        pid=$(cat "$dir/mariadbd.pid" 2>/dev/null || true)
        if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
            kill "$pid" 2>/dev/null || true
            for _ in $(seq 1 300); do
                kill -0 "$pid" 2>/dev/null || break
                sleep 0.1
            done
            kill -9 "$pid" 2>/dev/null || true
        fi
        rm -f "$dir/mariadbd.pid"
    fi
}

case "$cmd" in
start)
    stop_server
    rm -rf "$dir/data" "$dir/server.env" "$dir/password"
    mkdir -p "$dir/data" "$dir/tmp"
    user=$(id -un)
    # Its temporary tables stay in the server's folder, apart from whatever else uses /tmp.
    mariadb-install-db --no-defaults --datadir="$dir/data" --user="$user" --tmpdir="$dir/tmp" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 ||
        { cat "$dir/install.log" >&2; exit 1; }
    port=$(find_port)
    mariadbd --no-defaults --datadir="$dir/data" --user="$user" --bind-address=127.0.0.1 \
        --port="$port" --socket="$dir/mariadbd.sock" --pid-file="$dir/mariadbd.pid" \
        --tmpdir="$dir/tmp" --log-error="$dir/mariadbd.err" --skip-name-resolve \
        --innodb-buffer-pool-size=128M --innodb-log-file-size=48M --innodb-flush-log-at-trx-commit=2 \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci >/dev/null 2>&1 &
    for _ in $(seq 1 300); do
        if mariadb-admin --no-defaults --socket="$dir/mariadbd.sock" -uroot ping >/dev/null 2>&1; then
            break
        fi
        sleep 0.1
    done
    mariadb-admin --no-defaults --socket="$dir/mariadbd.sock" -uroot ping >/dev/null 2>&1 ||
        { echo "test server did not start:" >&2; cat "$dir/mariadbd.err" >&2; exit 1; }
    sql_password=$(printf '%s' "$password" | sed "s/\\\\/\\\\\\\\/g; s/'/\\\\'/g")
    mariadb --no-defaults --socket="$dir/mariadbd.sock" -uroot <<SQL
CREATE USER IF NOT EXISTS 'root'@'%' IDENTIFIED BY '$sql_password';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'%' WITH GRANT OPTION;
ALTER USER IF EXISTS 'root'@'127.0.0.1' IDENTIFIED BY '$sql_password';
ALTER USER IF EXISTS 'root'@'::1' IDENTIFIED BY '$sql_password';
ALTER USER 'root'@'localhost' IDENTIFIED BY '$sql_password';
FLUSH PRIVILEGES;
SQL
    printf '%s' "$password" >"$dir/password"
    chmod 600 "$dir/password"
    cat >"$dir/server.env" <<ENV
QM_TEST_HOST=127.0.0.1
QM_TEST_PORT=$port
QM_TEST_USER=root
QM_TEST_PASSWORD_FILE=$dir/password
QM_TEST_SOCKET=$dir/mariadbd.sock
ENV
    echo "MariaDB test server running on 127.0.0.1:$port (data in $dir/data)"
    ;;
stop)
    stop_server
    echo "MariaDB test server in $dir stopped"
    ;;
*)
    echo "usage: test-server.sh start|stop DIR" >&2
    exit 2
    ;;
esac
