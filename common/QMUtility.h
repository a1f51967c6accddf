#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>

// Common utility class: an instance carries one log state (daily GBK log files with
// rollover); the static operations are the path helpers and time texts both programs
// use. Folder paths handed around end with "/".
class CQMUtility
{
public:
    CQMUtility();

    // The level every line of both programs is written at, and the threshold a log starts
    // with: a line is written only when its level is at most the threshold.
    static constexpr int kLogLevel = 4;

    bool WriteLog(const QString& message, int level = kLogLevel);
    void SetLevel(int level) { m_nLevel = level; }
    void SetLogFile(const QString& file) { m_strLogFile = file; }
    QString GetLogFile() const { return m_strLogFile; }
    void SetMaxSize(quint64 bytes) { m_nMaxSize = bytes; }
    QString LastError() const { return m_strLastError; }

    // The file the next line goes to when no fixed file is set.
    QString DailyLogFile() const;

    bool FindFile(const QString& path);

    static QString GetProgramFolder();
    static void GetProgramFolderAndName(QString* folder, QString* name);
    // Tests and embedders can place the program elsewhere than the running executable.
    static void OverrideProgramFile(const QString& path);

    // Makes the program folder the working folder. The OA's relative paths (the default
    // attachment folder "../attach") are meant from there, where the OA's scheduler starts
    // the programs; cron and desktop launchers start them elsewhere.
    static bool EnterProgramFolder();

    // Creates the folder, one level only; 0 when it is a folder afterwards, otherwise the
    // errno of the failing call (ENOTDIR when something else stands there).
    static int CreateFolder(const QString& path);
    static QString GetParentFolder(const QString& path);
    static QString MakeSearchPattern(const QString& folder);
    static void DeleteFolderTree(const QString& folder);
    static QString WithTrailingSeparator(const QString& folder);

    static QString NowText();
    static QString NowStamp();
    // strftime notation; empty when the result would not fit in 128 characters.
    static QString FormatTime(const char* format, const QDateTime& when);

private:
    QString LogFolder() const;

    QString m_strLastError;
    quint64 m_nMaxSize = 1048576;
    QMutex m_lock;
    int m_nLevel = kLogLevel;
    QString m_strNameSuffix;
    QString m_strLogFile;
};
