#pragma once

#include "TestServer.h"

#include <QStringList>

// A TCP port on 127.0.0.1 that nothing listens on.
int UnusedPort();

// Every file below the folder, relative to it, sorted.
QStringList FilesBelow(const QString& folder);

// Unpacks every entry of a zip archive into the folder (ending with "/"), names as UTF-8.
bool ExtractArchive(const QString& archive, const QString& folder);
