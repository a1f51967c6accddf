#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// An OpenSSH server of one test alone on 127.0.0.1, on a free port, with its own host key
// and one authorized client key, all in a temporary folder; and an rclone configuration
// naming it as the remote "sftp" (host key checked against a known_hosts file of its own)
// and rclone's local backend as the remote "local". Tests point RCLONE_CONFIG at
// ConfigFile(). The server is stopped, by its own process id, when this goes.
class SftpServer
{
public:
    SftpServer() = default;
    ~SftpServer();
    SftpServer(const SftpServer&) = delete;
    SftpServer& operator=(const SftpServer&) = delete;

    // False with a reason when the server could not be started or does not answer.
    bool Start(QString* why);
    // Stops the server; the remote is unreachable until it is started again (on a new
    // port, with the same keys and storage).
    void Stop();
    bool Running() const { return m_sshd.state() != QProcess::NotRunning; }

    int Port() const { return m_nPort; }
    QString ConfigFile() const;
    // The folder on this machine where the remotes' test storage lives.
    QString StorageFolder() const;
    // An rclone location of `relative` under the storage folder through the SFTP server
    // ("sftp:/…") or through the local backend ("local:/…").
    QString SftpLocation(const QString& relative = QString()) const;
    QString LocalLocation(const QString& relative = QString()) const;
    // The configuration's sections, for a test that keeps an rclone configuration of its
    // own (RcloneSandbox::AddConfig); valid once started.
    QByteArray RcloneSections() const;
    // RCLONE_CONFIG set to ConfigFile(), for the environment of a program under test.
    void Configure(QProcessEnvironment* env) const;

private:
    bool MakeKeys(QString* why) const;
    bool WriteFiles(QString* why) const;
    // Waits until the server greets a connection with its SSH banner.
    bool WaitForGreeting(QString* why);
    static QString ReadKey(const QString& path);
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QProcess m_sshd;
    int m_nPort = 0;
};
