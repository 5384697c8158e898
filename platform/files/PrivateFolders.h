// Folders the station creates for itself are private to the user (mode 0700): they hold the
// profile, the cache of server files, the logs and exported documents. Folders that already
// exist keep their mode.
#pragma once

#include <QString>

// Creates APath with every missing parent, each new one with mode 0700. True when APath is a
// folder afterwards.
bool ForcePrivateDirectories(const QString &APath);

// Restricts an existing file to its owner (mode 0600). False when that fails.
bool MakeFilePrivate(const QString &AFileName);
