/*
 * Tests the Kanban control end to end: layout and dataset messages go in, the cards and mouse
 * handling are checked on real widgets, and the events sent back are read from IO. The fixture
 * lays out one board of three columns, waits until it is shown and clears the record. DataSet then
 * fills the board, Cards reads it back as one line of text, and Drag plays a mouse drag whose
 * outcome shows in Cards and Moves. Points are taken from the current card positions, so rows must
 * be sent before a point is asked for.
 */
#include "ApplicationFixture.h"
#include "RUX.Kanban.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

// A kanban control "board" bound to the dataset "tasks" in a running data-aware application,
// its container shown so that real mouse events reach the board.
class KanbanControlTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        // The columns text has an empty entry and stray blanks: "To do; Doing;; Done " must give
        // three columns, the last one named "Done".
        ASSERT_EQ(Layout(R"({"forms": [{"name": "main", "properties": {"w": 1200, "h": 800}}],
            "objects": [{"name": "board", "type": "kanban", "form": "main",
                "properties": {"x": 0, "y": 0, "w": 900, "h": 600, "dataSource": "tasks",
                               "columns": "To do; Doing;; Done "},
                "events": {"onMove": "board.onMove"}}]})"),
            "");
        Container->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Container.get()));
        // An exposed window may not have its final geometry yet. Points computed before the
        // columns have their widths would miss the cards, so this waits on the last column.
        QTRY_VERIFY(Board().ColumnView(2).viewport()->width() > 100);
        // Drops what showing the board recorded, so that later checks on the events see just what
        // the test itself causes.
        IO.Clear();
    }

    TNyvKanbanBoard &Board() { return ControlAs<TRuxKanban>("board")->View(); }

    // A "data-set" of "tasks" with the columns itemTitle, itemText, itemNext, itemCol; each
    // row "recno:title:next:col".
    QString DataSet(const QStringList &ARows, const QString &AName = "tasks")
    {
        QStringList rows;
        for (const QString &row : ARows) {
            // Splitting keeps empty cells, so "3:third::3" still yields four cells with an empty
            // next. A row needs all three colons, or the indexes below run past the list.
            const QStringList cells = row.split(':');
            // The record number goes in as a JSON number and the other cells as strings, so a test
            // can send text such as "x" where the board expects a number.
            rows.append(QString(R"({"recno": %1, "values": ["%2", "text of %2", "%3", "%4"]})")
                            .arg(cells[0], cells[1], cells[2], cells[3]));
        }
        // The qualified name is needed because this overload hides the base class's one. The
        // returned text is empty on success, which is what the tests compare with.
        return ApplicationTest::DataSet(AName,
            QString(R"({"fields": ["itemTitle", "itemText", "itemNext", "itemCol"], "data": [%1]})")
                .arg(rows.join(',')));
    }

    // The cards of every column as "recno title" texts, columns separated by "|".
    QString Cards()
    {
        // Empty columns keep their place: with cards 1 and 2 in the first column and 3 in the
        // third the text is "1 first, 2 second |  | 3 third", and an empty board gives " |  | ".
        QStringList columns;
        const TNyvKanbanModel &model = Board().Model();
        for (int c = 0; c < model.ColumnCount(); ++c) {
            QStringList cards;
            for (int r = 0; r < model.Columns(c).ItemCount(); ++r)
                cards.append(QString("%1 %2")
                                 .arg(model.Items(c, r).DATA.recno)
                                 .arg(model.Items(c, r).Title()));
            columns.append(cards.join(", "));
        }
        return columns.join(" | ");
    }

    TNyvKanbanItem &Card(int32_t ARecNo)
    {
        // FindRow gives null for an unknown record number. Throwing makes the test fail with a
        // message instead of dereferencing null.
        TNyvKanbanItem *item = Board().Model().FindRow(ARecNo);
        if (!item)
            throw std::runtime_error("no card");
        return *item;
    }

    // The "onMove" events sent, as "name=value" pairs.
    QStringList Moves() const
    {
        QStringList result;
        for (const TPostedEvent &e : IO.Events()) {
            if (e.EventID == "board.onMove")
                result.append(PairsText(e.Properties));
        }
        return result;
    }

    // Drags the card of ARecNo with the mouse to a point of column AColumn's viewport.
    void Drag(int32_t ARecNo, int AColumn, const QPoint &ATarget)
    {
        // Qt sends mouse events to the widget that was pressed for as long as the button is held.
        // All four events therefore go to the source column's viewport, and the target point is
        // converted through global coordinates into that viewport's own, where it may lie outside
        // its bounds.
        TNyvKanbanItem &item = Card(ARecNo);
        QWidget *from = Board().ColumnView(item.Col()).viewport();
        QWidget *to = Board().ColumnView(AColumn).viewport();
        const QPoint start = Board().ColumnView(item.Col()).ItemRect(item).center();
        const QPoint end = from->mapFromGlobal(to->mapToGlobal(ATarget));
        QTest::mousePress(from, Qt::LeftButton, {}, start);
        // A first step of 30 pixels comes before the jump to the target, so the drag sees movement
        // near its start as it would from a hand.
        QTest::mouseMove(from, start + QPoint(0, 30));
        QTest::mouseMove(from, end);
        QTest::mouseRelease(from, Qt::LeftButton, {}, end);
    }
    // A point in the lower or upper half of a card.
    QPoint OnCard(int32_t ARecNo, bool ALower)
    {
        // Two pixels inside the top or bottom edge is still on the card but far from its middle,
        // so the half that is hit does not depend on rounding.
        const TNyvKanbanItem &item = Card(ARecNo);
        const QRect rect = Board().ColumnView(item.Col()).ItemRect(item);
        return QPoint(rect.center().x(), ALower ? rect.bottom() - 2 : rect.top() + 2);
    }
    QPoint FreePart(int AColumn)
    {
        // Five pixels above the bottom edge lies below the last card as long as the cards do not
        // fill the column, which holds for the few short cards used here.
        TNyvKanbanColumnView &view = Board().ColumnView(AColumn);
        return QPoint(view.viewport()->width() / 2, view.viewport()->height() - 5);
    }
};

// The rows arrive as 2, 3, 1, but card 1 links to 2 and 2 links to nothing, so the first column
// must read 1, 2. itemCol counts from 1 while Columns counts from 0, which puts itemCol 3 into
// Columns(2).
TEST_F(KanbanControlTest, RowsBecomeCardsInTheirColumnsAlongTheirLinks)
{
    ASSERT_EQ(Board().ColumnCount(), 3);
    EXPECT_EQ(Board().Model().Columns(2).Text(), "Done");
    ASSERT_EQ(DataSet({"2:second:0:1", "3:third::3", "1:first:2:1"}), "");
    EXPECT_EQ(Cards(), "1 first, 2 second |  | 3 third");
    EXPECT_EQ(Card(1).Text(), "text of first");
    EXPECT_EQ(Card(1).DATA.id, "1");
    // Card 3 was sent with an empty itemNext, which counts as no successor and not as an error.
    EXPECT_EQ(Card(3).DATA.nextno, 0);
}

// The second message moves 3 and 1 to the second column, retitles 3 and leaves 2 out, so 2 must
// disappear. The unchanged address of card 1 shows that a known record number updates the existing
// card instead of making a new one.
TEST_F(KanbanControlTest, ADatasetMessageReplacesTheCards)
{
    ASSERT_EQ(DataSet({"1:first:2:1", "2:second:0:1", "3:third:0:3"}), "");
    const TNyvKanbanItem *first = &Card(1);
    ASSERT_EQ(DataSet({"3:third again:1:2", "1:first:0:2"}), "");
    EXPECT_EQ(Cards(), " | 3 third again, 1 first | ");
    EXPECT_EQ(&Card(1), first);
    // A message without rows is a full replacement too and empties the board.
    ASSERT_EQ(DataSet({}), "");
    EXPECT_EQ(Cards(), " |  | ");
}

// The columns are fixed once made. A later list is skipped with one warning, and the message as a
// whole still succeeds.
TEST_F(KanbanControlTest, ASecondColumnsListOnlyWarns)
{
    ASSERT_EQ(Update(R"({"objects": [{"name": "board", "type": "kanban",
        "properties": {"columns": "A;B;C;D;E"}}]})"),
        "");
    EXPECT_EQ(Board().ColumnCount(), 3);
    EXPECT_EQ(
        LinesOf("WARNING:"), QStringList({"Cannot re-configure columns of the Kanban board."}));
}

struct TBadRowCase
{
    const char *Name;
    const char *Row;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const TBadRowCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

class KanbanBadRowTest : public KanbanControlTest, public testing::WithParamInterface<TBadRowCase>
{ };

// The bad row stands between two good ones. Card 2 must keep its old title and column, while row 4
// after it is still applied and moves to the third column, with exactly one warning logged.
TEST_P(KanbanBadRowTest, ARowThatCannotStandOnTheBoardIsLoggedAndChangesNothing)
{
    ASSERT_EQ(DataSet({"1:first:2:1", "2:second:0:1", "4:fourth:0:2"}), "");
    ASSERT_EQ(DataSet({"1:first:2:1", GetParam().Row, "4:moved:0:3"}), "");
    EXPECT_EQ(Cards(), "1 first, 2 second |  | 4 moved");
    ASSERT_EQ(LinesOf("WARNING:").size(), 1);
    EXPECT_TRUE(LinesOf("WARNING:")[0].contains("Ignored."))
        << LinesOf("WARNING:")[0].toStdString();
}

// Each row names card 2, which already exists, with the new title "changed", so a partly applied
// row would show in Cards. With three columns the valid numbers are 1 to 3.
const TBadRowCase BadRows[] = {
    {"EmptyColumn", "2:changed:0:"},
    {"ColumnNoNumber", "2:changed:0:x"},
    {"ColumnZero", "2:changed:0:0"},
    {"ColumnBeyondTheBoard", "2:changed:0:4"},
    {"NegativeColumn", "2:changed:0:-1"},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique,
// which limits what Name may hold.
INSTANTIATE_TEST_SUITE_P(Rows, KanbanBadRowTest, testing::ValuesIn(BadRows),
    [](const testing::TestParamInfo<TBadRowCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(KanbanControlTest, RowsWithoutARecordNumberOrBeforeTheColumnsAddNoCard)
{
    ASSERT_EQ(DataSet({"0:zero:0:1", "-3:negative:0:1", "5:fine:0:2"}), "");
    EXPECT_EQ(Cards(), " | 5 fine | ");
    EXPECT_EQ(LinesOf("WARNING:").size(), 2);

    // This board gets no "columns", so even itemCol 1 has nowhere to go. Its row adds the third
    // warning to the two already logged.
    ASSERT_EQ(Layout(R"({"forms": [{"name": "main"}], "objects": [
        {"name": "bare", "type": "kanban", "form": "main", "properties": {"dataSource": "other"}}]})"),
        "");
    ASSERT_EQ(DataSet({"1:early:0:1"}, "other"), "");
    EXPECT_EQ(ControlAs<TRuxKanban>("bare")->View().Model().ItemCount(), 0);
    EXPECT_EQ(LinesOf("WARNING:").size(), 3);
}

TEST_F(KanbanControlTest, AMissingColumnOrANextThatIsNoNumberFailsTheMessageBeforeTheCardChanges)
{
    ASSERT_EQ(DataSet({"1:first:0:1"}), "");
    // The next "x" makes the message fail with an error text. The row also carries a new title, so
    // the old title afterwards shows that the links are read before the card is written.
    EXPECT_NE(DataSet({"1:renamed:x:2"}), "");
    EXPECT_EQ(Card(1).Title(), "first");

    // The DataSet helper writes all four fields, so a message lacking some is built by hand.
    // Calling data_SET directly lets the exception reach the test, and no card 7 may be left
    // behind.
    TJSONObject message;
    message.Parse(R"({"fields": ["itemTitle", "itemCol"], "data": [
        {"recno": 7, "values": ["no links", "1"]}]})");
    EXPECT_ANY_THROW(
        App->data_SET("tasks", message.TryGetList("fields"), message.TryGetList("data"), 0));
    EXPECT_EQ(Board().Model().FindRow(7), nullptr);
}

// Column counts from 0, whereas itemCol inside Move counts from 1. Lower matters only when OnCard
// is not 0, and an empty Move means that no event is expected.
struct TDragCase
{
    const char *Name;
    int32_t RecNo;
    int Column;
    // A card's record number to drop on (its lower half when Lower), or 0 for the free part.
    int32_t OnCard;
    bool Lower;
    const char *Cards;
    const char *Move;
};

// The board starts as 1, 2, 3 in the first column and 4 in the second. In the first case card 1 is
// dropped on the lower half of 2: taking it out leaves 2, 3, and it goes in after 2, so its new
// neighbours are 2 and 3 and nextItem is 3. A 0 stands for no neighbour.
const TDragCase DragCases[] = {
    {"BelowTheNextCard", 1, 0, 2, true, "2 b, 1 a, 3 c | 4 d | ",
        "recno=1,nextItem=3,oldPrevItem=0,oldNextItem=2,newPrevItem=2,newNextItem=3,itemCol=1"},
    {"ToTheFreePartOfAnotherColumn", 2, 1, 0, false, "1 a, 3 c | 4 d, 2 b | ",
        "recno=2,nextItem=0,oldPrevItem=1,oldNextItem=3,newPrevItem=4,newNextItem=0,itemCol=2"},
    {"OntoACardOfAnotherColumn", 3, 1, 4, false, "1 a, 2 b | 3 c, 4 d | ",
        "recno=3,nextItem=4,oldPrevItem=2,oldNextItem=0,newPrevItem=0,newNextItem=4,itemCol=2"},
    {"IntoAnEmptyColumn", 1, 2, 0, false, "2 b, 3 c | 4 d | 1 a",
        "recno=1,nextItem=0,oldPrevItem=0,oldNextItem=2,newPrevItem=0,newNextItem=0,itemCol=3"},
    {"ToTheFreePartOfItsOwnColumn", 2, 0, 0, false, "1 a, 2 b, 3 c | 4 d | ", ""},
};

void PrintTo(const TDragCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

class KanbanDragTest : public KanbanControlTest, public testing::WithParamInterface<TDragCase>
{ };

TEST_P(KanbanDragTest, DraggingACardWithTheMouseMovesItAndSendsOnMove)
{
    const TDragCase &drag = GetParam();
    ASSERT_EQ(DataSet({"1:a:2:1", "2:b:3:1", "3:c:0:1", "4:d:0:2"}), "");
    Drag(drag.RecNo, drag.Column,
        drag.OnCard ? OnCard(drag.OnCard, drag.Lower) : FreePart(drag.Column));
    EXPECT_EQ(Cards(), drag.Cards);
    // The events are joined with ";" while one event's pairs use ",", so a second, unwanted event
    // would make the texts differ.
    EXPECT_EQ(Moves().join(';'), drag.Move);
    EXPECT_EQ(Board().DraggedItem(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Drags, KanbanDragTest, testing::ValuesIn(DragCases),
    [](const testing::TestParamInfo<TDragCase> &AInfo) { return std::string(AInfo.param.Name); });

// Press and release at one point without a move between them must not count as a drop, even though
// the point is on the lower half of a card.
TEST_F(KanbanControlTest, AClickWithoutDraggingMovesNothing)
{
    ASSERT_EQ(DataSet({"1:a:2:1", "2:b:0:1"}), "");
    QWidget *viewport = Board().ColumnView(0).viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, OnCard(1, true));
    EXPECT_EQ(Cards(), "1 a, 2 b |  | ");
    EXPECT_TRUE(Moves().isEmpty());
}

// The dataset message deletes the very card being dragged. The board has to forget it at that
// moment, or the release would act on a card that no longer exists.
TEST_F(KanbanControlTest, ADragWhoseCardTheServerRemovesIsCancelled)
{
    ASSERT_EQ(DataSet({"1:a:2:1", "2:b:0:1"}), "");
    QWidget *viewport = Board().ColumnView(0).viewport();
    const QPoint start = OnCard(1, false);
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport, start + QPoint(0, 40));
    ASSERT_NE(Board().DraggedItem(), nullptr);
    ASSERT_EQ(DataSet({"2:b:0:1"}), "");
    EXPECT_EQ(Board().DraggedItem(), nullptr);
    const QPoint end
        = viewport->mapFromGlobal(Board().ColumnView(1).viewport()->mapToGlobal(FreePart(1)));
    // The release is over a free part of another column, where a drag still under way would have
    // dropped its card.
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    EXPECT_EQ(Cards(), "2 b |  | ");
    EXPECT_TRUE(Moves().isEmpty());
}

TEST_F(KanbanControlTest, TwoBoardsRefuseEachOthersCards)
{
    // The second board starts at x 920, to the right of the first one's 900 pixels, so the two do
    // not overlap.
    ASSERT_EQ(Layout(R"({"forms": [{"name": "main"}], "objects": [
        {"name": "second", "type": "kanban", "form": "main",
         "properties": {"x": 920, "y": 0, "w": 260, "h": 600, "dataSource": "others",
                        "columns": "Elsewhere"},
         "events": {"onMove": "second.onMove"}}]})"),
        "");
    ASSERT_EQ(DataSet({"1:a:0:1"}), "");
    ASSERT_EQ(DataSet({"9:z:0:1"}, "others"), "");
    TNyvKanbanBoard &second = ControlAs<TRuxKanban>("second")->View();
    QTRY_VERIFY(second.ColumnView(0).viewport()->width() > 0);
    // Cleared after both boards are filled, so the check for no events at the end covers the drag
    // on either board.
    IO.Clear();

    QWidget *viewport = Board().ColumnView(0).viewport();
    const QPoint start = OnCard(1, false);
    const QPoint end = viewport->mapFromGlobal(second.ColumnView(0).viewport()->mapToGlobal(
        second.ColumnView(0).ItemRect(*second.Model().FindRow(9)).center()));
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    QTest::mouseMove(viewport, start + QPoint(30, 0));
    QTest::mouseMove(viewport, end);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);

    EXPECT_EQ(Cards(), "1 a |  | ");
    EXPECT_EQ(second.Model().ItemCount(), 1);
    EXPECT_EQ(&Card(1).Board(), &Board().Model());
    EXPECT_TRUE(IO.Events().empty());
    // Asks the second board directly as well, since the mouse events above all went to the first
    // board's viewport.
    EXPECT_FALSE(
        second.DropItem(Card(1), second.ColumnView(0).viewport()->mapToGlobal(QPoint(5, 5))));
}

// The mock cards need four columns, hence "a;b;c;d". The colour "#112233" comes out as 0xFF112233
// with full opacity added, and a colour set by the server switches off adapting to the style.
TEST_F(KanbanControlTest, DebugMockItemsAndColorReachTheBoard)
{
    ASSERT_EQ(Layout(R"({"forms": [{"name": "main"}], "objects": [
        {"name": "demo", "type": "kanban", "form": "main",
         "properties": {"columns": "a;b;c;d", "color": "#112233", "debug": "mockitems"}}]})"),
        "");
    TNyvKanbanBoard &demo = ControlAs<TRuxKanban>("demo")->View();
    EXPECT_EQ(demo.Model().ItemCount(), 5);
    EXPECT_EQ(demo.Model().Items(3, 1).Title(), "Item 3");
    EXPECT_EQ(demo.Color(), 0xFF112233u);
    EXPECT_FALSE(demo.AdaptToStyle());
}

// At 900 pixels three columns get about 300 each and nothing scrolls. At 300 pixels they stop at
// MIN_WIDTH, no longer fit, and the scroll bar gets a range. Layout runs in the event loop, hence
// the waiting checks.
TEST_F(KanbanControlTest, ColumnsStretchWithTheBoardDownToTheirMinimumWidthThenScroll)
{
    TNyvKanbanColumnView &first = Board().ColumnView(0);
    QTRY_VERIFY(first.width() > 250);
    auto *scroll = Board().findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);

    Board().resize(300, 600);
    QTRY_COMPARE(first.width(), TNyvKanbanColumnView::MIN_WIDTH);
    QTRY_VERIFY(scroll->horizontalScrollBar()->maximum() > 0);
}

TEST_F(KanbanControlTest, ACardIsAsHighAsItsWrappedTextAtTheColumnWidth)
{
    // 300 characters are enough to wrap over several lines at the wide column, and over more when
    // the column is narrow.
    const QString words = QString("word ").repeated(60);
    TJSONObject message;
    message.Parse(QString(R"({"fields": ["itemTitle", "itemText", "itemNext", "itemCol"],
        "data": [{"recno": 1, "values": ["long", "%1", "", "1"]},
                 {"recno": 2, "values": ["short", "one line", "", "1"]}]})")
                      .arg(words));
    App->data_SET("tasks", message.TryGetList("fields"), message.TryGetList("data"), 0);
    TNyvKanbanColumnView &column = Board().ColumnView(0);
    const int wide = column.ItemRect(Card(1)).height();
    const int shortCard = column.ItemRect(Card(2)).height();
    EXPECT_GT(wide, 2 * shortCard);

    Board().resize(300, 600);
    QTRY_COMPARE(column.width(), TNyvKanbanColumnView::MIN_WIDTH);
    EXPECT_GT(column.ItemRect(Card(1)).height(), wide);
    EXPECT_EQ(column.ItemRect(Card(2)).height(), shortCard);

    // Only the text wraps. A title too long for the column must leave the card's height as it was.
    Card(2).SetTitle("a much longer title than before that does not wrap");
    EXPECT_EQ(column.ItemRect(Card(2)).height(), shortCard);
}

// The control is looked up under "Kanban" but its layout type is "kanban". The lookup is asserted
// first because found stays null when it fails.
TEST_F(KanbanControlTest, TheKanbanTypeIsRegisteredWithItsBoard)
{
    CRuxControl found = nullptr;
    ASSERT_TRUE(FindRegisteredControl("Kanban", found));
    QString type;
    TRuxViewFactory factory;
    ASSERT_TRUE(GetControlAttribute(found, type, factory));
    EXPECT_EQ(type, "kanban");
}

} // namespace
