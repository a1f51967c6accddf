#!/usr/bin/env bash
# Sets up a demo OA installation in ./demo with its own MariaDB server, runs a scheduled
# backup task through QMBackup exactly as the OA's scheduler would, and shows the result.
#
#   demo/server/    the private MariaDB server (left running; stop it with
#                   scripts/test-server.sh stop demo/server)
#   demo/oa/bin/    QMBackup and QMRecovery installed with their language files, beside Service.ini
#   demo/oa/logs/   the programs' daily logs
#   demo/oa/attach/ the OA's attachment folder; backups go to demo/oa/bak/ beside it
#
# Running it again starts the server afresh and adds a second backup beside the first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${QM_BUILD_DIR:-$top/build}
demo=$top/demo
oa=$demo/oa
task=1

step() { printf '\n== %s\n' "$*"; }

# The package installer's own lines (hundreds on a fresh machine) go to a log file; they are
# shown only when the installation fails.
step "Checking the Debian packages (installer output in demo/install-deps.log)"
mkdir -p "$demo"
deps_log=$demo/install-deps.log
"$top/scripts/install-deps.sh" >"$deps_log" 2>&1 || {
    tail -n 40 "$deps_log" >&2
    echo "Installing the packages failed; the installer's whole output is in $deps_log" >&2
    exit 1
}
echo "packages: all present"

# Only the two programs: tests and benchmarks are not needed to see them work. The
# compiler's progress is shown on one line; its whole output stays in the build folder,
# and is shown when the build fails.
step "Building QMBackup and QMRecovery into build/ (a few minutes the first time)"
mkdir -p "$build"
build_log=$build/demo-build.log
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build_log" 2>&1 || {
    cat "$build_log" >&2
    exit 1
}
columns=$(tput cols 2>/dev/null || echo 80)
set +e
cmake --build "$build" -j"$(nproc)" --target QMBackup QMRecovery 2>&1 | tee -a "$build_log" |
    while IFS= read -r line; do
        case $line in
        \[*%\]*) [ -t 1 ] && printf '\r\033[K%.*s' "$((columns - 1))" "$line" ;;
        esac
    done
built=${PIPESTATUS[0]}
set -e
[ -t 1 ] && printf '\r\033[K'
if [ "$built" -ne 0 ]; then
    tail -n 40 "$build_log" >&2
    echo "The build failed; its whole output is in $build_log" >&2
    exit 1
fi
echo "built: $build/bin/QMBackup, $build/bin/QMRecovery"

step "Starting the demo MariaDB server in demo/server"
"$top/scripts/test-server.sh" start "$demo/server"
port=$(sed -n 's/^QM_TEST_PORT=//p' "$demo/server/server.env")
user=$(sed -n 's/^QM_TEST_USER=//p' "$demo/server/server.env")
password=$(cat "$demo/server/password")

step "Laying out the OA installation in demo/oa"
mkdir -p "$oa/attach"
cmake --install "$build" --prefix "$oa" >/dev/null
# The operators of the demo read Chinese; without a choice the programs start in English.
[ -f "$oa/bin/setting.ini" ] || printf '[Setting]\nLanguage=Chinese\n' >"$oa/bin/setting.ini"
cat >"$oa/bin/Service.ini" <<INI
[MYSQL]
HOST=127.0.0.1
PORT=$port
USER=$user
PASSWORD=$password
DBNAME=QM_OA

[QMBackup]
SAVE_FILEPATH=$oa/backup/
ZIP=0
LOGINFOLEVEL=4
INI
chmod 600 "$oa/bin/Service.ini"

# The client reads the password from a private option file, never from the command line.
client_cnf=$(mktemp)
trap 'rm -f "$client_cnf"' EXIT
escaped=$(printf '%s' "$password" | sed 's/\\/\\\\/g; s/"/\\"/g')
printf '[client]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword="%s"\nprotocol=tcp\n' "$port" "$user" "$escaped" >"$client_cnf"
sql() { mysql --defaults-extra-file="$client_cnf" --default-character-set=utf8mb4 "$@"; }
sql_literal() { printf '%s' "$1" | sed "s/\\\\/\\\\\\\\/g; s/'/\\\\'/g"; }

step "Seeding QM_OA, QM_OA_ARCHIVE and QM_APP"
sql <"$top/scripts/demo/seed.sql"
# A few hundred small tables, so that the window's backup runs long enough to show its
# progress and to be cancelled.
app_tables=300
for i in $(seq -w 1 "$app_tables"); do
    printf 'CREATE TABLE APP_FORM_%s (ID INT PRIMARY KEY, TITLE VARCHAR(64)) ENGINE=InnoDB;\n' "$i"
    printf "INSERT INTO APP_FORM_%s VALUES (1, '表单 %s'), (2, 'form %s');\n" "$i" "$i" "$i"
done | sql QM_APP
echo "QM_APP holds $((app_tables + 1)) tables"
orders='<backup><db name="QM_OA" archive="0" zip="1"/><db name="QM_OA_ARCHIVE" archive="1"/></backup>'
sql QM_OA <<SQL
INSERT INTO SYS_PARA VALUES ('DEFAULT_ATTACH_PATH', '$(sql_literal "$oa/attach")');
INSERT INTO SYS_PARA VALUES ('HOT_BACKUP_PATH', '');
INSERT INTO OFFICE_TASK VALUES ($task, '数据库定时备份', '$(sql_literal "$orders")', NULL, NULL);
SQL

step "Running the scheduled task: demo/oa/bin/QMBackup $task"
set +e
status_line=$(cd "$oa/bin" && ./QMBackup "$task")
status=$?
set -e
echo "exit status: $status (standard output last, below)"

step "OFFICE_TASK row"
sql --table QM_OA -e "SELECT TASK_ID, TASK_NAME, EXEC_FLAG, EXEC_MSG FROM OFFICE_TASK WHERE TASK_ID = $task"

step "Backup tree (demo/oa/bak)"
(cd "$oa" && find bak -printf '%y %8s  %p\n' | sort -k3)
for archive in "$oa"/bak/QM_OA/*.zip; do
    step "$(basename "$archive") holds:"
    unzip -l "$archive"
done
latest_log=$(ls "$oa"/bak/QM_OA_ARCHIVE/Log*.log | tail -n 1)
step "Task log $(basename "$latest_log") of QM_OA_ARCHIVE (GBK, shown as UTF-8)"
iconv -f GBK -t UTF-8 "$latest_log"

echo
echo "To restore tables from this backup, start the wizard on the demo installation"
echo "(needs a desktop session): (cd demo/oa/bin && ./QMRecovery)"
echo "The backup window backs up QM_OA, QM_OA_ARCHIVE and QM_APP ($((app_tables + 1)) tables) to"
echo "demo/oa/backup/: (cd demo/oa/bin && ./QMBackup)"
echo "The demo MariaDB server is still running on 127.0.0.1:$port."
echo "Stop it with: scripts/test-server.sh stop demo/server"
step "Standard output of QMBackup $task"
echo "$status_line"
exit "$status"
