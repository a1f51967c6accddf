#pragma once

#include "ReportColors.h"

#include <QString>
#include <QStringList>

#include <functional>

class CQMSetup;

namespace qmrecovery {

// How restore operations hand over a report line: an HTML fragment and its colour.
using ReportFn = std::function<void(const QString& html, RgbValue color)>;

// The mysql client of the OA installation: <installation>/mysql5/bin/mysql, then
// mysql beside the program, then mysql on PATH. When none exists, reports
// "找不到程序文件mysql" in red and returns false.
bool FindClientProgram(const ReportFn& report, QString* clientPath);

// Everything one client run needs besides the SQL file.
struct RestoreTarget
{
    QString strClientPath;
    QString strHost;
    QString strUser;
    QString strPassword; // reaches the client through the runner's private option file
    int nPort = 3306;
    QString strCharset;
    QString strDatabase; // the chosen database folder's name, not the one of Service.ini

    static RestoreTarget From(const CQMSetup& setup, const QString& clientPath, const QString& database);
};

// The client's arguments for one SQL file (the password is not among them):
// --host=<host> --user=<user> -P <port> --database=<db> --default-character-set=<cs>
// -f -q -e "source <file>". RestoreTableFile hands a file whose name the client's
// source command would misread (";", backslash, line breaks, ...) over through a link
// with a plain name.
QStringList RestoreArguments(const RestoreTarget& target, const QString& sqlFile);

// Runs the client for one SQL file and judges its output: empty, or holding the
// client's password warning, is success ("<item>....导入成功", dark green); anything
// else is failure ("<item>导入失败:<output>", red). The runner's own failures (start,
// time-out) are reported by it and count as failure. `currentItem` names the table in
// the lines.
bool RestoreTableFile(const RestoreTarget& target, const QString& sqlFile, const QString& currentItem,
                      const ReportFn& report);

// The failure line "<item>导入失败:<reason>" for a reason found before any client run.
void ReportTableFailure(const ReportFn& report, const QString& currentItem, const QString& reason);

} // namespace qmrecovery
