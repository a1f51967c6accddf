#pragma once

#include <QString>

// One line on standard output, UTF-8, flushed at once.
void Print(const QString& text);

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:"), or -1.
qint64 StatusKb(const char* field);
