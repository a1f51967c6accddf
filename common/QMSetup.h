#pragma once

#include <QString>

// The installation settings of Service.ini (connection and interactive backup
// choices). One record type serves both programs; the backup program uses m_nZip,
// the recovery program m_strCharset.
class CQMSetup
{
public:
    CQMSetup();

    void ReadConnection();
    void ReadAll();
    void Save() const;

    static QString SettingsFile();
    // The folder the interactive backup saves to (SAVE_FILEPATH, ~/QMOA/ by default).
    static QString ReadSavePath();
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
    // The rclone remote the window's backups are copied to (COPY_TO); none when empty.
    QString m_strCopyTo;
    QString m_strCharset;
    // Why Service.ini could not be read at the last read of the connection keys (their
    // defaults stand then): 0, an errno value, or IniFile::kNotRegularFile.
    int m_nSettingsError;

private:
    void ReadConnectionKeys(const QString& section);
};
