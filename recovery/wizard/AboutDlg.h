#pragma once

#include <QDialog>

namespace qmrecovery {

// The about box of the recovery program.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

} // namespace qmrecovery
