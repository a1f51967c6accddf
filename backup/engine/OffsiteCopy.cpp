#include "OffsiteCopy.h"

#include "BackupContext.h"
#include "BackupManifest.h"
#include "DecisionRule.h"
#include "LanguageTable.h"
#include "OffsiteRecord.h"
#include "RemoteStore.h"
#include "RunTally.h"
#include "TextFormat.h"
#include "TimePointArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>

#include <algorithm>

namespace qmbackup {

namespace {

// A progress line at most this often while a copy goes.
constexpr qint64 kProgressEveryMs = 10000;

using HashMap = QMap<QString, QByteArray>;

class OffsiteCopier
{
public:
    OffsiteCopier(const BackupContext& context, RunTally* tally, int database, const CDecisionRule& rule)
        : m_context(context), m_language(context.language), m_store(rule.m_strCopyTo, &context.language),
          m_database(rule.m_strDatabase), m_tally(tally), m_nDatabase(database)
    {
        m_store.SetStop([&context] { return context.StopRequested(); });
        m_store.SetProgress(
            [this](qint64 bytes, qint64 total, double rate) { Progress(bytes, total, rate); });
    }

    // A time point: its folder, or its archive when it was packed. *copied: something was
    // there to copy.
    bool CopyTimePoint(const SavedBackup& saved, bool* copied);
    // Table archives: those the remote lacks or holds otherwise, the manifest last.
    bool CopyArchives(const SavedBackup& saved, bool* copied);

    QString Reason() const { return m_reason; }

private:
    bool Fail(const QString& reason)
    {
        m_reason = reason;
        return false;
    }
    // rclone's figures of the upload under way: the rule's share of the copy, the bar, and
    // now and then a line.
    void Progress(qint64 bytes, qint64 total, double rate);
    // One upload of `size` bytes, counted towards the copy.
    bool Upload(const QString& local, const QString& relative, qint64 size, QString* reason);
    // `bytes`: what the copy will send in all.
    void ReportStart(const QString& local, const QString& relative, qint64 bytes);
    void ReportDone(qint64 bytes);
    // Sums of every file under the local folder, by path below it.
    bool LocalSums(const QString& folder, HashMap* sums, qint64* bytes);
    // What should be at `relative` against what the remote holds there. `exact`: the remote
    // holds nothing else.
    bool Compare(const HashMap& expected, const HashMap& remote, const QString& relative, bool exact);

    const BackupContext& m_context;
    const LanguageTable& m_language;
    RemoteStore m_store;
    const QString m_database;
    RunTally* m_tally;
    const int m_nDatabase; // the tally's number of the database
    QString m_reason;
    qint64 m_toSend = 0;      // bytes the copy sends in all
    qint64 m_sent = 0;        // bytes of the uploads done
    bool m_uploading = false; // rclone's figures are those of an upload, not of a read-back
    QElapsedTimer m_clock;    // the copy's
    QElapsedTimer m_lastLine; // since the last progress line
};

void OffsiteCopier::Progress(qint64 bytes, qint64 total, double rate)
{
    // rclone's first figures come before it knows what it will send.
    if (!m_uploading || total <= 0 || m_toSend <= 0)
        return;
    const qint64 sent = std::min(m_sent + bytes, m_toSend);
    m_tally->CopyProgress(m_nDatabase, double(sent) / double(m_toSend));
    if (m_lastLine.isValid() && m_lastLine.elapsed() < kProgressEveryMs) {
        m_context.ReportProgress();
        return;
    }
    m_lastLine.start();
    m_context.Report(
        FormatText(
            Tr(m_language, "QMBackup_Offsite_Progress_Text", QStringLiteral("已复制%s MB，共%s MB，%s MB/s")),
            {MegabytesText(double(sent)), MegabytesText(double(m_toSend)), MegabytesText(rate)}),
        ReportColor::Black, true);
}

bool OffsiteCopier::Upload(const QString& local, const QString& relative, qint64 size, QString* reason)
{
    m_uploading = true;
    const bool uploaded = m_store.Upload(local, relative, reason);
    m_uploading = false;
    m_sent += size;
    return uploaded;
}

void OffsiteCopier::ReportStart(const QString& local, const QString& relative, qint64 bytes)
{
    m_toSend = bytes;
    m_sent = 0;
    m_context.Report(
        FormatText(Tr(m_language, "QMBackup_Offsite_Start_Text", QStringLiteral("开始异地复制%s到%s")),
                   {local, m_store.Location(relative)}),
        ReportColor::Black, true);
    m_clock.start();
    m_lastLine.start();
}

void OffsiteCopier::ReportDone(qint64 bytes)
{
    const double seconds = double(m_clock.elapsed()) / 1000.0;
    m_context.Report(FormatText(Tr(m_language, "QMBackup_Offsite_Done_Text",
                                   QStringLiteral("异地复制完成并已校验：%s MB，%s秒，%s MB/s")),
                                {MegabytesText(double(bytes)), QString::number(seconds, 'f', 1),
                                 MegabytesText(seconds > 0 ? double(bytes) / seconds : 0.0)}),
                     ReportColor::DarkGreen, true);
}

bool OffsiteCopier::LocalSums(const QString& folder, HashMap* sums, qint64* bytes)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        qint64 size = 0;
        const QByteArray sum = Sha256OfFile(path, &size);
        if (sum.isEmpty())
            return Fail(
                FormatText(Tr(m_language, "QMBackup_Offsite_Read_Text", QStringLiteral("不能读取%s")), path));
        sums->insert(base.relativeFilePath(path), sum);
        *bytes += size;
    }
    return true;
}

bool OffsiteCopier::Compare(const HashMap& expected, const HashMap& remote, const QString& relative,
                            bool exact)
{
    // A file's own sum is keyed by the empty path.
    const auto where = [this, &relative](const QString& key) {
        return m_store.Location(key.isEmpty() ? relative : relative + QLatin1Char('/') + key);
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QString location = where(it.key());
        if (!remote.contains(it.key()))
            return Fail(FormatText(
                Tr(m_language, "QMBackup_Offsite_Missing_Text", QStringLiteral("远端没有%s")), location));
        if (remote.value(it.key()) != it.value())
            return Fail(FormatText(
                Tr(m_language, "QMBackup_Offsite_Mismatch_Text", QStringLiteral("%s在远端的SHA-256不符")),
                location));
    }
    if (exact) {
        for (auto it = remote.cbegin(); it != remote.cend(); ++it) {
            if (!expected.contains(it.key()))
                return Fail(
                    FormatText(Tr(m_language, "QMBackup_Offsite_Extra_Text", QStringLiteral("远端多出%s")),
                               where(it.key())));
        }
    }
    return true;
}

bool OffsiteCopier::CopyTimePoint(const SavedBackup& saved, bool* copied)
{
    QString folder = saved.timePoint;
    if (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    const QString archive = TimePointArchiveOf(saved.timePoint).archive;
    const bool packed = !QFileInfo(folder).isDir();
    const QString local = packed ? archive : folder;
    if (!QFileInfo::exists(local))
        return true;
    *copied = true;
    const QString relative = m_database + QLatin1Char('/') + QFileInfo(local).fileName();

    HashMap expected;
    qint64 bytes = 0;
    if (packed) {
        const QByteArray sum = Sha256OfFile(archive, &bytes);
        if (sum.isEmpty())
            return Fail(FormatText(Tr(m_language, "QMBackup_Offsite_Read_Text", QStringLiteral("不能读取%s")),
                                   archive));
        expected.insert(QString(), sum);
    } else {
        if (!LocalSums(folder, &expected, &bytes))
            return false;
        // The items the manifest says were saved must reach the remote as it describes them.
        BackupManifest manifest;
        QString error;
        if (!BackupManifest::Load(folder, &manifest, &error))
            return Fail(error);
        for (const ManifestItem& item : std::as_const(manifest.items)) {
            if (item.state == ManifestItem::State::Saved && expected.value(item.file) != item.sha256)
                return Fail(FormatText(Tr(m_language, "QMBackup_Offsite_Manifest_Text",
                                          QStringLiteral("%s与清单记载的SHA-256不符")),
                                       QDir(folder).filePath(item.file)));
        }
    }

    ReportStart(local, relative, bytes);
    QString reason;
    if (!Upload(local, relative, bytes, &reason))
        return Fail(reason);
    HashMap remote;
    if (!m_store.HashSums(relative, &remote, &reason))
        return Fail(reason);
    if (!Compare(expected, remote, relative, true))
        return false;
    ReportDone(bytes);
    return true;
}

bool OffsiteCopier::CopyArchives(const SavedBackup& saved, bool* copied)
{
    BackupManifest manifest;
    QString reason;
    if (!BackupManifest::Load(saved.databaseFolder, &manifest, &reason))
        return Fail(reason);
    QStringList files;
    for (const ManifestItem& item : std::as_const(manifest.items)) {
        if (item.state == ManifestItem::State::Saved)
            files << item.file;
    }
    if (files.isEmpty())
        return true;
    // The manifest last: a reader of the remote finds it only beside the archives it names.
    files << BackupManifest::kFileName;

    const QDir folder(saved.databaseFolder);
    HashMap expected;
    QHash<QString, qint64> sizes;
    for (const QString& file : std::as_const(files)) {
        qint64 size = 0;
        const QByteArray sum = Sha256OfFile(folder.filePath(file), &size);
        if (sum.isEmpty())
            return Fail(FormatText(Tr(m_language, "QMBackup_Offsite_Read_Text", QStringLiteral("不能读取%s")),
                                   folder.filePath(file)));
        expected.insert(file, sum);
        sizes.insert(file, size);
    }
    HashMap remote;
    if (!m_store.HashSums(m_database, &remote, &reason, false)) {
        // A database folder not there yet holds nothing.
        bool exists = false;
        bool isFolder = false;
        if (!m_store.Stat(m_database, &exists, &isFolder, &reason) || exists)
            return Fail(reason);
    }
    QStringList changed;
    for (const QString& file : std::as_const(files)) {
        if (remote.value(file) != expected.value(file))
            changed << file;
    }
    if (changed.isEmpty() || changed == QStringList{BackupManifest::kFileName})
        return true;
    *copied = true;

    qint64 bytes = 0;
    for (const QString& file : std::as_const(changed))
        bytes += sizes.value(file);
    ReportStart(saved.databaseFolder, m_database, bytes);
    for (const QString& file : std::as_const(changed)) {
        if (!Upload(folder.filePath(file), m_database + QLatin1Char('/') + file, sizes.value(file), &reason))
            return Fail(reason);
    }
    if (!m_store.HashSums(m_database, &remote, &reason, false))
        return Fail(reason);
    if (!Compare(expected, remote, m_database, false))
        return false;
    ReportDone(bytes);
    return true;
}

} // namespace

bool CopyOffsite(const BackupContext& context, RunTally* tally, int database, const CDecisionRule& rule,
                 const SavedBackup& saved)
{
    if (rule.m_strCopyTo.isEmpty())
        return true;
    // Whatever its outcome, the copy's share of the run's work is over when it returns.
    const auto over = qScopeGuard([tally, database] { tally->CopyProgress(database, 1.0); });
    // A stopped run copies nothing; the stop is its outcome.
    if (context.StopRequested())
        return false;
    // A time point that holds no table is not worth a copy; table archives are copied as
    // far as they differ from the remote's.
    const bool archives = saved.timePoint.isEmpty();
    if (!archives && saved.tablesSaved == 0)
        return true;

    const LanguageTable& language = context.language;
    OffsiteCopier copier(context, tally, database, rule);
    bool copied = false;
    bool verified = false;
    QString reason;
    reason = RemoteStore::TargetProblem(rule.m_strCopyTo, language);
    if (reason.isEmpty()) {
        verified = archives ? copier.CopyArchives(saved, &copied) : copier.CopyTimePoint(saved, &copied);
        reason = copier.Reason();
    }
    if (verified && copied) {
        QString error;
        if (!RecordOffsiteCopy(saved.databaseFolder, saved.stamp, rule.m_strCopyTo, &error)) {
            verified = false;
            reason = FormatText(Tr(language, "QMBackup_Offsite_Record_Text", QStringLiteral("不能记录%s：")),
                                OffsiteRecordFile(saved.databaseFolder)) +
                     error;
        }
    }
    if (verified)
        return true;
    QString kept = saved.timePoint.isEmpty() ? saved.databaseFolder : saved.timePoint;
    if (!saved.timePoint.isEmpty() && !QFileInfo(saved.timePoint).isDir())
        kept = TimePointArchiveOf(saved.timePoint).archive;
    const QString text =
        FormatText(Tr(language, "QMBackup_Offsite_Failed_Text", QStringLiteral("异地复制失败：%s")), reason) +
        FormatText(Tr(language, "QMBackup_Offsite_Kept_Text", QStringLiteral("；本地备份完好，保留在%s")),
                   kept);
    context.Report(text, ReportColor::Red, true);
    tally->Failed(text);
    return false;
}

} // namespace qmbackup
