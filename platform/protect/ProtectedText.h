// Texts stored in a protected form: encrypted with libsodium's secretbox under a random key of
// the current user, kept in a key file readable by that user only (mode 0600). A protected
// text starts with PROTECTED_TEXT_MARKER; a stored text without it is a plain value written by
// an earlier version and is used as it is.
#pragma once

#include <QString>

inline constexpr QLatin1String PROTECTED_TEXT_MARKER("{sbx1}");

bool IsProtectedText(const QString &AStored);

// The protected form of APlain under the key in AKeyFile (created on first use). An empty text
// stays empty. Raises Exception when the key file cannot be made or read.
QString ProtectText(const QString &APlain, const QString &AKeyFile);

// APlain := the text that AStored protects, or AStored itself when it carries no marker.
// Returns False (APlain empty) when a protected text cannot be opened: no key file, another
// key, or a damaged value.
bool UnprotectText(const QString &AStored, const QString &AKeyFile, QString &APlain);
