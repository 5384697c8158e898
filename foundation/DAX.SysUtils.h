// The program's version information, and list and prefix handling of texts.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;

struct TVersion
{
    int32_t Major = 0;
    int32_t Minor = 0;
    int32_t Release = 0;
    int32_t Build = 0;
};

// Filled by LoadVersionInformation at unit start; the texts stay empty while the major file
// version is 0.
extern TVersion FILE_VERSION;
extern TVersion PRODUCT_VERSION;
extern QString APP_VERSION_STR; // "Major.Minor.Release"
extern QString APP_BUILD_STR; // "Build"

// Sets the version records and derives the texts from AFileVersion.
void SetVersionInformation(const TVersion &AFileVersion, const TVersion &AProductVersion);
// Takes both versions from the version the program was built with.
void LoadVersionInformation();

// Unit start: LoadVersionInformation.
void InitDaxSysUtils();

namespace DAX {
// How Explode treats the parts: as they are, trimmed, or trimmed with empty parts dropped.
enum TListMode : int32_t { List_AsIs = 0, List_Params = 1, List_Values = 2 };
} // namespace DAX

inline constexpr QLatin1String DefaultListSeparator(";");

// Index of the first entry equal to AText without regard to case (a-z only), -1 when none.
int TextIndex(const QString &AText, const QStringList &AList);

// AText cut at every ASeparator (case-sensitive), empty parts included; an empty text gives
// no parts. List_Params trims every part of blanks and control characters, List_Values also
// drops the empty parts.
QStringList Explode(const QString &AText, const QString &ASeparator, DAX::TListMode AMode);
QStringList Explode(const QString &AText, DAX::TListMode AMode);

// True when ASeparator occurs in S: AHead and ATail are the texts before and after its first
// occurrence. Otherwise SplitHead gives an empty head and S as tail, SplitTail S as head and
// an empty tail.
bool SplitHead(const QString &S, const QString &ASeparator, QString &AHead, QString &ATail);
bool SplitTail(const QString &S, const QString &ASeparator, QString &AHead, QString &ATail);

// True when S begins (ends) with AHead (ATail), case-sensitive; the rest is S without it,
// otherwise S.
bool RemoveHead(const QString &S, const QString &AHead, QString &ATail);
bool RemoveTail(const QString &S, const QString &ATail, QString &AHead);

// Shows and enables ACtrl (visible first), or disables and hides it (disabled first).
void UseCtrl(QWidget *ACtrl, bool DoUse);
