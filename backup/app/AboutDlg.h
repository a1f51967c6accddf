#pragma once

#include "LanguageTable.h"
#include "skin/CustDialog.h"

namespace qmbackup {

// The about box: program icon, version and rights line, and an OK button.
class CAboutDlg : public CCustDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(const LanguageTable& table, QWidget* parent = nullptr);
};

} // namespace qmbackup
