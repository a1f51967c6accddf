#pragma once

#include <QString>

class LanguageTable;
class QWidget;

namespace qmrecovery {

// The folder picker of the folder page: the chosen folder ending with "/", or empty
// when the user cancelled.
QString BrowseForFolder(QWidget* parent, const LanguageTable& language, const QString& startFolder);

} // namespace qmrecovery
