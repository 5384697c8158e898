/*
 * Tests the Kanban model without any widgets: the order of cards in a column, the record number
 * links between them, and what a drop reports. The fixture builds two linked columns and an empty
 * one and records each reported move, so a drop can be checked by the visible order (Chains), by
 * the links (BrokenLinks) and by the recorded TMove. Parameterised tables cover drops and the
 * arranging of linked rows, and separate tests cover columns, mock cards and deletion. Links use
 * record numbers, with 0 for no neighbour, while rows and columns count from 0.
 */
#include "ControlsFixture.h"
#include "widgets/NYV.Kanban.Model.h"

#include "rtl/Classes.h"

#include <optional>

namespace {

// A drop as the callback reported it, held as record numbers. The defaulted comparison covers
// every field, so a case must state the old and the new neighbours as well as the column.
struct TMove
{
    int32_t RecNo = 0;
    int32_t OldPrev = 0;
    int32_t OldNext = 0;
    int32_t NewPrev = 0;
    int32_t NewNext = 0;
    int Col = 0;
    bool operator==(const TMove &) const = default;
};

void PrintTo(const TMove &AMove, std::ostream *AStream)
{
    *AStream << "#" << AMove.RecNo << " old " << AMove.OldPrev << "/" << AMove.OldNext << " new "
             << AMove.NewPrev << "/" << AMove.NewNext << " col " << AMove.Col;
}

// A board model with three columns: A(1) B(2) C(3) chained in the first, D(4) E(5) in the
// second, the third empty. Moves are recorded as the board reports them.
class KanbanModelTest : public testing::Test
{
protected:
    void SetUp() override
    {
        Model.SetColumns({"To do", "Doing", "Done"});
        Add(0, "A", 1, 2);
        Add(0, "B", 2, 3);
        Add(0, "C", 3, 0);
        Add(1, "D", 4, 5);
        Add(1, "E", 5, 0);
        // Set after the cards are added, so Moves starts empty. The column is read from the card
        // itself while the callback runs and is expected to be the new one, so the card must
        // already have moved when it is reported.
        Model.SetOnItemMove([this](TNyvKanbanItem &AItem, const TNyvKanbanItemData &AOld,
                                const TNyvKanbanItemData &ANew) {
            Moves.push_back({AItem.DATA.recno, AOld.prevno, AOld.nextno, ANew.prevno, ANew.nextno,
                AItem.Col()});
        });
    }

    // Only nextno is set here, the way a row from the server carries its link. The prevno values
    // in the expected moves have to come from the model.
    TNyvKanbanItem &Add(int ACol, const QString &ATitle, int32_t ARecNo, int32_t ANext)
    {
        TNyvKanbanItem &item = Model.AddItem(ACol);
        item.SetTitle(ATitle);
        item.DATA.recno = ARecNo;
        item.DATA.nextno = ANext;
        return item;
    }
    // Looks a card up by title, so the tests can name it wherever it has moved. Titles must be
    // unique, since the first match wins.
    TNyvKanbanItem &Card(const QString &ATitle)
    {
        for (int c = 0; c < Model.ColumnCount(); ++c) {
            for (int r = 0; r < Model.Columns(c).ItemCount(); ++r) {
                if (Model.Items(c, r).Title() == ATitle)
                    return Model.Items(c, r);
            }
        }
        throw std::runtime_error("no such card");
    }
    // The titles of every column, columns separated by "|".
    QString Chains() const
    {
        // The order comes from the cards' positions and not from their links. The start position
        // reads "A B C|D E|", where the trailing "|" marks the empty third column.
        QStringList columns;
        for (int c = 0; c < Model.ColumnCount(); ++c) {
            QStringList titles;
            for (int r = 0; r < Model.Columns(c).ItemCount(); ++r)
                titles.append(Model.Items(c, r).Title());
            columns.append(titles.join(' '));
        }
        return columns.join('|');
    }
    // Every card whose nextno does not name the card below it.
    QStringList BrokenLinks() const
    {
        // Compares links with positions. After A moves below C the column reads B C A, so nextno
        // must be 3 for B, 1 for C and 0 for A. Any card still holding its old link is listed.
        QStringList broken;
        for (int c = 0; c < Model.ColumnCount(); ++c) {
            const TNyvKanbanColumn &column = Model.Columns(c);
            for (int r = 0; r < column.ItemCount(); ++r) {
                const int32_t below
                    = r + 1 < column.ItemCount() ? column.Items(r + 1).DATA.recno : 0;
                if (column.Items(r).DATA.nextno != below)
                    broken.append(column.Items(r).Title());
            }
        }
        return broken;
    }

    // Declared before Model, so it is constructed first and destroyed after it.
    TLogCapture Log;
    TNyvKanbanModel Model;
    std::vector<TMove> Moves;
};

struct TDropCase
{
    const char *Name;
    const char *Source;
    // A card's title, or "#n" for the free part of column n.
    const char *Target;
    // Used only for a drop on a card. A drop on "#n" ignores it.
    bool LowerHalf;
    const char *Chains;
    // Empty when the drop must leave everything in place, return false and report nothing.
    std::optional<TMove> Move;
};

// The move fields are recno, old previous, old next, new previous, new next, column. In the first
// case A leaves B C and goes in after C, which gives {1, 0, 2, 3, 0, 0}. On the upper half it goes
// in before C, between 2 and 3. In the last four cases the card would end up where it already is.
const TDropCase DropCases[] = {
    {"FirstOntoLowerHalfOfLast", "A", "C", true, "B C A|D E|", TMove {1, 0, 2, 3, 0, 0}},
    {"FirstOntoUpperHalfOfLast", "A", "C", false, "B A C|D E|", TMove {1, 0, 2, 2, 3, 0}},
    {"LastOntoUpperHalfOfFirst", "C", "A", false, "C A B|D E|", TMove {3, 2, 0, 0, 1, 0}},
    {"MiddleOntoLowerHalfOfLast", "B", "C", true, "A C B|D E|", TMove {2, 1, 3, 3, 0, 0}},
    {"MiddleOntoCardOfOtherColumn", "B", "D", false, "A C|B D E|", TMove {2, 1, 3, 0, 4, 1}},
    {"LastOntoLowerHalfOfCardOfOtherColumn", "C", "D", true, "A B|D C E|",
        TMove {3, 2, 0, 4, 5, 1}},
    {"IntoEmptyColumn", "C", "#2", false, "A B|D E|C", TMove {3, 2, 0, 0, 0, 2}},
    {"OntoFreePartOfOtherColumn", "A", "#1", false, "B C|D E A|", TMove {1, 0, 2, 5, 0, 1}},
    {"OntoItself", "B", "B", true, "A B C|D E|", std::nullopt},
    {"OntoOwnPlaceBelowItsPredecessor", "B", "A", true, "A B C|D E|", std::nullopt},
    {"OntoOwnPlaceAboveItsSuccessor", "B", "C", false, "A B C|D E|", std::nullopt},
    {"OntoFreePartOfItsOwnColumn", "B", "#0", false, "A B C|D E|", std::nullopt},
};

void PrintTo(const TDropCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

class KanbanDropTest : public KanbanModelTest, public testing::WithParamInterface<TDropCase>
{ };

TEST_P(KanbanDropTest, DropsMoveRelinkAndReportTheCard)
{
    const TDropCase &drop = GetParam();
    TNyvKanbanItem &source = Card(drop.Source);
    bool moved = false;
    // The column is read as a single digit, so "#2" becomes '2' - '0' = 2.
    if (drop.Target[0] == '#')
        moved = Model.DropOnColumn(source, Model.Columns(drop.Target[1] - '0'));
    else
        moved = Model.DropOnItem(source, Card(drop.Target), drop.LowerHalf);

    EXPECT_EQ(Chains(), drop.Chains);
    EXPECT_EQ(moved, drop.Move.has_value());
    if (drop.Move) {
        // Asserted, not just expected, because the next line reads the first element.
        ASSERT_EQ(Moves.size(), 1u);
        EXPECT_EQ(Moves[0], *drop.Move);
    } else {
        EXPECT_TRUE(Moves.empty());
    }
    // Checked after refused drops too, since those must not disturb a link either.
    EXPECT_EQ(BrokenLinks(), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Moves, KanbanDropTest, testing::ValuesIn(DropCases),
    [](const testing::TestParamInfo<TDropCase> &AInfo) { return std::string(AInfo.param.Name); });

// The first drop gives B C A and the second puts A back before B. The second report must start
// from the links the first one set, previous 3 and next 0, and not from those A was added with.
TEST_F(KanbanModelTest, ASecondMoveReportsTheLinksTheFirstOneSet)
{
    ASSERT_TRUE(Model.DropOnItem(Card("A"), Card("C"), true));
    ASSERT_TRUE(Model.DropOnItem(Card("A"), Card("B"), false));
    EXPECT_EQ(Chains(), "A B C|D E|");
    ASSERT_EQ(Moves.size(), 2u);
    EXPECT_EQ(Moves[1], (TMove {1, 3, 0, 0, 2, 0}));
    EXPECT_EQ(Card("A").DATA.prevno, 0);
    EXPECT_EQ(Card("C").DATA.prevno, 2);
}

// A cell is written as row, then column, so C at the end of the first column is (2, 0). The links
// read previous -> card -> next: A goes from #0 -> #1 -> #2 to #3 -> #1 -> #0.
TEST_F(KanbanModelTest, ADropIsTracedWithTheCellsAndLinksBeforeAndAfter)
{
    ASSERT_TRUE(Model.DropOnItem(Card("A"), Card("C"), true));
    const QString lines = Log.Lines().join('\n');
    EXPECT_TRUE(lines.contains(">> Kanban item drop // target: cell (2, 0), row #3 (C)"))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains("old cell (0, 0), row #1 (A)")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("old data: [0, 0] @ #0 -> #1 -> #2")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("new cell (2, 0), row #1 (A)")) << lines.toStdString();
    EXPECT_TRUE(lines.contains("new data: [0, 0] @ #3 -> #1 -> #0")) << lines.toStdString();
}

// Covers both directions: a foreign card dropped here, and a card of this board dropped on a
// foreign column, asked of either model. Every attempt must return false and leave both boards and
// the move list as they were.
TEST_F(KanbanModelTest, CardsOfAnotherBoardAreRefused)
{
    TNyvKanbanModel other;
    other.SetColumns({"Elsewhere"});
    TNyvKanbanItem &stranger = other.AddItem(0);
    stranger.DATA.recno = 9;

    EXPECT_FALSE(Model.DropOnItem(stranger, Card("A"), true));
    EXPECT_FALSE(Model.DropOnColumn(stranger, Model.Columns(2)));
    EXPECT_FALSE(other.DropOnColumn(Card("A"), other.Columns(0)));
    EXPECT_FALSE(Model.DropOnColumn(Card("A"), other.Columns(0)));
    EXPECT_EQ(Chains(), "A B C|D E|");
    EXPECT_EQ(other.Columns(0).ItemCount(), 1);
    EXPECT_EQ(stranger.Column(), &other.Columns(0));
    EXPECT_TRUE(Moves.empty());
}

// LoopTraced says whether arranging must log that it broke off a loop. The order must come out as
// stated in either case, with no card lost.
struct TChainCase
{
    const char *Name;
    // Cards in the order they are added: title, recno, nextno.
    std::vector<std::tuple<const char *, int32_t, int32_t>> Cards;
    const char *Arranged;
    bool LoopTraced;
};

// In the first case no card points at A, so the chain reads 1, 2, 3 whatever the order of adding.
// Two cards linked to each other have no such start and begin with the one added first. Cards that
// the chain does not reach follow after it, as X does, and cards without record numbers keep the
// order in which they were added.
const TChainCase ChainCases[] = {
    {"AddedOutOfOrder", {{"C", 3, 0}, {"A", 1, 2}, {"B", 2, 3}}, "A B C", false},
    {"TwoCardsLinkedToEachOther", {{"A", 1, 2}, {"B", 2, 1}}, "A B", true},
    {"ACardLinkedToItself", {{"A", 1, 1}, {"B", 2, 0}}, "A B", true},
    {"CardsTheChainDoesNotReachFollow", {{"A", 1, 2}, {"X", 7, 9}, {"B", 2, 0}}, "A B X", false},
    {"ALinkToAnotherColumnEndsTheChain", {{"A", 1, 4}, {"B", 2, 1}}, "B A", false},
    {"CardsWithoutRecordNumbers", {{"P", 0, 0}, {"Q", 0, 0}, {"R", 0, 0}}, "P Q R", false},
};

void PrintTo(const TChainCase &ACase, std::ostream *AStream)
{
    *AStream << ACase.Name;
}

class KanbanChainTest : public testing::TestWithParam<TChainCase>
{ };

TEST_P(KanbanChainTest, ArrangeRowsOrdersTheColumnAlongItsChain)
{
    TLogCapture log;
    TNyvKanbanModel model;
    model.SetColumns({"Only", "Other"});
    for (const auto &[title, recno, next] : GetParam().Cards) {
        TNyvKanbanItem &item = model.AddItem(0);
        item.SetTitle(title);
        item.DATA.recno = recno;
        item.DATA.nextno = next;
    }
    // Record number 4 exists only in the second column. The case with A linked to 4 needs it, to
    // show that a link does not pull in a card from another column.
    TNyvKanbanItem &other = model.AddItem(1);
    other.DATA.recno = 4;

    model.ArrangeRows();

    QStringList titles;
    for (int r = 0; r < model.Columns(0).ItemCount(); ++r)
        titles.append(model.Items(0, r).Title());
    EXPECT_EQ(titles.join(' '), GetParam().Arranged);
    EXPECT_EQ(log.Lines().join('\n').contains("ArrangeRows: ENDLESS LOOP DETECTED? Aborting..."),
        GetParam().LoopTraced);
}

INSTANTIATE_TEST_SUITE_P(Chains, KanbanChainTest, testing::ValuesIn(ChainCases),
    [](const testing::TestParamInfo<TChainCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST(KanbanColumnsTest, ColumnsAreMadeOnceWithHeaderColoursRepeatingAfterTheTenth)
{
    TLogCapture log;
    TNyvKanbanModel model;
    // An empty list makes no columns and does not use up the one chance to set them, so the next
    // call still works.
    model.SetColumns({});
    EXPECT_EQ(model.ColumnCount(), 0);
    QStringList names;
    for (int i = 0; i < 11; ++i)
        names.append(QString("C%1").arg(i));
    model.SetColumns(names);
    ASSERT_EQ(model.ColumnCount(), 11);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(model.Columns(i).Color(), COLUMN_COLORS[static_cast<size_t>(i)]) << i;
    // There are ten header colours, so the eleventh column, index 10, starts again at colour 0.
    EXPECT_EQ(model.Columns(10).Color(), COLUMN_COLORS[0]);
    EXPECT_EQ(model.Columns(10).Text(), "C10");

    model.SetColumns({"Again"});
    EXPECT_EQ(model.ColumnCount(), 11);
    EXPECT_TRUE(log.Lines().join('\n').contains(
        "WARNING: Cannot re-configure columns of the Kanban board."));
    // With eleven columns the valid indexes are 0 to 10, so 11 is the first one refused.
    EXPECT_THROW(model.AddItem(11), EListError);
}

TEST(KanbanColumnsTest, MockItemsFillFourColumnsAndNeedThem)
{
    TLogCapture log;
    TNyvKanbanModel small;
    small.SetColumns({"a", "b", "c"});
    // One column too few must throw before any card is added, as the count of 0 confirms.
    EXPECT_THROW(small.MockItems(), EListError);
    EXPECT_EQ(small.ItemCount(), 0);

    TNyvKanbanModel model;
    model.SetColumns({"a", "b", "c", "d"});
    model.MockItems();
    const auto titles = [&](int ACol) {
        QStringList result;
        for (int r = 0; r < model.Columns(ACol).ItemCount(); ++r)
            result.append(model.Items(ACol, r).Title());
        return result;
    };
    EXPECT_EQ(titles(0), QStringList({"Item 1", "Item 2"}));
    EXPECT_EQ(titles(1), QStringList({"Item 4"}));
    EXPECT_EQ(titles(2), QStringList());
    // Item 5 stands above item 3, so the mock cards do not simply follow their numbers.
    EXPECT_EQ(titles(3), QStringList({"Item 5", "Item 3"}));
    EXPECT_EQ(model.Items(3, 1).Text(), "Task #3 is here");
}

TEST_F(KanbanModelTest, DeletingACardTakesItOffItsColumn)
{
    Card("B").Delete();
    EXPECT_EQ(Chains(), "A C|D E|");
    EXPECT_EQ(Model.ItemCount(), 4);
    EXPECT_EQ(Model.FindRow(2), nullptr);
    // 0 means no record, so looking it up finds nothing.
    EXPECT_EQ(Model.FindRow(0), nullptr);
    EXPECT_EQ(Model.FindRow(5), &Card("E"));
}

} // namespace
