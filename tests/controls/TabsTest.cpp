/*
 * Puts the page set and the tab set through the same messages and compares the tab rows behind
 * them, then tests the colours, paint order and dragging of the tab set. A page set holds its bar
 * as a part, while a tab set's widget is the bar itself; BarOf hides that difference. The colours
 * come from the active style book, a shared pointer that a test aims at a local object, so it has
 * to be reset before that object is destroyed.
 */
#include "ControlsFixture.h"
#include "RUX.StdCtrls.Tabs.h"
#include "widgets/Zel.FMX.Styles.h"

#include <QTest>

namespace {
// AProperties must be a whole JSON object with its braces: {"value":1} becomes
// {"properties":{"value":1}}.
QString Item(const QString &AProperties)
{
    return QString(R"({"properties":%1})").arg(AProperties);
}

QStringList TabsOf(const QTabBar &ABar)
{
    QStringList tabs;
    for (int i = 0; i < ABar.count(); ++i)
        tabs.append(ABar.tabText(i));
    return tabs;
}

void ClickTab(QTabBar &ABar, int AIndex)
{
    QTest::mouseClick(&ABar, Qt::LeftButton, {}, ABar.tabRect(AIndex).center());
}
} // namespace

class TabsTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        Container->show();
    }
    void TearDown() override
    {
        // Covers a test that ends before its own reset, so that the next test does not meet a
        // pointer to a destroyed book.
        SetActiveStyleBook(nullptr);
        ControlsTest::TearDown();
    }
    // Leaves out the event id and header, so a test that cares about those has to look at IO
    // itself.
    QString EventsText() const
    {
        QStringList parts;
        for (const TPostedEvent &e : IO.Events())
            parts.append(QString("%1 {%2}").arg(e.ObjectID, PairsText(e.Properties)));
        return parts.join("; ");
    }
    // The tab row of either control.
    static QTabBar &BarOf(TRuxControl &AControl)
    {
        if (auto *pages = qobject_cast<TNyvPageSet *>(AControl.Instance()))
            return pages->Bar();
        // This cast is unchecked: a control that is not a page set is taken to be a tab set, so
        // pass no other kind.
        return *static_cast<QTabBar *>(AControl.Instance());
    }
};

TEST_F(TabsTest, ItemsValueAndTextChooseTheActiveTabInThatOrder)
{
    struct TCase
    {
        const char *Name;
        QStringList Messages;
        QStringList Tabs;
        int Active;
    } cases[] = {
        {"a value beyond the tabs changes nothing",
            {R"({"items":"['Home','Data']"})", R"({"value":1})", R"({"value":5})"},
            {"Home", "Data"}, 1},
        {"a negative value activates the first tab",
            {R"({"items":"['Home','Data']","value":1})", R"({"value":-1})"}, {"Home", "Data"}, 0},
        {"text without regard to case", {R"({"items":"['Home','Data']"})", R"({"text":"data"})"},
            {"Home", "Data"}, 1},
        {"text that no tab has", {R"({"items":"['Home','Data']","value":1})", R"({"text":"x"})"},
            {"Home", "Data"}, 1},
        {"items, then value, then text", {R"({"text":"c","value":1,"items":"['A','B','C']"})"},
            {"A", "B", "C"}, 2},
        {"empty items", {R"({"items":"['A','B']"})", R"({"items":""})"}, {}, -1},
    };
    // Both controls are new in each case and get its messages in turn. The case that sends "text",
    // "value" and "items" together shows the fixed order: the items make tabs A, B and C, value 1
    // picks B, and then the text "c" picks C, so index 2 is active wherever the keys stand in the
    // message.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto pages = Make<TRuxPageSet>("pages");
        auto tabs = Make<TRuxTabSet>("tabs");
        for (const QString &message : c.Messages) {
            Apply(*pages, Item(message));
            Apply(*tabs, Item(message));
        }
        for (TRuxControl *control :
            std::initializer_list<TRuxControl *> {pages.get(), tabs.get()}) {
            EXPECT_EQ(TabsOf(BarOf(*control)), c.Tabs);
            EXPECT_EQ(BarOf(*control).currentIndex(), c.Active);
        }
        // The page set must also keep one page for each tab and show the page of the active one;
        // with no tabs its index is -1.
        EXPECT_EQ(static_cast<TNyvPageSet *>(pages->Instance())->Pages().count(), c.Tabs.size());
        EXPECT_EQ(static_cast<TNyvPageSet *>(pages->Instance())->Pages().currentIndex(), c.Active);
    }
    EXPECT_EQ(EventsText(), "");
}

TEST_F(TabsTest, TheUsersPickGoesToTheServer)
{
    auto pages = Make<TRuxPageSet>("pages");
    auto tabs = Make<TRuxTabSet>("tabs");
    const QString items = R"({"w":400,"h":40,"items":"['Home','Data']"})";
    Apply(*pages, Item(items));
    Apply(*tabs, Item(items));
    ClickTab(BarOf(*pages), 1);
    ClickTab(BarOf(*tabs), 1);
    EXPECT_EQ(EventsText(), "pages {value=1,text=Data}; tabs {value=1,text=Data}");
    // No handler is bound, so the pick travels as the standard change event, named in the first
    // header pair.
    EXPECT_EQ(IO.Events().at(0).Header.at(0).Value.toString(), "onchange");
}

TEST_F(TabsTest, TheTabSetTakesItsColoursFromTheStyleOrFallsBack)
{
    QImage face(8, 12, QImage::Format_ARGB32);
    face.fill(QColor::fromRgba(0xFF999999));
    // The odd pixel (2, 9) is the centre of the third rectangle given to the button background
    // below, which starts at (0, 6) and measures 4 by 6. The active tab is expected in this
    // colour, so a sample taken elsewhere would yield 999999 and fail.
    face.setPixelColor(2, 9, QColor::fromRgba(0xFF444444));
    // Hangs an object into the book's tree under the name it is looked up by. The parent then owns
    // it, so the objects made with new go away with the book.
    const auto add = [](QObject *AObject, QObject *AParent, const char *AName) {
        AObject->setParent(AParent);
        AObject->setObjectName(AName);
        return AObject;
    };
    struct TExpected
    {
        // The cases fill these by position, so the order matters. In each case the dragged tab has
        // the text colour of a normal tab and the face of the active one, and a normal tab's face
        // equals the row's background.
        TAlphaColor Back, TextNormal, TextActive, TextDrag, TabNormal, TabActive, TabDrag;
    };
    struct TCase
    {
        const char *Name;
        std::function<void(QObject &)> Fill;
        TExpected Colors;
    } cases[] = {
        {"no resources", [](QObject &) {},
            {0xFF6495ED, 0xFFC0C0C0, 0xFF6495ED, 0xFFC0C0C0, 0xFF6495ED, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"all four resources",
            [&](QObject &ABook) {
                QObject *tabItem = add(new QObject, &ABook, "tabitemstyle");
                add(new TActiveStyleTextObject(0xFF111111), tabItem, "text");
                QObject *button = add(new QObject, &ABook, "buttonstyle");
                // Only the third of the four colours, 222222, is expected to show up, as the text
                // of the active tab.
                add(new TButtonStyleTextObject({0xFF000001, 0xFF000002, 0xFF222222, 0xFF000004}),
                    button, "text");
                add(new TButtonStyleObject(face,
                        {QRectF(0, 0, 4, 4), QRectF(4, 0, 4, 4), QRectF(0, 6, 4, 6), QRectF()}),
                    button, "background");
                add(new TStyleRectangle(0xFF333333), &ABook, "backgroundstyle");
                // Both backgrounds are present here, and the panel's 555555 is expected to win
                // over 333333.
                add(new TStyleRectangle(0xFF555555), &ABook, "panelstyle");
            },
            {0xFF555555, 0xFF111111, 0xFF222222, 0xFF111111, 0xFF555555, 0xFF444444, 0xFF444444}},
        {"a background without a panel",
            [&](QObject &ABook) {
                add(new TStyleRectangle(0xFF333333), &ABook, "backgroundstyle");
            },
            {0xFF333333, 0xFFC0C0C0, 0xFF6495ED, 0xFFC0C0C0, 0xFF333333, 0xFFFFFFFF, 0xFFFFFFFF}},
        {"resources of the wrong kind are passed over",
            [&](QObject &ABook) {
                // The names fit but the object types do not, so the lookup has to check both and
                // end with the same defaults as an empty book.
                add(new QObject, &ABook, "panelstyle");
                QObject *button = add(new QObject, &ABook, "buttonstyle");
                add(new TActiveStyleTextObject(0xFF777777), button, "text");
            },
            {0xFF6495ED, 0xFFC0C0C0, 0xFF6495ED, 0xFFC0C0C0, 0xFF6495ED, 0xFFFFFFFF, 0xFFFFFFFF}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QObject book;
        c.Fill(book);
        SetActiveStyleBook(&book);
        auto tabs = Make<TRuxTabSet>("tabs");
        Apply(*tabs, Item(R"({"w":300,"h":40,"items":"['Home','Data','More']"})"));
        auto &view = *static_cast<TNyvTabSet *>(tabs->Instance());
        // Adapting succeeds even with an empty book, since each missing colour has a default.
        EXPECT_TRUE(view.AdaptToStyle());
        const TExpected got {view.BackColor(), view.TextColor(tsNormal), view.TextColor(tsActive),
            view.TextColor(tsDrag), view.TabColor(tsNormal), view.TabColor(tsActive),
            view.TabColor(tsDrag)};
        EXPECT_EQ(QList<TAlphaColor>({got.Back, got.TextNormal, got.TextActive, got.TextDrag,
                      got.TabNormal, got.TabActive, got.TabDrag}),
            QList<TAlphaColor>({c.Colors.Back, c.Colors.TextNormal, c.Colors.TextActive,
                c.Colors.TextDrag, c.Colors.TabNormal, c.Colors.TabActive, c.Colors.TabDrag}));
        // The painting shows them: the active tab's face and a normal one's, and the bare row.
        const QImage image = view.grab().toImage();
        const QRect active = view.PaintedTabRect(0);
        const QRect normal = view.PaintedTabRect(1);
        // The samples lie 3 columns in from the left and close to the bottom, clear of the tab's
        // text. Tab 0 is the active one.
        EXPECT_EQ(image.pixel(active.left() + 3, active.bottom() - 1), c.Colors.TabActive);
        EXPECT_EQ(image.pixel(normal.left() + 3, normal.bottom() - 1), c.Colors.TabNormal);
        EXPECT_EQ(image.pixel(image.width() - 3, image.height() - 2), c.Colors.Back);
        // The book is a local of this pass, so it is withdrawn before it is destroyed.
        SetActiveStyleBook(nullptr);
    }
}

TEST(TabPaintOrderTest, PaintsTheActiveTabOverTheNormalOnesAndTheDraggedOneOnceOnTop)
{
    struct TCase
    {
        const char *Name;
        int Count, Active, Dragged;
        QList<TTabPaint> Order;
    } cases[] = {
        {"no drag", 3, 1, -1, {{2, tsNormal}, {0, tsNormal}, {1, tsActive}}},
        {"the active tab dragged", 3, 1, 1, {{2, tsNormal}, {0, tsNormal}, {1, tsDrag}}},
        {"another tab dragged", 3, 0, 2, {{1, tsNormal}, {0, tsActive}, {2, tsDrag}}},
        {"no active tab", 2, -1, -1, {{1, tsNormal}, {0, tsNormal}}},
        {"no tabs", 0, -1, -1, {}},
    };
    // Later entries cover earlier ones. With three tabs and tab 1 active, the normal tabs come
    // from last to first, 2 and then 0, and tab 1 follows on top. If the active tab is the dragged
    // one, it is listed once, as dragged.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TabPaintOrder(c.Count, c.Active, c.Dragged), c.Order);
    }
}

TEST_F(TabsTest, ADraggedTabFollowsThePointerAndTakesThePlaceItIsDroppedOn)
{
    auto tabs = Make<TRuxTabSet>("tabs");
    Apply(*tabs, Item(R"({"w":400,"h":40,"items":"['A','B','C']"})"));
    auto &view = *static_cast<TNyvTabSet *>(tabs->Instance());
    const QPoint start = view.tabRect(0).center();
    const QPoint end = view.tabRect(2).center();
    QTest::mousePress(&view, Qt::LeftButton, {}, start);
    QTest::mouseMove(&view, end);
    EXPECT_EQ(view.DraggedTab(), 0);
    // The tab was gripped at its centre, so its centre stays under the pointer. It keeps index 0
    // until it is dropped.
    EXPECT_EQ(view.PaintedTabRect(0).center().x(), end.x());
    const QImage image = view.grab().toImage();
    // Drawn once, on top, in the drag colours: the place it left shows the row's background.
    EXPECT_EQ(image.pixel(end.x(), view.height() - 2), view.TabColor(tsDrag));
    EXPECT_EQ(image.pixel(view.tabRect(0).left() + 3, view.height() - 2), view.BackColor());
    QTest::mouseRelease(&view, Qt::LeftButton, {}, end);
    EXPECT_EQ(view.DraggedTab(), -1);
    // The drop moves A to the end and shifts B and C one place to the left; a mere swap would give
    // C, B, A.
    EXPECT_EQ(TabsOf(view), (QStringList {"B", "C", "A"}));
}
