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

"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"

echo "== Starting the demo MariaDB server in demo/server"
"$top/scripts/test-server.sh" start "$demo/server"
port=$(sed -n 's/^QM_TEST_PORT=//p' "$demo/server/server.env")
user=$(sed -n 's/^QM_TEST_USER=//p' "$demo/server/server.env")
password=$(cat "$demo/server/password")

echo "== Laying out the OA installation in demo/oa"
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

echo "== Seeding QM_OA, QM_OA_ARCHIVE and QM_APP"
sql <"$top/scripts/demo/seed.sql"
orders='<backup><db name="QM_OA" archive="0" zip="1"/><db name="QM_OA_ARCHIVE" archive="1"/></backup>'
sql QM_OA <<SQL
INSERT INTO SYS_PARA VALUES ('DEFAULT_ATTACH_PATH', '$(sql_literal "$oa/attach")');
INSERT INTO SYS_PARA VALUES ('HOT_BACKUP_PATH', '');
INSERT INTO OFFICE_TASK VALUES ($task, '数据库定时备份', '$(sql_literal "$orders")', NULL, NULL);
SQL

echo "== Running the scheduled task: demo/oa/bin/QMBackup $task"
set +e
status_line=$(cd "$oa/bin" && ./QMBackup "$task")
status=$?
set -e
echo "standard output: $status_line"
echo "exit status:     $status"

echo "== OFFICE_TASK row"
sql --table QM_OA -e "SELECT TASK_ID, TASK_NAME, EXEC_FLAG, EXEC_MSG FROM OFFICE_TASK WHERE TASK_ID = $task"

echo "== Backup tree (demo/oa/bak)"
(cd "$oa" && find bak -printf '%y %8s  %p\n' | sort -k3)
for archive in "$oa"/bak/QM_OA/*.zip; do
    echo "== $(basename "$archive") holds:"
    unzip -l "$archive"
done
latest_log=$(ls "$oa"/bak/QM_OA_ARCHIVE/Log*.log | tail -n 1)
echo "== Task log $(basename "$latest_log") of QM_OA_ARCHIVE (GBK, shown as UTF-8)"
iconv -f GBK -t UTF-8 "$latest_log"

echo
echo "To restore tables from this backup, start the wizard on the demo installation"
echo "(needs a desktop session): (cd demo/oa/bin && ./QMRecovery)"
echo "The demo MariaDB server is still running on 127.0.0.1:$port."
echo "Stop it with: scripts/test-server.sh stop demo/server"
exit "$status"
