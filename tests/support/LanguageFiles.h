#pragma once

#include <QString>

// The project's language files in a program folder, and the choice among them.
namespace LanguageFiles {

// Copies Language/Multi_ch.ini and Multi_eng.ini of the source tree into `programFolder`
// and chooses `language` in its setting.ini. False when a file could not be written.
bool Use(const QString& programFolder, const QString& language);
// Removes both again: the programs fall back to their built-in Chinese.
void Drop(const QString& programFolder);
// The Chinese (CJK) characters of `text`, in order; empty when there is none.
QString ChineseIn(const QString& text);

} // namespace LanguageFiles
