#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away OA installation: <root>/bin/ is the program folder (the runtime is told
// its program file is <root>/bin/<programName>), <root>/logs/ exists when asked.
class FakeInstallation
{
public:
    explicit FakeInstallation(const QString& programName, bool withLogsFolder = true);
    ~FakeInstallation();

    bool IsValid() const { return m_dir.isValid(); }
    QString Root() const;          // ends with "/"
    QString ProgramFolder() const; // <root>/bin/
    // Writes Service.ini in the program folder with the given connection.
    void WriteServiceIni(const QString& host, int port, const QString& user, const QString& password,
                         const QString& database) const;

private:
    QTemporaryDir m_dir;
};

QString ReadWholeFile(const QString& path);
void WriteWholeFile(const QString& path, const QByteArray& bytes);
