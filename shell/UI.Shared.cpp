/*
 * Loads style books from compiled-in resources and switches the application between them. A book
 * parses its palette, joins the shared and its own style sheet, and carries child objects for
 * widgets that paint themselves. SetActiveStyle finds a book by name, lets ApplyStyleBook restyle
 * the application, then tells the setup window and the propagation handler. The active book and
 * the handler are state shared by these functions, and InitUIShared must run before the first book
 * is made.
 */
#include "UI.Shared.h"

#include "QOR.h"
#include "UI.Setup.h"
#include "widgets/Zel.FMX.Styles.OwnLooks.h"
#include "widgets/Zel.FMX.Styles.h"

#include <QApplication>
#include <QFile>
#include <QMetaEnum>

QList<QPointer<TStyleBook>> AVAILABLE_STYLES;

namespace {

// A static inside a function is constructed on first use, so callers do not depend on the order in
// which source files initialise their globals.
QPointer<TStyleBook> &ActiveBook()
{
    static QPointer<TStyleBook> book;
    return book;
}

TStylePropagation &Propagation()
{
    static TStylePropagation handler;
    return handler;
}

QString ReadResource(const QString &APath)
{
    QFile file(APath);
    if (!file.open(QIODevice::ReadOnly))
        RaiseQorError("Cannot read style resource %s", {APath});
    return QString::fromUtf8(file.readAll());
}

// The style resources that widgets painting themselves look up in the active book (the tab
// set's tab, button, background and panel styles), made from the style's palette so that what
// they paint reads as the rest of the style does.
void AddStyleResources(QObject &ABook, const QPalette &APalette)
{
    // The parent owns the object and tells equal names apart: there is a "text" below
    // "tabitemstyle" and another below "buttonstyle".
    const auto named = [](QObject *AObject, QObject *AParent, const char *AName) {
        AObject->setParent(AParent);
        AObject->setObjectName(QString::fromLatin1(AName));
        return AObject;
    };
    const auto rgba = [&](QPalette::ColorRole ARole) { return APalette.color(ARole).rgba(); };
    QObject *tabItem = named(new QObject, &ABook, "tabitemstyle");
    named(new TActiveStyleTextObject(rgba(QPalette::Text)), tabItem, "text");
    QObject *button = named(new QObject, &ABook, "buttonstyle");
    // Normal, hot, pressed and focused: a pressed button shows the highlight.
    named(new TButtonStyleTextObject({rgba(QPalette::ButtonText), rgba(QPalette::ButtonText),
              rgba(QPalette::HighlightedText), rgba(QPalette::ButtonText)}),
        button, "text");
    // One 2 x 2 face per state, side by side.
    QImage faces(8, 2, QImage::Format_ARGB32);
    faces.fill(APalette.color(QPalette::Button));
    QList<QRectF> links;
    // State 2, pressed, gets the rectangle from x = 4 with width 2, so the loop below recolours
    // exactly columns 4 and 5.
    for (int state = 0; state < 4; ++state)
        links.append(QRectF(2 * state, 0, 2, 2));
    for (int y = 0; y < 2; ++y)
        for (int x = 4; x < 6; ++x)
            faces.setPixel(x, y, rgba(QPalette::Highlight));
    named(new TButtonStyleObject(faces, links), button, "background");
    named(new TStyleRectangle(rgba(QPalette::Window)), &ABook, "backgroundstyle");
    named(new TStyleRectangle(rgba(QPalette::Base)), &ABook, "panelstyle");
}

} // namespace

QPalette ParsePaletteDefinition(const QString &AText)
{
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    QPalette palette;
    const QStringList lines = AText.split(QLatin1Char('\n'));
    // The index counts blank and comment lines too, so that index + 1 in the error is the line
    // number an editor shows.
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QString line = lines[index].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        bool known = false;
        // Greater than 0 refuses both a line without "=" (-1) and one with no role before it (0);
        // known then stays false and the line raises.
        const int role
            = equals > 0 ? roles.keyToValue(line.left(equals).trimmed().toLatin1(), &known) : -1;
        const QColor colour
            = equals > 0 ? QColor::fromString(line.mid(equals + 1).trimmed()) : QColor();
        if (!known || !colour.isValid())
            RaiseQorError("Invalid palette line %d: %s", {int(index + 1), line});
        palette.setColor(QPalette::ColorRole(role), colour);
    }
    return palette;
}

TStyleBook::TStyleBook(const QString &AObjectName, const QString &AStyleName,
    const QString &AResourceBase, QObject *AParent)
    : QObject(AParent)
    , FStyleName(AStyleName)
{
    setObjectName(AObjectName);
    const QString base = QStringLiteral(":/styles/") + AResourceBase;
    FPalette = ParsePaletteDefinition(ReadResource(base + QStringLiteral(".palette")));
    // The shared rules come first, so that a book's own rule wins over a base rule of equal
    // specificity.
    FStyleSheet = ReadResource(QStringLiteral(":/styles/base.qss")) + QLatin1Char('\n')
        + ReadResource(base + QStringLiteral(".qss"));
    AddStyleResources(*this, FPalette);
}

void SetAvailableStyles(const QList<TStyleBook *> &AStyles)
{
    AVAILABLE_STYLES.clear();
    for (TStyleBook *book : AStyles)
        AVAILABLE_STYLES.append(book);
    if (SetupForm)
        SetupForm->FillStyles(AStyles, ActiveBook());
}

bool SetActiveStyle(const QString &AStyleName)
{
    if (AVAILABLE_STYLES.isEmpty())
        throw EQorAssertion("Available styles are not set yet.", __FILE__, __LINE__);
    for (const QPointer<TStyleBook> &book : AVAILABLE_STYLES) {
        // Books are held weakly, so an entry whose book has been destroyed is null and is passed
        // over.
        if (!book || book->StyleName() != AStyleName)
            continue;
        // This returns early when the book is already active, but the setup window and the
        // propagation handler below are still told.
        ApplyStyleBook(book);
        if (SetupForm)
            SetupForm->SetStyleBook(book);
        if (Propagation())
            Propagation()(book);
        return true;
    }
    return false;
}

TStyleBook *ActiveStyleBook()
{
    return ActiveBook().data();
}

void ApplyStyleBook(TStyleBook *ABook)
{
    if (!ABook || ABook == ActiveBook())
        return;
    // Both records of the active book change before the palette and style sheet, so a widget that
    // repaints in response already finds the new book's resources.
    ActiveBook() = ABook;
    SetActiveStyleBook(ABook);
    QApplication::setPalette(ABook->Palette());
    qApp->setStyleSheet(ABook->StyleSheet());
    // The server's fonts and colours (and the controls' own) on top of the new style; every
    // other widget, the station's own windows among them, keeps what the new style gave it.
    ReapplyOwnLooks();
}

void SetStylePropagation(TStylePropagation AHandler)
{
    Propagation() = std::move(AHandler);
}

void InitUIShared()
{
    // The book constructor reads from ":/styles/", so this has to come before any book is made.
    Q_INIT_RESOURCE(Styles);
}

void DoneUIShared()
{
    AVAILABLE_STYLES.clear();
    ActiveBook() = nullptr;
    SetActiveStyleBook(nullptr);
    Propagation() = nullptr;
}
