// The grid widget on its own: the sizing arithmetic, column adapters and their bounds, the
// word filter over the visible columns, the filter box typed into with QTest, the busy
// indicator and the stretched columns following the grid's width and its vertical bar.
#include "ControlsFixture.h"
#include "widgets/NYV.Grids.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

namespace {

TEST(GridSizing, StretchedColumnsShareTheFreeWidth)
{
    struct Case
    {
        const char *Name;
        int Width;
        bool Bar;
        int BarWidth;
        int Fixed;
        int Stretched;
        int Expected;
    };
    // Without a bar, 400 - 100 leaves 300, or 150 for each of two columns. With a bar of 10, plain
    // subtraction would give 290 / 2 = 145; the expected 144 shows that a visible bar costs
    // slightly more than its width. A negative rest counts as 0, and no stretched columns give 0
    // instead of a division by zero.
    const Case cases[] = {
        {"bar shown, one fixed, two stretched", 400, true, 10, 100, 2, 144},
        {"no bar", 400, false, 10, 100, 2, 150},
        {"odd pixels are dropped", 301, false, 0, 0, 2, 150},
        {"fixed wider than the grid", 200, false, 0, 300, 2, 0},
        {"nothing stretched", 400, false, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(GridStretchWidth(GridFreeWidth(c.Width, c.Bar, c.BarWidth), c.Fixed, c.Stretched),
            c.Expected)
            << c.Name;
    }
}

class GridWidgetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Grid = std::make_unique<TNyvGrid>();
        // A fixed size, so that widths and the need for a scroll bar do not depend on a default.
        Grid->resize(400, 300);
        Grid->Reset();
    }

    // Columns a, b, c after the key column; one row per entry of ARows ("a|b|c").
    void Fill(const QStringList &ARows)
    {
        Grid->SetColumnCount(4);
        const QStringList names = {"_id", "a", "b", "c"};
        for (int c = 0; c < 4; ++c) {
            Grid->GetColumn(c)->SetName(names[c]);
            Grid->GetColumn(c)->SetCaption(names[c]);
        }
        Grid->HideColumn(0);
        // Cuts back to row 0, where the captions just set are stored, so a second Fill replaces
        // the rows instead of adding to them.
        Grid->SetRowCount(1);
        for (int r = 0; r < ARows.size(); ++r) {
            const int row = Grid->AddRow();
            Grid->SetCell(row, 0, QString::number(r + 1));
            // Empty parts are kept: "ab|no|" gives three cells, the last one empty.
            const QStringList cells = ARows[r].split('|');
            for (int c = 0; c < cells.size(); ++c)
                Grid->SetCell(row, c + 1, cells[c]);
        }
    }
    // The key cells of the rows the view shows, in its order.
    QStringList ShownKeys() const
    {
        QStringList keys;
        const TNyvGridModel &model = Grid->Model();
        for (int v = 0; v < model.rowCount(); ++v)
            keys.append(model.Cell(model.GridRow(v), 0));
        return keys;
    }

    std::unique_ptr<TNyvGrid> Grid;
};

TEST_F(GridWidgetTest, ResetLeavesOnlyTheKeyColumnAndTheHeader)
{
    Fill({"x|y|z"});
    Grid->Reset();
    EXPECT_EQ(Grid->GetColumnCount(), 1);
    EXPECT_EQ(Grid->RowCount(), 1);
    EXPECT_EQ(Grid->GetColumn(0)->GetName(), "_id");
    EXPECT_EQ(Grid->GetColumn(0)->GetCaption(), "_id");
    EXPECT_EQ(Grid->GetColumn(0)->GetWidth(), 0);
    EXPECT_EQ(Grid->GetSelectionMode(), TNyvGridSelectionMode::Row);
    // The only column left is the hidden key column, and asking for a visible one gives null, not
    // an error.
    EXPECT_EQ(Grid->GetVisibleColumn(0), nullptr);
}

TEST_F(GridWidgetTest, ColumnIndexesOutOfRangeRaiseGridErrors)
{
    // Five columns make 0 to 4 the valid range that the messages quote.
    Grid->SetColumnCount(5);
    struct Case
    {
        const char *Name;
        std::function<void()> Call;
        QString Message;
    };
    const Case cases[] = {
        {"column past the end", [&] { Grid->GetColumn(5); },
            "Unable to get column: index 5 is out of bounds (0 - 4)."},
        {"negative column", [&] { Grid->GetColumn(-1); },
            "Unable to get column: index -1 is out of bounds (0 - 4)."},
        {"move to a missing position", [&] { Grid->MoveColumn(1, 5); },
            "Unable to move column: index 5 is out of bounds (0 - 4)."},
    };
    for (const Case &c : cases) {
        try {
            c.Call();
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const EGridError &E) {
            EXPECT_EQ(QString::fromUtf8(E.what()), c.Message) << c.Name;
        }
    }
    // An adapter outlives a shrinking grid only as an error, never as a stale read.
    TNyvGridColumn stale(Grid.get(), 4);
    // The adapter names its column by index and checks it at each call, so it fails as soon as
    // column 4 is gone.
    Grid->SetColumnCount(2);
    EXPECT_THROW(stale.GetCaption(), EGridError);
    EXPECT_THROW(stale.SetWidth(3), EGridError);
}

TEST_F(GridWidgetTest, VisibleColumnsFollowDisplayOrderAndSkipHiddenOnes)
{
    Fill({"x|y|z"});
    // The display order becomes _id, c, a, b. GetColumn on the next line still counts stored
    // columns, so 2 is b, and c and a remain visible.
    Grid->MoveColumn(3, 1);
    Grid->GetColumn(2)->SetSizeMode(TNyvGridColumnSizeMode::Hidden);
    EXPECT_EQ(Grid->GetVisibleColumnCount(), 2);
    EXPECT_EQ(Grid->GetVisibleColumn(0)->GetName(), "c");
    EXPECT_EQ(Grid->GetVisibleColumn(1)->GetName(), "a");
    EXPECT_EQ(Grid->GetVisibleColumn(2), nullptr);
    EXPECT_EQ(Grid->DisplayPosition(3), 1);
    EXPECT_EQ(Grid->Grid().horizontalHeader()->visualIndex(3), 1);
    // The header shows row 0 of the store.
    EXPECT_EQ(Grid->Model().headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), "c");
}

TEST_F(GridWidgetTest, FilterWordsMustEachOccurInSomeVisibleColumn)
{
    // Row 1 has the two words in separate cells, row 3 has both in one cell, and row 4 has "cd"
    // only in the column hidden below, so "ab cd" must not find it.
    Fill({"xAB|Cd|", "ab|x|y", "cd ab|no|", "none|xab|cd"});
    // The key column holds "1".."4"; a hidden column is never searched either.
    Grid->GetColumn(3)->SetSizeMode(TNyvGridColumnSizeMode::Hidden);
    struct Case
    {
        const char *Name;
        QString Text;
        QStringList Shown;
    };
    const Case cases[] = {
        {"empty text shows every row", "", {"1", "2", "3", "4"}},
        {"two words in two columns", "ab cd", {"1", "3"}},
        {"words in any order and case", "CD AB", {"1", "3"}},
        {"blanks only show every row", "   ", {"1", "2", "3", "4"}},
        {"the key column is not searched", "2", {}},
        {"hidden columns are not searched", "y", {}},
    };
    for (const Case &c : cases) {
        Grid->ApplyFilter(c.Text);
        EXPECT_EQ(ShownKeys(), c.Shown) << c.Name;
    }
    // With every column hidden even a blank filter shows nothing, unlike the blank case above,
    // where columns were visible.
    Grid->GetColumn(1)->SetSizeMode(TNyvGridColumnSizeMode::Hidden);
    Grid->GetColumn(2)->SetSizeMode(TNyvGridColumnSizeMode::Hidden);
    Grid->ApplyFilter(" ");
    EXPECT_EQ(ShownKeys(), QStringList()) << "no visible column hides every data row";
}

TEST_F(GridWidgetTest, TypingIntoTheFilterBoxFiltersOnlyWhileTheBoxIsOn)
{
    Fill({"apple|red|", "banana|yellow|", "cherry|red|"});
    Grid->show();
    // The text goes into the box but has no effect yet: GetFilter reports an empty filter until
    // the option is on.
    Grid->SetFilter("red");
    EXPECT_EQ(ShownKeys(), QStringList({"1", "2", "3"})) << "the box is off";
    EXPECT_EQ(Grid->GetFilter(), "");

    Grid->SetOptions({TNyvGridOption::Filter});
    EXPECT_TRUE(Grid->FilterBox().isVisible());
    EXPECT_EQ(ShownKeys(), QStringList({"1", "3"})) << "switching the box on applies its text";
    // Typed behind the "red" already there, giving "red ch", which only cherry meets. Three
    // backspaces then take it back to "red".
    QTest::keyClicks(&Grid->FilterEdit(), " ch");
    EXPECT_EQ(ShownKeys(), QStringList({"3"}));
    QTest::keyClick(&Grid->FilterEdit(), Qt::Key_Backspace);
    QTest::keyClick(&Grid->FilterEdit(), Qt::Key_Backspace);
    QTest::keyClick(&Grid->FilterEdit(), Qt::Key_Backspace);
    EXPECT_EQ(ShownKeys(), QStringList({"1", "3"}));

    Grid->SetOptions({});
    EXPECT_FALSE(Grid->FilterBox().isVisible());
    EXPECT_EQ(ShownKeys(), QStringList({"1", "2", "3"})) << "no rows stay hidden behind the box";
}

TEST_F(GridWidgetTest, StretchedColumnsFollowTheWidthAndTheVerticalBar)
{
    Fill({"x|y|z"});
    Grid->GetColumn(1)->SetSizeMode(TNyvGridColumnSizeMode::Fixed);
    Grid->GetColumn(1)->SetWidth(100);
    Grid->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Grid.get()));
    QHeaderView *header = Grid->Grid().horizontalHeader();
    // A lambda, because the waiting checks evaluate it again on each try while the layout settles.
    // The bar's width is passed as 0, as the viewport's width already leaves the bar out; 100 is
    // the fixed column and 2 the stretched ones.
    const auto expected = [&] {
        const QWidget *viewport = Grid->Grid().viewport();
        return GridStretchWidth(
            GridFreeWidth(viewport->width(), Grid->Grid().verticalScrollBar()->isVisible(), 0), 100,
            2);
    };
    EXPECT_EQ(header->sectionSize(1), 100);
    EXPECT_EQ(header->sectionSize(2), expected());
    EXPECT_EQ(header->sectionSize(0), 0);

    const int before = header->sectionSize(2);
    Grid->resize(600, 300);
    QTRY_COMPARE_WITH_TIMEOUT(header->sectionSize(2), expected(), 10000);
    EXPECT_GT(header->sectionSize(2), before);

    // Enough rows bring the vertical bar: the stretched columns make room for it once.
    const int wide = header->sectionSize(2);
    // Counted from here, so the checks below see only what the added rows cause.
    const int resizes = Grid->ResizeCount();
    // The 200 rows go in as one update, and the bar they bring may cost one new layout and no
    // more.
    Grid->BeginUpdate();
    for (int i = 0; i < 200; ++i)
        Grid->SetCell(Grid->AddRow(), 1, "more");
    Grid->EndUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(Grid->Grid().verticalScrollBar()->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(header->sectionSize(2), expected(), 10000);
    EXPECT_LT(header->sectionSize(2), wide);
    EXPECT_EQ(Grid->ResizeCount(), resizes + 1);
    for (int i = 0; i < 50; ++i)
        Grid->SetCell(Grid->AddRow(), 1, "still more");
    // Lets a queued layout run, if there is one, before the count is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(Grid->ResizeCount(), resizes + 1) << "further rows do not lay out again";
}

TEST_F(GridWidgetTest, BusyAndOptionsChangeOnlyOnADifferentValue)
{
    Grid->show();
    EXPECT_FALSE(Grid->GetBusy());
    // Without an argument this means busy, so the later call with true repeats the present state.
    Grid->SetBusy();
    EXPECT_TRUE(Grid->GetBusy());
    EXPECT_TRUE(Grid->BusyIndicator().isVisible());
    Grid->SetBusy(true);
    EXPECT_TRUE(Grid->GetBusy());
    Grid->SetReady();
    EXPECT_FALSE(Grid->BusyIndicator().isVisible());

    Fill({"a|b|c", "d|e|f"});
    Grid->SetOptions({TNyvGridOption::ReadOnly});
    // View row 0 is the first data row, since the view does not count the header.
    EXPECT_FALSE(Grid->Model().flags(Grid->Model().index(0, 1)).testFlag(Qt::ItemIsEditable));
    Grid->SetFilter("zzz");
    EXPECT_EQ(Grid->GetFilter(), "") << "the box is off";
    EXPECT_EQ(ShownKeys(), QStringList({"1", "2"}));
    Grid->SetOptions({TNyvGridOption::ReadOnly});
    EXPECT_EQ(ShownKeys(), QStringList({"1", "2"})) << "the same options change nothing";
    Grid->SetOptions({});
    EXPECT_TRUE(Grid->Model().flags(Grid->Model().index(0, 1)).testFlag(Qt::ItemIsEditable));
}

TEST_F(GridWidgetTest, SortKeepsRowsStableAndTheKeyLookupCurrent)
{
    Fill({"b|2|", "a|1|", "B|3|", "a|0|"});
    // Each key is a stored column and whether it ascends. "a" comes before "b" and "B", which
    // count as equal, so keys 2, 4 and 1, 3 keep the order in which they were added.
    Grid->Model().Sort({{1, true}});
    EXPECT_EQ(ShownKeys(), QStringList({"2", "4", "1", "3"})) << "case-folded, stable";
    // Column a descending puts the two b rows first, and column b ascending then orders each pair:
    // 2 before 3, 0 before 1.
    Grid->Model().Sort({{1, false}, {2, true}});
    EXPECT_EQ(ShownKeys(), QStringList({"1", "3", "4", "2"}));
    // The sort moves the stored rows. Key 4 is the third one shown, so it is in row 3 after the
    // header; a lookup kept from before the sort would still say 2.
    EXPECT_EQ(Grid->Model().RowOfKey("4"), 3);
    EXPECT_EQ(Grid->Model().RowOfKey("9"), -1);
}

} // namespace
