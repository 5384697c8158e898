// Strips data-source prefixes from the member keys of raw server messages.
#pragma once

#include <QString>

#include <atomic>

// On at start; the profile sets it, and the client patches raw messages while it is on.
extern std::atomic<bool> USE_DATASOURCE_PATCH;

// AData with every member key of the form "__<source>_<name>" turned into "<name>": after the
// two underscores everything up to and including the next underscore of the same key is
// removed. Texts that are not member keys (values, and keys without a further underscore)
// pass unchanged.
QString PatchDatasources(const QString &AData);
