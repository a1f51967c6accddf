#pragma once

class LanguageTable;
class QFont;
class QString;

namespace qmbackup {

class CQMBackupApp;

// Interactive mode of QMBackup: the application object (its language already loaded)
// gets its window. Creates the QApplication; refuses a second interactive instance;
// otherwise reads the settings, starts the worker, runs the main window modally and,
// once it has closed, ends the worker and waits for it. Returns the exit status.
int RunInteractiveMode(int& argc, char** argv, CQMBackupApp& app);

// The answer to a second interactive start: the message "程序已经在运行中！", then the
// running instance is asked to show its window.
void RefuseSecondInstance(const LanguageTable& table);

// The width a window manager's title bar needs to show `title` whole, for a window whose
// font is `font`: the text in bold, with the window icon, up to three caption buttons and
// the gaps between them beside it, each about as wide as the bar is high.
int TitleBarWidth(const QString& title, const QFont& font);

} // namespace qmbackup
