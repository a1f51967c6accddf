#pragma once

#include "ProgramKind.h"

#include <QString>

// The installation settings of Service.ini (connection and interactive backup
// choices). One record type serves both programs; the backup program uses m_nZip,
// the recovery program m_strCharset. Reads follow the rules of the program that reads.
class CQMSetup
{
public:
    CQMSetup();

    void ReadConnection(ProgramKind program);
    void ReadAll(ProgramKind program);
    void Save() const;

    static QString SettingsFile();
    // The folder the interactive backup saves to (SAVE_FILEPATH, ~/QMOA/ by default).
    static QString ReadSavePath(ProgramKind program);
    // Built-in default of the password key, a build setting (QM_DEFAULT_PASSWORD).
    static QString DefaultPassword();

    QString m_strHost;
    QString m_strUser;
    QString m_strPassword;
    QString m_strDBName;
    int m_nPort;
    int m_nLogLevel;
    QString m_strSavePath;
    int m_nZip;
    // Where the window's runs copy each time point (an rclone remote, "name:path"); empty: no copy.
    QString m_strCopyTo;
    // The window's retention rule: newest complete time points kept, and the newest one of
    // each of the last days, weeks and months; all 0: nothing is pruned.
    int m_nKeep;
    int m_nKeepDays;
    int m_nKeepWeeks;
    int m_nKeepMonths;
    QString m_strCharset;
    // Why Service.ini could not be read at the last read of the connection keys (their
    // defaults stand then): 0, an errno value, or IniFile::kNotRegularFile.
    int m_nSettingsError;

private:
    void ReadConnectionKeys(const QString& section, ProgramKind program);
};
