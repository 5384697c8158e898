/*
 * Checks tables of texts held in memory and the tab-separated form in which they are exported,
 * imported and saved. Rows are addressed by an integer ID and cells by a column position from 0;
 * exports list rows by ascending ID, whatever the order of adding, so the expected strings do too.
 * Failing calls go through one helper that turns an exception into text, and the content is then
 * exported again to show what the failure left behind. The packed form of a row is tested apart,
 * once on the heap and once on a memory pool.
 */
#include "_RIDU.DAL.h"
#include "rtl/Classes.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Folds the exception's type and message into one string, so a single comparison checks both.
// Handlers are tried from top to bottom, so a type derived from another one in the list has to
// stand above it.
QString ErrorOf(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const EStringTableError &E) {
        return "EStringTableError: " + E.Message();
    } catch (const EQorError &E) {
        return "EQorError: " + E.Message();
    } catch (const EListError &E) {
        return "EListError: " + E.Message();
    } catch (const EConvertError &E) {
        return "EConvertError: " + E.Message();
    }
    // Reached when the action threw nothing. An exception of a type not listed leaves this
    // function and fails the calling test.
    return "none";
}

// A table of three columns with the rows 1 and 2.
class Table : public ::testing::Test
{
protected:
    // FTable is built by its member initializer before this body runs. The framework makes a new
    // fixture for each test, so rows changed in one test don't reach another.
    Table()
    {
        FTable.AddRow(1, {"1", "Ann", "a"});
        FTable.AddRow(2, {"2", "Bob", "b"});
    }
    // Takes a row ID, not a position, and collects the cells in column order.
    QStringList RowOf(int32_t ARowID) const
    {
        QStringList cells;
        for (int i = 0; i < FTable.ColumnCount(); ++i)
            cells << FTable.Cells(ARowID, i);
        return cells;
    }

    // Two columns differ only in case, so a lookup that ignores case has two candidates.
    TStringTable FTable {"people", {"id", "Name", "name"}};
};

TEST_F(Table, ColumnsKeepDuplicatesAndFindTheFirst)
{
    EXPECT_EQ(FTable.Name(), "people");
    EXPECT_EQ(FTable.ColumnCount(), 3);
    EXPECT_EQ(FTable.Columns(2), "name");
    // Both position 1 and position 2 match without regard to case; the lower one wins. An unknown
    // name gives -1 instead of an exception.
    EXPECT_EQ(FTable.ColumnIndex("NAME"), 1);
    EXPECT_EQ(FTable.FindColumn("NAME"), 1);
    EXPECT_EQ(FTable.ColumnIndex("title"), -1);
    EXPECT_EQ(FTable.FindColumn("title"), -1);
    TStringTable accented("t", {"Größe"});
    // The sharp s is not expanded to SS, so the two spellings stay different names.
    EXPECT_EQ(accented.ColumnIndex("GRÖSSE"), -1);
    // Here only Ö against ö differs beyond a-z, and FindColumn folds it.
    EXPECT_EQ(accented.FindColumn("GRÖßE"), 0);
}

TEST_F(Table, RowErrors)
{
    struct Case
    {
        const char *what;
        std::function<void(TStringTable &)> action;
        QString error;
    };
    // Each action breaks one rule and keeps the others, so the message shows which check fired.
    // Row 9 is absent while column 0 exists; row 1 exists while -1 and 3 lie just outside the
    // columns 0 to 2.
    const QList<Case> cases = {
        {"short row",
            [](TStringTable &T) {
                T.AddRow(3, {"3", "Cy"});
            },
            "EQorError: Cannot add row: invalid values array size"},
        {"long row",
            [](TStringTable &T) {
                T.AddRow(3, {"3", "Cy", "c", "x"});
            },
            "EQorError: Cannot add row: invalid values array size"},
        {"duplicate",
            [](TStringTable &T) {
                // The number of values is right, so it is the ID that is refused. Row 2 must still
                // hold Bob afterwards.
                T.AddRow(2, {"2", "Bo", "b"});
            },
            "EListError: Duplicates not allowed"},
        {"delete unknown", [](TStringTable &T) { T.DeleteRow(9); }, "EListError: Item not found"},
        {"cell of unknown row", [](TStringTable &T) { T.GetCell(9, 0); },
            "EListError: Item not found"},
        {"set cell of unknown row", [](TStringTable &T) { T.SetCell(9, 0, "x"); },
            "EListError: Item not found"},
        {"update unknown row", [](TStringTable &T) { T.UpdateRow(9, {"id"}, {"9"}); },
            "EListError: Item not found"},
        {"column -1", [](TStringTable &T) { T.GetCell(1, -1); },
            "EQorError: Invalid column index -1 (of 3 columns total)"},
        {"column count", [](TStringTable &T) { T.GetCell(1, 3); },
            "EQorError: Invalid column index 3 (of 3 columns total)"},
        {"set column count", [](TStringTable &T) { T.SetCell(1, 3, "x"); },
            "EQorError: Invalid column index 3 (of 3 columns total)"},
        {"column name", [](TStringTable &T) { T.GetColumn(5); },
            "EQorError: Invalid column index 5 (of 3 columns total)"},
        {"update counts",
            [](TStringTable &T) {
                // Both names are known and the row exists, so only the counts disagree. They are
                // compared before a cell is written: the id stays 1, not 7.
                T.UpdateRow(1, {"id", "name"}, {"7"});
            },
            "EQorError: Cannot update row #1: 2 field names for 1 values"},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so no case depends on what an earlier one did.
        TStringTable table("t", {"id", "Name", "name"});
        table.AddRow(1, {"1", "Ann", "a"});
        table.AddRow(2, {"2", "Bob", "b"});
        EXPECT_EQ(ErrorOf([&] { c.action(table); }), c.error) << c.what;
        EXPECT_FALSE(table.ContainsRow(3)) << c.what;
        // A row is its ID followed by the cells, hence the doubled 1 and 2. Rows are joined by
        // line ends with none after the last.
        EXPECT_EQ(table.ExportData(), "1\t1\tAnn\ta\n2\t2\tBob\tb") << c.what;
    }
}

TEST_F(Table, UpdateRowSetsFieldsUpToAnUnknownOne)
{
    TStringTable table("t", {"a", "b", "c"});
    table.AddRow(5, {"1", "2", "3"});
    // Fields are applied in the order given, without undoing: "A" sets column a to 10, "x" raises,
    // and "b" is never reached, so that cell keeps 2.
    EXPECT_EQ(ErrorOf([&] {
        table.UpdateRow(5, {"A", "x", "b"}, {"10", "99", "20"});
    }),
        "EQorError: Invalid field name: x");
    EXPECT_EQ(table.Cells(5, 0), "10");
    EXPECT_EQ(table.Cells(5, 1), "2");
    // Names may come in another order than the columns and in another case.
    table.UpdateRow(5, {"c", "B"}, {"30", "20"});
    EXPECT_EQ(table.ExportRow(5), "5\t10\t20\t30");
}

TEST_F(Table, RowsComeAndGo)
{
    // Deleting frees the ID, so adding row 1 again below is no duplicate.
    EXPECT_TRUE(FTable.DeleteRow(1));
    EXPECT_FALSE(FTable.ContainsRow(1));
    FTable.AddRow(1, {"1", "Ada", "x"});
    EXPECT_EQ(RowOf(1), QStringList({"1", "Ada", "x"}));
    FTable.SetCell(2, 1, "Bea");
    EXPECT_EQ(FTable.GetCell(2, 1), "Bea");
    // IDs may be negative and sort as numbers, so -4 comes first. Its three empty cells show as
    // three tabs, one in front of each cell.
    FTable.AddRow(-4, {"", "", ""});
    EXPECT_EQ(FTable.ExportData(), "-4\t\t\t\n1\t1\tAda\tx\n2\t2\tBea\tb");
}

TEST(PackedTexts, GiveBackEveryTextAsItWasAndAfterEachReplacement)
{
    // The first character takes two UTF-16 units, so this text has 4 units for 3 characters.
    const QString surrogates = QString::fromUtf8("\xF0\x9F\x98\x80 z");
    const QString long_ = QString(70000, QLatin1Char('x')); // ends beyond 16 bits
    struct Case
    {
        const char *Name;
        QStringList Texts;
    };
    const Case cases[] = {
        {"no texts", {}},
        {"one empty text", {""}},
        {"empties around a text", {"", "a", ""}},
        {"texts of many lengths", {"1", "Ann", "", "a longer text with blanks", "Zz"}},
        {"a pair of surrogates", {surrogates, "b"}},
        {"a text longer than 65535 units", {"a", long_, "c"}},
    };
    // Declared outside the loops because the pool must outlive every packed row that takes memory
    // from it.
    std::pmr::unsynchronized_pool_resource pool(RowPoolOptions());
    // The casts give both elements one type, without which the list's type can't be deduced.
    for (TPackedTexts::TPool *from :
        {static_cast<TPackedTexts::TPool *>(nullptr), static_cast<TPackedTexts::TPool *>(&pool)}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (from ? " from a pool" : " from the heap"));
            TPackedTexts packed(c.Texts, from);
            EXPECT_EQ(packed.Count(), c.Texts.size());
            EXPECT_EQ(packed.ToList(), c.Texts);
            // Each position replaced in turn, by a longer text, by an empty one and by a text of
            // the row itself (a view into the block being replaced).
            QStringList expected = c.Texts;
            // With "", "a", "" position 1 becomes "a+more", then empty, then the last text. The
            // whole list is compared after each step, so a shifted neighbour would show.
            for (int i = 0; i < expected.size(); ++i) {
                for (const QString &value : {expected[i] + "+more", QString()}) {
                    expected[i] = value;
                    packed.Set(i, value);
                    EXPECT_EQ(packed.ToList(), expected) << "position " << i;
                }
                expected[i] = expected.last();
                // Set must read the new text before it gives up the old block. At the last
                // position the text is replaced by itself.
                packed.Set(i, packed.At(packed.Count() - 1));
                EXPECT_EQ(packed.ToList(), expected) << "position " << i << " from the block";
            }
            const TPackedTexts copy = packed;
            EXPECT_EQ(copy.ToList(), expected);
            // A count instead of a list gives that many empty texts.
            EXPECT_EQ(TPackedTexts(static_cast<int>(c.Texts.size()), from).ToList(),
                QStringList(c.Texts.size(), QString()));
            TPackedTexts moved = std::move(packed);
            EXPECT_EQ(moved.ToList(), expected);
            // Assigns over an object that already holds texts, mostly with a different count.
            moved = TPackedTexts(QStringList {"after"}, from);
            EXPECT_EQ(moved.ToList(), QStringList {"after"});
        }
    }
}

TEST(TableText, Export)
{
    TStringTable empty("e", {});
    // The header's line end is written even without columns or rows.
    EXPECT_EQ(empty.ExportTable(), "#\n");
    TStringTable noRows("n", {"id", "title"});
    EXPECT_EQ(noRows.ExportTable(), "#\tid\ttitle\n");
    TDataset dataset("d", {"id", "title"});
    // A date counts whole days and a time is a fraction of a day, so adding them gives the moment.
    dataset.SetTimestamp(EncodeDate(2024, 3, 15) + EncodeTime(8, 5, 9, 0));
    dataset.AddRow(10, {"10", "j"});
    // Added after 10 but exported before it: IDs are ordered as numbers, while as texts "10" would
    // precede "2".
    dataset.AddRow(2, {"2", "b"});
    EXPECT_EQ(dataset.ExportHeader(), "2024-03-15 08:05:09\n#\tid\ttitle\n");
    EXPECT_EQ(dataset.ExportTable(), "2024-03-15 08:05:09\n#\tid\ttitle\n2\t2\tb\n10\t10\tj");
}

TEST(TableText, Import)
{
    TStringTable table("t", {"old"});
    table.AddRow(1, {"x"});
    // Blank lines are skipped, both kinds of line end are accepted and blanks around names, IDs
    // and cells are trimmed. The doubled tab in the header makes no column, but the tab that ends
    // row 3 does make an empty cell.
    table.ImportTable("\n  \r\n # \tid\t\t title \r\n 7\t 7 \tseven\r\n\n3\t3\t\n");
    EXPECT_EQ(table.ColumnCount(), 2);
    EXPECT_EQ(table.Columns(1), "title");
    EXPECT_FALSE(table.ContainsRow(1));
    EXPECT_EQ(table.ExportData(), "3\t3\t\n7\t7\tseven");

    struct Case
    {
        QString text;
        QString error;
    };
    // "#\tid" fails because its header line isn't ended. "1 1" has no tab to separate the ID from
    // the cells, and the ID doesn't count as a cell: "1\ta\tb" has two for one column.
    const QList<Case> cases = {
        {"", "EStringTableError: Cannot import table: invalid input"},
        {"#\tid", "EStringTableError: Cannot import table: invalid input"},
        {"\n\n", "EStringTableError: Cannot import table: invalid input"},
        {"id\tname\n", "EStringTableError: Cannot import table: invalid header"},
        {"#\tid\n1 1\n", "EStringTableError: Cannot import table: invalid row data"},
        {"#\tid\n1\ta\tb\n", "EStringTableError: Cannot import table: invalid row size"},
        {"#\tid\tname\n1\ta\n", "EStringTableError: Cannot import table: invalid row size"},
        {"#\tid\nx\ta\n", "EConvertError: 'x' is not a valid integer value"},
        {"#\tid\n1\ta\n1\tb\n", "EListError: Duplicates not allowed"},
    };
    for (const Case &c : cases) {
        TStringTable target("t", {"k"});
        target.AddRow(1, {"v"});
        EXPECT_EQ(ErrorOf([&] { target.ImportTable(c.text); }), c.error) << c.text.toStdString();
        // A failed import changes neither columns nor rows, even when, as with the duplicate, the
        // first row was readable.
        EXPECT_EQ(target.ExportTable(), "#\tk\n1\tv") << c.text.toStdString();
    }
    TDataset dataset("d", {"k"});
    dataset.SetTimestamp(EncodeDate(2024, 1, 2));
    // A dataset expects a timestamp line ahead of the columns.
    EXPECT_EQ(ErrorOf([&] { dataset.ImportTable("#\tid"); }),
        "EStringTableError: Cannot import table: invalid data header");
    // The timestamp and header are readable and the row fails, yet the old timestamp stays as
    // well.
    EXPECT_EQ(ErrorOf([&] { dataset.ImportTable("2030-01-01 00:00:00\n#\tid\n1\ta\tb\n"); }),
        "EStringTableError: Cannot import table: invalid row size");
    EXPECT_EQ(dataset.ExportTable(), "2024-01-02 00:00:00\n#\tk\n");
}

TEST(TableText, NewHeaderDropsRowsOfTheOldColumns)
{
    TStringTable table("t", {"a"});
    table.AddRow(1, {"x"});
    // Returns the text after the header line. The old row has one cell for three columns, so it is
    // dropped; reading its third cell then reports a missing row.
    EXPECT_EQ(table.ImportHeader("#\ta\tb\tc\nrest"), "rest");
    EXPECT_EQ(table.ColumnCount(), 3);
    EXPECT_FALSE(table.ContainsRow(1));
    EXPECT_EQ(ErrorOf([&] { table.GetCell(1, 2); }), "EListError: Item not found");
}

TEST(TableText, DatasetFileRoundTrip)
{
    // The folder and its files are removed when this object goes out of scope.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("tasks.tsv");
    TDataset saved("tasks", {"id", "title", "note"});
    // Whole seconds, since the text form holds no smaller part and the timestamps are compared for
    // equality below.
    saved.SetTimestamp(EncodeDate(2025, 12, 31) + EncodeTime(23, 59, 58, 0));
    saved.AddRow(1, {"1", "Käse → Brot", ""});
    saved.AddRow(20, {"20", "", "second"});
    saved.SaveToFile(path);

    // Starts with another column, so a match can only come from the file.
    TDataset loaded("other", {"x"});
    loaded.LoadFromFile(path);
    EXPECT_EQ(loaded.Timestamp(), saved.Timestamp());
    EXPECT_EQ(loaded.ExportTable(), saved.ExportTable());
    EXPECT_EQ(loaded.Cells(1, 1), "Käse → Brot");
    EXPECT_EQ(loaded.Cells(20, 1), "");

    EXPECT_THROW(loaded.LoadFromFile(folder.filePath("missing.tsv")), EQorError);
    // Saving doesn't create missing folders.
    EXPECT_THROW(saved.SaveToFile(folder.filePath("no/such/folder/x.tsv")), EQorError);
}

} // namespace
