#!/usr/bin/env bash
# Runs the demo's scheduled task once more with an off-site copy of QM_OA to an SFTP remote
# on this machine, and shows the copy's lines (bytes, seconds, MB/s). Run scripts/run-demo.sh
# first: it leaves the demo installation and its MariaDB server running.
#
# The SSH server is a private one on 127.0.0.1 (its own host key, one authorized key, a free
# port), stopped by its process id when the script ends; the remote's files land in
# demo/offsite/storage/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
demo=$top/demo
oa=$demo/oa
work=$demo/offsite
task=1

[ -f "$demo/server/server.env" ] && [ -x "$oa/bin/QMBackup" ] || {
    echo "Run scripts/run-demo.sh first." >&2
    exit 1
}
port=$(sed -n 's/^QM_TEST_PORT=//p' "$demo/server/server.env")
user=$(sed -n 's/^QM_TEST_USER=//p' "$demo/server/server.env")
password=$(cat "$demo/server/password")

rm -rf "$work"
mkdir -p "$work/storage"
ssh-keygen -q -t ed25519 -N '' -C qm-demo -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -C qm-demo -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
ssh_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $ssh_port
HostKey $work/host_key
PidFile $work/sshd.pid
AuthorizedKeysFile $work/authorized_keys
StrictModes no
PermitRootLogin yes
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
LogLevel ERROR
CONF
printf '[127.0.0.1]:%s %s\n' "$ssh_port" "$(cut -d' ' -f1,2 "$work/host_key.pub")" >"$work/known_hosts"
cat >"$work/rclone.conf" <<CONF
[offsite]
type = sftp
host = 127.0.0.1
port = $ssh_port
user = $(id -un)
key_file = $work/client_key
known_hosts_file = $work/known_hosts
shell_type = unix
CONF
chmod 600 "$work/rclone.conf"
[ "$(id -u)" -ne 0 ] || mkdir -p /run/sshd
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
client_cnf=$(mktemp)
trap 'kill "$sshd_pid" 2>/dev/null || true; rm -f "$client_cnf"' EXIT
for _ in $(seq 1 100); do
    RCLONE_CONFIG=$work/rclone.conf rclone lsd offsite:"$work/storage" >/dev/null 2>&1 && break
    sleep 0.1
done

escaped=$(printf '%s' "$password" | sed 's/\\/\\\\/g; s/"/\\"/g')
printf '[client]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword="%s"\nprotocol=tcp\n' "$port" "$user" "$escaped" >"$client_cnf"
sql() { mysql --defaults-extra-file="$client_cnf" --default-character-set=utf8mb4 "$@"; }
remote="offsite:$work/storage/oa-backups"
orders="<backup><db name=\"QM_OA\" zip=\"1\" copy=\"$remote\"/></backup>"
sql QM_OA -e "UPDATE OFFICE_TASK SET EXT_DATA = '$(printf '%s' "$orders" | sed "s/'/''/g")' WHERE TASK_ID = $task"

printf '\n== Running demo/oa/bin/QMBackup %s with copy="%s"\n' "$task" "$remote"
set +e
status_line=$(cd "$oa/bin" && RCLONE_CONFIG=$work/rclone.conf ./QMBackup "$task")
status=$?
set -e
log=$(ls "$oa"/bak/QM_OA/Log*.log | tail -n 1)
iconv -f GBK -t UTF-8 "$log" | grep -E '异地复制|已复制' || true
printf '\n== The remote (demo/offsite/storage/oa-backups)\n'
(cd "$work/storage" && find oa-backups -printf '%y %10s  %p\n' | sort -k3)
printf '\n== Standard output: %s (exit status %s)\n' "$status_line" "$status"
exit "$status"
