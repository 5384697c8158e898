/*
 * Keeps the version globals in step with their texts and offers small helpers for cutting strings
 * and switching widgets. At start, InitDaxSysUtils loads the built-in version through
 * SetVersionInformation, which rebuilds both texts. The string helpers report failure by return
 * value and still fill their outputs.
 */
#include "DAX.SysUtils.h"

#include "rtl/SysUtils.h"

#include <QWidget>

TVersion FILE_VERSION;
TVersion PRODUCT_VERSION;
QString APP_VERSION_STR;
QString APP_BUILD_STR;

void SetVersionInformation(const TVersion &AFileVersion, const TVersion &AProductVersion)
{
    FILE_VERSION = AFileVersion;
    PRODUCT_VERSION = AProductVersion;
    if (FILE_VERSION.Major != 0) {
        APP_VERSION_STR
            = Format("%d.%d.%d", FILE_VERSION.Major, FILE_VERSION.Minor, FILE_VERSION.Release);
        APP_BUILD_STR = Format("%d", FILE_VERSION.Build);
    } else {
        APP_VERSION_STR.clear();
        APP_BUILD_STR.clear();
    }
}

void LoadVersionInformation()
{
    // The added 0 keeps each field a valid expression, equal to 0, when its macro is defined as
    // empty.
    const TVersion built {
        QOR_VERSION_MAJOR + 0, QOR_VERSION_MINOR + 0, QOR_VERSION_PATCH + 0, QOR_VERSION_TWEAK + 0};
    SetVersionInformation(built, built);
}

void InitDaxSysUtils()
{
    LoadVersionInformation();
}

int TextIndex(const QString &AText, const QStringList &AList)
{
    for (qsizetype i = 0; i < AList.size(); ++i)
        if (SameText(AText, AList[i]))
            return static_cast<int>(i);
    return -1;
}

QStringList Explode(const QString &AText, const QString &ASeparator, DAX::TListMode AMode)
{
    if (AText.isEmpty())
        return {};
    // Splitting at an empty separator would cut between characters, so the text stays one part.
    QStringList parts
        = ASeparator.isEmpty() ? QStringList {AText} : AText.split(ASeparator, Qt::KeepEmptyParts);
    if (AMode == DAX::List_AsIs)
        return parts;
    // With ";", the text " a ;; b" gives "a", "", "b" for List_Params and "a", "b" for
    // List_Values.
    QStringList result;
    for (const QString &part : parts) {
        const QString trimmed = Trim(part);
        if (AMode == DAX::List_Params || !trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

QStringList Explode(const QString &AText, DAX::TListMode AMode)
{
    return Explode(AText, DefaultListSeparator, AMode);
}

bool SplitHead(const QString &S, const QString &ASeparator, QString &AHead, QString &ATail)
{
    const qsizetype at = ASeparator.isEmpty() ? -1 : S.indexOf(ASeparator);
    if (at < 0) {
        AHead.clear();
        ATail = S;
        return false;
    }
    // S is read again after AHead is written, so AHead must not be the same variable as S.
    AHead = S.left(at);
    ATail = S.mid(at + ASeparator.size());
    return true;
}

bool SplitTail(const QString &S, const QString &ASeparator, QString &AHead, QString &ATail)
{
    if (SplitHead(S, ASeparator, AHead, ATail))
        return true;
    AHead = S;
    ATail.clear();
    return false;
}

bool RemoveHead(const QString &S, const QString &AHead, QString &ATail)
{
    if (S.startsWith(AHead)) {
        ATail = S.mid(AHead.size());
        return true;
    }
    ATail = S;
    return false;
}

bool RemoveTail(const QString &S, const QString &ATail, QString &AHead)
{
    if (S.endsWith(ATail)) {
        AHead = S.left(S.size() - ATail.size());
        return true;
    }
    AHead = S;
    return false;
}

void UseCtrl(QWidget *ACtrl, bool DoUse)
{
    if (!ACtrl)
        return;
    if (DoUse) {
        ACtrl->setVisible(true);
        ACtrl->setEnabled(true);
    } else {
        ACtrl->setEnabled(false);
        ACtrl->setVisible(false);
    }
}
