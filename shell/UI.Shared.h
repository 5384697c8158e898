// The station's seven style books and the switch of the active one. A style book is a palette
// and a style sheet compiled in from resources/styles; the active one is applied to the whole
// application, so the main window, the setup window and every control of the running
// application change at once.
#pragma once

#include <QList>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>

class TStyleBook : public QObject
{
    Q_OBJECT

public:
    // AResourceBase names the palette and style sheet below ":/styles/" (without extension).
    // Raises EQorError when either resource is missing or the palette is malformed.
    TStyleBook(const QString &AObjectName, const QString &AStyleName, const QString &AResourceBase,
        QObject *AParent = nullptr);

    const QString &StyleName() const { return FStyleName; }
    const QPalette &Palette() const { return FPalette; }
    const QString &StyleSheet() const { return FStyleSheet; }

private:
    QString FStyleName;
    QPalette FPalette;
    QString FStyleSheet;
};

// One style book's names, in the order of the setup window's list.
struct TStyleDefinition
{
    const char *ObjectName;
    const char *StyleName;
    const char *ResourceBase;
};

inline constexpr std::array<TStyleDefinition, 7> STYLE_DEFINITIONS = {{
    {"StyleBook_Dark", "Dark", "dark"},
    {"StyleBook_Light", "Light", "light"},
    {"StyleBook_Blue", "Blue", "blue"},
    {"StyleBook_CopperDark", "Copper Dark", "copper-dark"},
    {"StyleBook_Auric", "Auric", "auric"},
    {"StyleBook_SapphireKamri", "Sapphire Kamri", "sapphire-kamri"},
    {"StyleBook_Obsidian", "Obsidian", "obsidian"},
}};

// The design style of the main window: active until a known profile style replaces it.
inline constexpr const char *DESIGN_STYLE_NAME = "Auric";

// Reads a palette definition: one "Role=#rrggbb" per line, "#" comments and blank lines
// ignored. Raises EQorError naming the line for an unknown role or a bad colour.
QPalette ParsePaletteDefinition(const QString &AText);

// The books the user can choose from, in list order (not owned: the main window owns them).
extern QList<QPointer<TStyleBook>> AVAILABLE_STYLES;

// Stores the books in the given order and refills the setup window's list, selecting the
// book in use now (none when it is not among them).
void SetAvailableStyles(const QList<TStyleBook *> &AStyles);

// Activates the first book whose name equals AStyleName exactly: the application takes its
// palette and style sheet (so both windows change), then the style's propagation handler
// passes it on to the running application's controls. False, nothing changed, when no book has that
// name. Raises EQorError "Available styles are not set yet." before SetAvailableStyles.
bool SetActiveStyle(const QString &AStyleName);

// The book applied last; null before the first SetActiveStyle or ApplyStyleBook.
TStyleBook *ActiveStyleBook();

// Applies ABook to the whole application (palette and style sheet).
void ApplyStyleBook(TStyleBook *ABook);

// What SetActiveStyle runs after a book became active; the main window sets it.
using TStylePropagation = std::function<void(TStyleBook *ABook)>;
void SetStylePropagation(TStylePropagation AHandler);

// Unit start (registers the compiled-in style resources) and finalisation.
void InitUIShared();
void DoneUIShared();
