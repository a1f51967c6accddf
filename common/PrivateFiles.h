#pragma once

// The programs write the company's data (backups, manifests, work files, extracted
// tables, logs): other local users get no access to anything they create. Files get
// 0640 at most and folders 0750; call first in main. Places that create with a mode of
// their own name it as well.
void KeepNewFilesPrivate();

constexpr unsigned kPrivateFileMode = 0640;
constexpr unsigned kPrivateFolderMode = 0750;
