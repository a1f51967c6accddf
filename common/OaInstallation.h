#pragma once

#include <QString>

class MySqlSession;

// The OA installation both programs belong to: they live in its bin/ folder, the
// bundled MySQL (server and client programs) in its mysql5/ folder.
namespace OaInstallation {

// The folder above the program folder, ending with "/"; empty when there is none.
QString InstallationFolder();

// A MySQL client program ("mysqldump", "mysql"): <installation>/mysql5/bin/<name>, then
// <name> beside the program, then <name> on PATH (Linux installs the clients there).
// Empty when none exists.
QString FindClientProgram(const QString& name);

// Where the OA's backups go by default: the parent of its attachment folder with "bak/";
// empty when the attachment folder has no parent.
QString BackupRootBesideAttachments(MySqlSession* session);

// The backup root of a scheduled task: the OA's hot-backup folder when it names one,
// else the default beside the attachments, else "bak/" of the program folder.
QString TaskBackupRoot(MySqlSession* session);

} // namespace OaInstallation
