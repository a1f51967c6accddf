#pragma once

#include "LanguageTable.h"

#include <QDialog>

namespace qmrecovery {

// The about box of the recovery program.
class CAboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(const LanguageTable& language, QWidget* parent = nullptr);
};

} // namespace qmrecovery
