#pragma once

#include "skin/CustDialog.h"

#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace qmbackup {

class CQMBackupApp;
class CSkinBtn;

// The settings dialog: connection, database, destination folder, archive choice, the
// off-site copy's remote and the retention rule, saved into the application's settings and Service.ini. The
// database list is read from the server of the stored settings when the dialog opens.
class CDgSetting : public CCustDialog
{
    Q_OBJECT
public:
    CDgSetting(CQMBackupApp& app, QWidget* parent = nullptr);

    // The settings as the dialog holds them (copied in at opening, taken from the
    // controls by a save or a browse).
    QString m_strHost;
    QString m_strUser;
    QString m_strPassword;
    int m_nPort = 0;
    QString m_strDBName;
    QString m_strSavePath;
    int m_nZip = 0;
    QString m_strCopyTo;
    int m_nKeep = 0;
    int m_nKeepDays = 0;
    int m_nKeepWeeks = 0;
    int m_nKeepMonths = 0;
    QStringList m_arrDatabases;

    QLineEdit* HostEdit() const { return m_editHost; }
    QLineEdit* UserEdit() const { return m_editUser; }
    QLineEdit* PortEdit() const { return m_editPort; }
    QLineEdit* PasswordEdit() const { return m_editPassword; }
    QComboBox* DatabaseBox() const { return m_comboDatabase; }
    QCheckBox* ZipCheck() const { return m_checkZip; }
    QLineEdit* SavePathEdit() const { return m_editSavePath; }
    QLineEdit* CopyToEdit() const { return m_editCopyTo; }
    // The retention counts: newest, days, weeks, months.
    QLineEdit* KeepEdit(int index) const { return m_editKeep[index]; }
    CSkinBtn* SaveButton() const { return m_btnSave; }
    CSkinBtn* BackButton() const { return m_btnBack; }
    CSkinBtn* BrowseButton() const { return m_btnBrowse; }

    // The databases of a server, in server order, without information_schema.
    static QStringList ListDatabases(const QString& host, const QString& user, const QString& password,
                                     int port);

private:
    QLabel* AddLabel(const QRect& place, const QString& text);
    QLineEdit* AddEdit(const QRect& place);
    // The row of the four retention counts, each after its label, from `left` on.
    void AddRetentionRow(int left, int top);
    void LoadDatabaseList();
    void TransferToControls();
    // Takes the control values into the members; false after the port message.
    bool TransferFromControls();
    void OnBrowse();
    void OnSave();
    void EnableSave() const;

    CQMBackupApp& m_app;
    QLineEdit* m_editHost;
    QLineEdit* m_editUser;
    QLineEdit* m_editPort;
    QLineEdit* m_editPassword;
    QComboBox* m_comboDatabase;
    QCheckBox* m_checkZip;
    QLineEdit* m_editSavePath;
    QLineEdit* m_editCopyTo;
    QLineEdit* m_editKeep[4];
    CSkinBtn* m_btnSave;
    CSkinBtn* m_btnBack;
    CSkinBtn* m_btnBrowse;
};

} // namespace qmbackup
