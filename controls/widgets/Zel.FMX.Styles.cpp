/*
 * Finds the style book for a widget, walks named objects inside it and reads colours from bitmaps.
 * The GetStyleEx overloads all end in GetStyle and turn its null into false, with AStyle set to
 * null.
 */
#include "Zel.FMX.Styles.h"

#include <QPointer>
#include <QVariant>

#include <cmath>

namespace {
QPointer<QObject> &ActiveStyleBook()
{
    // The QPointer becomes null when the book is destroyed, so lookups then find no active book
    // instead of a dangling one.
    static QPointer<QObject> active;
    return active;
}
} // namespace

void SetActiveStyleBook(QObject *AStyleBook)
{
    ActiveStyleBook() = AStyleBook;
}

QObject *GetStyleBook(const QWidget *AControl)
{
    for (const QWidget *widget = AControl; widget; widget = widget->parentWidget()) {
        const QVariant own = widget->property("styleBook");
        // A missing property or one holding null yields null here, and the search goes on with the
        // parent.
        if (QObject *book = own.value<QObject *>())
            return book;
    }
    return ActiveStyleBook().data();
}

bool GetStyleBookEx(const QWidget *AControl, QObject *&AStyleBook)
{
    AStyleBook = GetStyleBook(AControl);
    return AStyleBook != nullptr;
}

QObject *GetStyle(QObject *AStyleBook, const QStringList &APath)
{
    QObject *current = AStyleBook;
    for (const QString &name : APath) {
        if (!current)
            return nullptr;
        // findChild searches recursively, so a name may lie deeper than a direct child.
        current = current->findChild<QObject *>(name);
    }
    return current;
}

bool GetStyleEx(QObject *AStyleBook, const QString &AStyleName, QObject *&AStyle)
{
    return GetStyleEx(AStyleBook, QStringList {AStyleName}, AStyle);
}

bool GetStyleEx(
    QObject *AStyleBook, const QString &AStyleName, const QString &ASubStyleName, QObject *&AStyle)
{
    return GetStyleEx(AStyleBook, QStringList {AStyleName, ASubStyleName}, AStyle);
}

bool GetStyleEx(QObject *AStyleBook, const QStringList &APath, QObject *&AStyle)
{
    AStyle = GetStyle(AStyleBook, APath);
    return AStyle != nullptr;
}

bool ProbeColor(const QImage &ABitmap, const QRectF &ARegion, TProbePoint, TAlphaColor &AColor)
{
    if (ABitmap.isNull())
        return false;
    const QPointF centre = ARegion.center();
    // Halves round away from zero: a region from 0 to 5 has its centre at 2.5 and reads pixel 3.
    const QPoint point(int(std::lround(centre.x())), int(std::lround(centre.y())));
    if (!ABitmap.valid(point))
        return false;
    // pixel() returns ARGB whatever the image's format.
    AColor = ABitmap.pixel(point);
    return true;
}

bool ProbeColor(
    const QImage &ABitmap, const QList<QRectF> &ALinks, TProbePoint APoint, TAlphaColor &AColor)
{
    if (ALinks.isEmpty())
        return false;
    return ProbeColor(ABitmap, ALinks.first(), APoint, AColor);
}
