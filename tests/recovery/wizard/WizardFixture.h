#pragma once

#include "TestFolders.h"
#include "TestServer.h"

#include <QString>
#include <QStringList>

// An OA installation for the wizard: Service.ini pointing at the test server, an OA
// database whose attachment folder is <root>attach/ (so the proposed backup folder is
// <root>bak/), and a backup of the generated fixture database made with mysqldump in
// time-point folders <root>bak/<database>/<stamp>/<table>.sql.
class WizardFixture
{
public:
    static inline const QString kOaDatabase = QStringLiteral("qm_wizard_oa");
    static inline const QString kFixture = QStringLiteral("qm_wizard_fx");

    explicit WizardFixture(const TestServer& server);

    // False with a reason when any step failed.
    bool Create(const QStringList& stamps, QString* why);
    // Writes a table file of a database folder (made when missing).
    void AddFile(const QString& database, const QString& relativePath, const QByteArray& content) const;
    // Three time points of a database, one per state a listing tells apart: 20240301000000
    // a stopped run with a table damaged on disk since, one never reached and one failed;
    // 20240302000000 complete; 20240303000000 without a manifest. False when one could
    // not be written.
    bool AddTimePointStates(const QString& database) const;
    void WriteServiceIni(const QString& password) const;
    // Backs the fixture database up with the backup program itself, as the OA's scheduler
    // starts it: task 1 of OFFICE_TASK orders one time-point archive. `program` is the
    // built QMBackup, copied beside Service.ini first.
    bool BackupWithQMBackup(const QString& program, QString* why);
    // The same with the task's own orders (the <backup> text of OFFICE_TASK.EXT_DATA).
    bool BackupWithQMBackup(const QString& program, const QString& orders, QString* why);

    FakeInstallation& Installation() { return m_install; }
    QString BackupFolder() const { return m_install.Root() + QStringLiteral("bak/"); }

private:
    bool Dump(const QString& table, const QString& file, QString* why) const;

    const TestServer& m_server;
    FakeInstallation m_install;
};
