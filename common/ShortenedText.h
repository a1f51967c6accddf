#pragma once

#include <QString>

// A child's output shortened for showing: its first `head` and last `tail` characters
// with `marker` standing for what lay between. A text no longer than head + tail comes
// back whole; a cut never splits a character made of two UTF-16 units.
QString ShortenedText(const QString& text, qsizetype head, qsizetype tail, const QString& marker);
