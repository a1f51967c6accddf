#include "PruneDryRun.h"

#include "DatabasePruning.h"
#include "FolderLock.h"
#include "LanguageTable.h"
#include "OffsiteRecord.h"
#include "QMSetup.h"
#include "QMUtility.h"
#include "TextFormat.h"
#include "VerifyCommand.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

namespace qmbackup {

namespace {

// The rule of the window's settings with the counts the arguments give; false for an
// argument that is no count of it.
bool ReadRule(const QStringList& options, const CQMSetup& setup, RetentionRule* rule)
{
    *rule = {setup.m_nKeep, setup.m_nKeepDays, setup.m_nKeepWeeks, setup.m_nKeepMonths};
    for (int i = 0; i < options.size(); i += 2) {
        const QString& name = options.at(i);
        bool number = false;
        const int value = options.value(i + 1).toInt(&number);
        if (!number || value < 0)
            return false;
        if (name == QLatin1String("--keep"))
            rule->keep = value;
        else if (name == QLatin1String("--days"))
            rule->days = value;
        else if (name == QLatin1String("--weeks"))
            rule->weeks = value;
        else if (name == QLatin1String("--months"))
            rule->months = value;
        else
            return false;
    }
    return true;
}

bool HoldsTimePoints(const QString& folder)
{
    return !LocalTimePoints(folder).isEmpty() || QFileInfo::exists(FolderLock::LockFile(folder));
}

// The database folders PATH names: itself when it holds time points, else its subfolders
// that do.
QStringList DatabaseFolders(const QString& path)
{
    const QString root = QDir(path).absolutePath() + QLatin1Char('/');
    if (HoldsTimePoints(root))
        return {root};
    QStringList folders;
    for (const QFileInfo& info : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString folder = info.filePath() + QLatin1Char('/');
        if (!info.isSymLink() && HoldsTimePoints(folder))
            folders.append(folder);
    }
    return folders;
}

// The plan for one database folder, a line per time point; false when another run holds
// the folder or its lock cannot be taken.
bool PrintPlan(const QString& folder, const RetentionRule& rule, const QString& copyTo,
               const LanguageTable& language)
{
    FolderLock lock;
    if (!lock.Acquire(folder, 0)) {
        if (lock.OpenError() != 0) {
            PrintLine(stderr, FormatText(Tr(language, "QMBackup_Execute_Folder_Text",
                                            QStringLiteral("不能创建文件夹%s：")),
                                         FolderLock::LockFile(folder)) +
                                  QString::fromLocal8Bit(std::strerror(lock.OpenError())));
            return false;
        }
        PrintLine(stderr, FormatText(Tr(language, "QMBackup_Prune_Locked",
                                        QStringLiteral("另一个备份正在使用文件夹%s，未读取")),
                                     folder));
        return false;
    }
    // Copies are asked for where the settings name a remote or the folder has a record of
    // them; then, as in a run, a time point without a verified copy to that remote (the
    // settings', else the one copied to last) stays.
    CopyVerified copied;
    if (!copyTo.isEmpty() || QFileInfo::exists(OffsiteRecordFile(folder))) {
        const QString remote = copyTo.isEmpty() ? LastOffsiteRemote(folder) : copyTo;
        copied = [&folder, remote](const QString& stamp) {
            return OffsiteCopyVerified(folder, stamp, remote);
        };
    }
    // No run's orders: each scope found is planned as its runs would plan it.
    const RetentionPlan plan =
        PlanRetention(LocalTimePoints(folder, copied), rule, RetentionRun{CQMUtility::NowStamp(), {}, {}});
    int deleted = 0;
    for (const RetentionPlan::Entry& entry : plan.entries) {
        if (entry.Deleted())
            ++deleted;
        PrintLine(stdout, RetainReasonText(language, entry) + QLatin1Char('\t') + folder + entry.point.name);
    }
    PrintLine(stdout,
              FormatText(Tr(language, "QMBackup_Prune_DrySummary",
                            QStringLiteral("%s：将保留%d个时间点，删除%d个（未删除任何文件）")),
                         {folder, QString::number(plan.entries.size() - deleted), QString::number(deleted)}));
    const QString beyond = KeptBeyondRuleText(language, plan);
    if (!beyond.isEmpty())
        PrintLine(stdout, beyond);
    return true;
}

} // namespace

int PruneDryRun(const QStringList& arguments, const LanguageTable& language)
{
    CQMSetup setup;
    setup.ReadAll(ProgramKind::Backup);
    RetentionRule rule;
    if (arguments.isEmpty() || arguments.first().isEmpty() || arguments.size() % 2 != 1 ||
        !ReadRule(arguments.mid(1), setup, &rule))
        return 2;
    const QString path = arguments.first();
    if (!QFileInfo(path).isDir()) {
        PrintLine(stderr,
                  FormatText(Tr(language, "QMBackup_Verify_NoPath", QStringLiteral("%s不存在")), path));
        return 1;
    }
    const QStringList folders = DatabaseFolders(path);
    if (folders.isEmpty()) {
        PrintLine(stderr,
                  FormatText(Tr(language, "QMBackup_Verify_NotBackup", QStringLiteral("%s不是备份")), path));
        return 1;
    }
    bool allRead = true;
    for (const QString& folder : folders)
        allRead = PrintPlan(folder, rule, setup.m_strCopyTo, language) && allRead;
    return allRead ? 0 : 1;
}

} // namespace qmbackup
