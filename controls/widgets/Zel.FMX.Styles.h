// Lookups of style resources and the colour probe that reads a colour out of a style bitmap.
// A style book is a tree of named objects; a widget finds its own through the "styleBook"
// property of itself or an ancestor, else the process-wide active one.
#pragma once

#include "Zel.Types.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QWidget>

enum class TProbePoint : int32_t { Center = 0 };

// The kinds of style resource that widgets read colours from; a style book holds them as named
// children (setObjectName), found with the lookups below.
// A filled rectangle.
class TStyleRectangle : public QObject
{
public:
    explicit TStyleRectangle(TAlphaColor AFillColor, QObject *AParent = nullptr)
        : QObject(AParent)
        , FillColor(AFillColor)
    { }
    TAlphaColor FillColor;
};

// The text of an item that can be active: one colour.
class TActiveStyleTextObject : public QObject
{
public:
    explicit TActiveStyleTextObject(TAlphaColor AColor, QObject *AParent = nullptr)
        : QObject(AParent)
        , Color(AColor)
    { }
    TAlphaColor Color;
};

// The states of a button's style parts, in their order.
enum TButtonStyleState : int32_t { bssNormal = 0, bssHot = 1, bssPressed = 2, bssFocused = 3 };

// A button's text: one colour per state.
class TButtonStyleTextObject : public QObject
{
public:
    explicit TButtonStyleTextObject(QList<TAlphaColor> AColors, QObject *AParent = nullptr)
        : QObject(AParent)
        , Colors(std::move(AColors))
    { }
    QList<TAlphaColor> Colors;
};

// A button's face: a source bitmap and, per state, the region of it that the state shows.
class TButtonStyleObject : public QObject
{
public:
    TButtonStyleObject(QImage ASource, QList<QRectF> ALinks, QObject *AParent = nullptr)
        : QObject(AParent)
        , Source(std::move(ASource))
        , Links(std::move(ALinks))
    { }
    QImage Source;
    QList<QRectF> Links;
};

// The style book used when no widget names its own (not owned).
void SetActiveStyleBook(QObject *AStyleBook);

QObject *GetStyleBook(const QWidget *AControl);
bool GetStyleBookEx(const QWidget *AControl, QObject *&AStyleBook);
// Each name of APath in turn is looked up below the object found so far; the first one not
// found gives null; an empty path gives AStyleBook.
QObject *GetStyle(QObject *AStyleBook, const QStringList &APath);
bool GetStyleEx(QObject *AStyleBook, const QString &AStyleName, QObject *&AStyle);
bool GetStyleEx(
    QObject *AStyleBook, const QString &AStyleName, const QString &ASubStyleName, QObject *&AStyle);
bool GetStyleEx(QObject *AStyleBook, const QStringList &APath, QObject *&AStyle);

// The pixel at the centre of ARegion (left, top, right, bottom in the bitmap's pixels);
// false, AColor unchanged, when the bitmap cannot be read or the point lies outside it.
bool ProbeColor(
    const QImage &ABitmap, const QRectF &ARegion, TProbePoint APoint, TAlphaColor &AColor);
// The same for the first of a style object's bitmap links (their source rectangles); false
// when there is none.
bool ProbeColor(
    const QImage &ABitmap, const QList<QRectF> &ALinks, TProbePoint APoint, TAlphaColor &AColor);
