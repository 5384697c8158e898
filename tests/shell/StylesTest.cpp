/*
 * Checks the application's styles: every book must be readable and distinct from the others, the
 * palette parser must name the line it refuses, and activating a style must reach the application
 * palette, the style sheet and the propagation callback. The fixture builds one book per entry of
 * STYLE_DEFINITIONS and owns them all, while the tests pass raw pointers to them into the shell.
 * The active book and the list of available styles are kept outside the fixture, so the order of
 * ApplyStyleBook, SetAvailableStyles and SetActiveStyle inside a test matters.
 */
#include "QOR.Patches.h"
#include "ShellFixture.h"
#include "UI.Setup.h"
#include "UI.Shared.h"
#include "widgets/NYV.Tabs.h"
#include "widgets/Zel.FMX.Styles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted. The
// weights add up to 1, so black gives 0 and white 1; a channel of 128 (about 0.502) becomes about
// 0.216, not a half.
double Luminance(const QColor &AColor)
{
    auto channel
        = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(AColor.redF()) + 0.7152 * channel(AColor.greenF())
        + 0.0722 * channel(AColor.blueF());
}

// The order of the two colours doesn't matter, because the lighter one always goes on top. The
// result runs from 1 for equal luminance to 1.05 / 0.05 = 21 for black and white.
double Contrast(const QColor &A, const QColor &B)
{
    const double a = Luminance(A), b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

class StylesTest : public ShellFixture
{
protected:
    StylesTest()
    {
        // The books keep the order of the definitions; the first test compares them with its
        // expected names by index.
        for (const TStyleDefinition &definition : STYLE_DEFINITIONS)
            FBooks.push_back(
                std::make_unique<TStyleBook>(QString::fromLatin1(definition.ObjectName),
                    QString::fromLatin1(definition.StyleName),
                    QString::fromLatin1(definition.ResourceBase)));
    }
    // This body runs before the members are destroyed, so the form goes while the books it lists
    // still exist. Deleting a null pointer does nothing.
    ~StylesTest() override { delete SetupForm.data(); }

    QList<TStyleBook *> Books() const
    {
        QList<TStyleBook *> books;
        for (const auto &book : FBooks)
            books.append(book.get());
        return books;
    }
    // The comparison is case-sensitive, and a name without a book gives nullptr.
    TStyleBook *Book(const QString &AName) const
    {
        for (const auto &book : FBooks)
            if (book->StyleName() == AName)
                return book.get();
        return nullptr;
    }

    // Owns the books. Pointers from Books() and Book() are valid only until the fixture is
    // destroyed.
    std::vector<std::unique_ptr<TStyleBook>> FBooks;
};

} // namespace

TEST_F(StylesTest, SevenStylesInOrderAreReadableAndDistinct)
{
    const QStringList expected
        = {"Dark", "Light", "Blue", "Copper Dark", "Auric", "Sapphire Kamri", "Obsidian"};
    // Has to be an ASSERT: the loop below indexes the expected names with positions from FBooks.
    ASSERT_EQ(FBooks.size(), size_t(expected.size()));
    // Foreground first, background second. Text appears twice because it is drawn on both the
    // normal and the alternate row colour.
    const std::vector<std::pair<QPalette::ColorRole, QPalette::ColorRole>> pairs = {
        {QPalette::WindowText, QPalette::Window}, {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button}, {QPalette::HighlightedText, QPalette::Highlight},
        {QPalette::ToolTipText, QPalette::ToolTipBase}, {QPalette::Text, QPalette::AlternateBase}};
    for (size_t index = 0; index < FBooks.size(); ++index) {
        const TStyleBook &book = *FBooks[index];
        EXPECT_EQ(book.StyleName(), expected[qsizetype(index)]);
        EXPECT_FALSE(book.StyleSheet().trimmed().isEmpty());
        // 4.5 is the WCAG AA minimum for text of normal size.
        for (const auto &[front, back] : pairs)
            EXPECT_GE(Contrast(book.Palette().color(front), book.Palette().color(back)), 4.5)
                << book.StyleName().toStdString() << " role " << int(front) << " on " << int(back);
    }
    // Distinct at a glance: no two styles share both their background and their accent.
    for (size_t a = 0; a < FBooks.size(); ++a)
        for (size_t b = a + 1; b < FBooks.size(); ++b) {
            const QPalette &pa = FBooks[a]->Palette(), &pb = FBooks[b]->Palette();
            // Sum of the channel differences: #102030 against #202020 gives 16 + 0 + 16 = 32.
            auto distance = [](const QColor &x, const QColor &y) {
                return std::abs(x.red() - y.red()) + std::abs(x.green() - y.green())
                    + std::abs(x.blue() - y.blue());
            };
            // The two distances are added, so styles with similar windows pass if their accents
            // differ enough: with 32 for the window, the highlight must bring at least 29.
            EXPECT_GT(distance(pa.color(QPalette::Window), pb.color(QPalette::Window))
                    + distance(pa.color(QPalette::Highlight), pb.color(QPalette::Highlight)),
                60)
                << FBooks[a]->StyleName().toStdString() << " vs "
                << FBooks[b]->StyleName().toStdString();
        }
}

TEST(PaletteDefinitionTest, ReadsRolesAndRefusesBadLines)
{
    // The comment and the blank line must be skipped, and the spaces around "=" are optional.
    const QPalette palette
        = ParsePaletteDefinition("# comment\n\nWindow = #102030\nHighlightedText=#ffffff\n");
    EXPECT_EQ(palette.color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    EXPECT_EQ(palette.color(QPalette::HighlightedText), QColor(Qt::white));

    const struct
    {
        const char *Text;
        const char *Message;
    } bad[] = {
        {"Windw=#102030", "Invalid palette line 1: Windw=#102030"},
        {"\nWindow=#1020zz", "Invalid palette line 2: Window=#1020zz"},
        {"Window", "Invalid palette line 1: Window"},
    };
    for (const auto &row : bad) {
        try {
            ParsePaletteDefinition(QString::fromLatin1(row.Text));
            ADD_FAILURE() << row.Text;
        } catch (const EQorError &error) {
            EXPECT_EQ(error.Message(), QString::fromLatin1(row.Message));
        }
    }
}

TEST_F(StylesTest, ActivationMatchesExactNamesOnly)
{
    // Must come before SetAvailableStyles below, since the assertion is expected only while no
    // list is set.
    try {
        SetActiveStyle("Dark");
        ADD_FAILURE() << "no assertion before the styles are set";
    } catch (const EQorAssertion &error) {
        EXPECT_TRUE(error.Message().contains("Available styles are not set yet.")) << error.what();
    }

    // Gives the refused name further down a known active style to leave in place. The propagation
    // callback is installed afterwards, so this call isn't recorded.
    ApplyStyleBook(Book("Auric"));
    SetAvailableStyles(Books());
    QList<TStyleBook *> propagated;
    SetStylePropagation([&](TStyleBook *ABook) { propagated.append(ABook); });

    // Differs from a real name only in case. A refusal must change nothing: same active book, no
    // propagation.
    EXPECT_FALSE(SetActiveStyle("copper dark"));
    EXPECT_EQ(ActiveStyleBook(), Book("Auric"));
    EXPECT_TRUE(propagated.isEmpty());

    EXPECT_TRUE(SetActiveStyle("Copper Dark"));
    EXPECT_EQ(ActiveStyleBook(), Book("Copper Dark"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
        Book("Copper Dark")->Palette().color(QPalette::Window));
    EXPECT_EQ(qApp->styleSheet(), Book("Copper Dark")->StyleSheet());
    // Comparing the whole list also proves that the callback ran exactly once.
    EXPECT_EQ(propagated, QList<TStyleBook *> {Book("Copper Dark")});
}

TEST_F(StylesTest, SetupWindowSelectsWithoutFiringAndStoresOnOkOnly)
{
    // Written before Start() so that the profile holds a name that matches no style exactly.
    WriteFile("ostrel.ini", "[ui]\nstyle=copper dark\n");
    Start();
    SetupForm = new TSetupForm();
    ApplyStyleBook(Book("Auric"));
    SetAvailableStyles(Books());
    ASSERT_EQ(SetupForm->cbxStyles->count(), 7);
    EXPECT_EQ(SetupForm->cbxStyles->currentText(), "Auric");
    EXPECT_TRUE(SetupForm->HeaderLayout->isHidden());

    // A lower-case profile style leaves the design style active; the window selects the style
    // it shows, so "OK" would store that one.
    EXPECT_FALSE(SetActiveStyle(OSTREL_PROFILE->StyleName()));
    SetupForm->show();
    EXPECT_EQ(SetupForm->cbxStyles->currentText(), "Auric");
    EXPECT_EQ(ActiveStyleBook(), Book("Auric"));

    // A choice applies at once; the close box keeps it for the run but not in the profile.
    SetupForm->cbxStyles->setCurrentIndex(SetupForm->cbxStyles->findText("Obsidian"));
    EXPECT_EQ(ActiveStyleBook(), Book("Obsidian"));
    EXPECT_EQ(SetupForm->StyleBook(), Book("Obsidian"));
    SetupForm->reject();
    EXPECT_EQ(OSTREL_PROFILE->StyleName(), "copper dark");
    SetupForm->show();
    EXPECT_EQ(ActiveStyleBook(), Book("Obsidian")) << "reopening must not revert the style";
    EXPECT_EQ(SetupForm->cbxStyles->currentText(), "Obsidian") << "and shows it selected";
    SetupForm->btnOK->click();
    EXPECT_EQ(OSTREL_PROFILE->StyleName(), "Obsidian") << "OK stores the style shown";
    SetupForm->show();

    // OK stores the style and the patch switch.
    const bool patch = USE_DATASOURCE_PATCH;
    SetupForm->cbxStyles->setCurrentIndex(SetupForm->cbxStyles->findText("Blue"));
    SetupForm->chkPatchDataSources->setChecked(!patch);
    SetupForm->btnOK->click();
    EXPECT_FALSE(SetupForm->isVisible());
    EXPECT_EQ(OSTREL_PROFILE->StyleName(), "Blue");
    EXPECT_EQ(USE_DATASOURCE_PATCH.load(), !patch);
    // Reads the file itself, to show that the choice reached the disk and not only the profile
    // object.
    const QByteArray ini = ReadFile("ostrel.ini");
    EXPECT_TRUE(ini.contains("Blue")) << ini.constData();
    OSTREL_PROFILE->SetPATCHDatasourceNames(patch);
}

TEST_F(StylesTest, EveryStyleGivesTheTabSetTabsThatRead)
{
    for (const auto &book : FBooks) {
        SCOPED_TRACE(book->StyleName().toStdString());
        // Must precede ApplyStyle(), which is expected to take its colours from the active book.
        // The tab set is new in each round, so no colour carries over from the previous style.
        SetActiveStyleBook(book.get());
        TNyvTabSet tabs;
        tabs.ApplyStyle();
        for (const TTabState state : {tsNormal, tsActive})
            EXPECT_GE(Contrast(QColor::fromRgba(tabs.TextColor(state)),
                          QColor::fromRgba(tabs.TabColor(state))),
                4.5)
                << "state " << int(state);
        EXPECT_EQ(tabs.BackColor(), book->Palette().color(QPalette::Base).rgba());
    }
    // The books die with the fixture, so the active pointer must not be left on one of them.
    SetActiveStyleBook(nullptr);
}
