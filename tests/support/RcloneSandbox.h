#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A folder of its own for tests of rclone: an rclone configuration naming a local remote
// "loc" (more sections may be added), handed to rclone through RCLONE_CONFIG, and, when
// asked, a fake rclone first on PATH that wraps the real one. The environment is put back
// when it goes.
class RcloneSandbox
{
public:
    RcloneSandbox();
    ~RcloneSandbox();

    bool IsValid() const { return m_dir.isValid() && !m_realRclone.isEmpty(); }
    QString Path(const QString& name) const { return m_dir.filePath(name); }
    QString ConfigFile() const { return Path(QStringLiteral("rclone.conf")); }
    // The remote root of a local folder inside the sandbox ("loc:/tmp/…/name").
    QString Remote(const QString& name) const { return QStringLiteral("loc:") + Path(name); }
    // Appends sections to the configuration (an SFTP remote, say).
    void AddConfig(const QByteArray& sections) const;

    // An rclone first on PATH: `body` is shell text, the real rclone in $REAL. Returns the
    // PATH that holds it (the process's own is set too).
    QString FakeRclone(const QString& body);
    // The PATH without the fake.
    QString OriginalPath() const { return QString::fromLocal8Bit(m_path); }

private:
    QTemporaryDir m_dir;
    QString m_realRclone;
    QByteArray m_path;
    QByteArray m_config;
    bool m_hadConfig = false;
};
