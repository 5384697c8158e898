// The server's grid control inside a real data-aware application: the dataset binding, the
// column properties, sorting and the search box, the current row from the server and from the
// user (mouse, arrow keys), cell edits, the row dialog after a double click (an injected clock,
// a dialog service the tests answer) and the plain mode.
#include "ApplicationFixture.h"
#include "RUX.GridCtrls.h"
#include "SampleServerProcess.h"
#include "dialogs/DialogService.h"

#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTest>

namespace {

// Input queries wait here until the test answers them.
class TAnsweredDialogs : public IDialogService
{
public:
    void ShowMessage(const QString &AMessage) override { Messages.append(AMessage); }
    // Records the text only and drops the close procedure, so code that waits for the answer to a
    // message dialog never gets one from this service.
    void MessageDialog(const QString &AMessage, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn,
        const TCloseDialogProc &) override
    {
        Messages.append(AMessage);
    }
    // Returns at once with the dialog still open, as a window that does not block would. Caption,
    // prompt and start value become one string, so a test compares all three at a time, as in "Set
    // fields|Values = |bob; blue; rome". A second query before an answer replaces the pending one.
    void InputQuery(const QString &ACaption, const QString &APrompt, const QString &AValue,
        const TInputCloseProc &ACloseProc) override
    {
        Queries.append(ACaption + "|" + APrompt + "|" + AValue);
        Pending = ACloseProc;
    }
    void Answer(TModalResult AResult, const QString &AText)
    {
        // Taken out of the member before the call, so that a procedure which opens another query
        // stores a new pending one that nothing here wipes. The explicit null is needed because a
        // moved-from function object need not be empty.
        TInputCloseProc pending = std::move(Pending);
        Pending = nullptr;
        // A fatal assertion in a helper leaves only the helper: the calling test is marked as
        // failed but runs on.
        ASSERT_TRUE(pending) << "no dialog is open";
        pending(AResult, AText);
    }

    QStringList Messages;
    QStringList Queries;
    TInputCloseProc Pending;
};

// Members of a JSON object without the outer braces, which DataSet adds. The record numbers equal
// the grid rows after loading, because row 0 is the header. The two "red" values give the sort
// tests a tie and the filter tests more than one match.
const QString People = R"("fields": ["a", "b", "c"], "data": [
    {"recno": 1, "values": ["ann", "red", "oslo"]},
    {"recno": 2, "values": ["bob", "blue", "rome"]},
    {"recno": 3, "values": ["cid", "red", "lima"]}])";

class GridControlTest : public ApplicationTest
{
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        auto dialogs = std::make_unique<TAnsweredDialogs>();
        // The plain pointer must be taken before the move. From then on the service slot owns the
        // object, and the tests reach it through this pointer only.
        Dialogs = dialogs.get();
        PreviousDialogs = SetDialogService(std::move(dialogs));
        // Qt reports a child as visible only when its ancestors are shown, so the visibility
        // checks of the tests depend on this call.
        Container->show();
    }
    void TearDown() override
    {
        // The application goes while the test's dialog service is still installed, and before the
        // base class tears down. A test that has already reset it does no harm here.
        App.reset();
        // Hands the former service back. The returned test service is dropped at once, so Dialogs
        // must not be used after this line.
        SetDialogService(std::move(PreviousDialogs));
        ApplicationTest::TearDown();
    }

    // A grid on "people" with both events bound and the given extra properties.
    void LayoutGrid(const QString &AProperties = {})
    {
        // Without extra properties no trailing comma may be left, or the layout would not be valid
        // JSON.
        const QString properties = R"("x": 0, "y": 0, "w": 600, "h": 400, "dataSource": "people")"
            + (AProperties.isEmpty() ? QString() : ", " + AProperties);
        ASSERT_EQ(Layout(R"({"forms": [{"name": "main", "properties": {"w": 800, "h": 600}}],
            "objects": [{"name": "grid", "type": "grid", "form": "main", "properties": {)"
                      + properties + R"(}, "events": {"onSelect": "grid.onSelect",
            "onChange": "grid.onChange"}}]})"),
            "");
        // Drops what the layout itself has sent, so that Sent starts empty in every test that uses
        // this helper.
        IO.Clear();
    }
    // Gives back the text of Update: empty on success, otherwise the error. The caller has to
    // check it.
    QString GridUpdate(const QString &AProperties)
    {
        return Update(R"({"objects": [{"name": "grid", "properties": {)" + AProperties + "}}]}");
    }
    // Takes the members without braces, as People has them, and passes them on as a complete set
    // of rows for "people". Calling it again replaces the rows.
    void DataSet(const QString &AMembers)
    {
        TJSONObject message;
        message.Parse("{" + AMembers + "}");
        App->data_SET("people", message.TryGetList("fields"), message.TryGetList("data"), 0);
    }
    void DataInit(const QString &AMembers)
    {
        TJSONObject message;
        message.Parse("{" + AMembers + "}");
        App->DeleteDataset("people");
        App->AddDataset("people", message.TryGetList("fields"), message.TryGetObject("data"));
    }

    TRuxDataGrid &Grid() { return *ControlAs<TRuxDataGrid>("grid"); }
    TNyvGrid &View() { return Grid().GetInstance(); }
    // Visible columns only, in display order, so the hidden key column is not among them.
    QStringList Captions()
    {
        QStringList captions;
        for (int i = 0; i < View().GetVisibleColumnCount(); ++i)
            captions.append(View().GetVisibleColumn(i)->GetCaption());
        return captions;
    }
    // The rows the view shows, their visible cells joined by ",".
    QStringList ShownRows()
    {
        QStringList rows;
        const TNyvGridModel &model = View().Model();
        // Two mappings are needed: v is a position in the view and GridRow turns it into a stored
        // row, while the visible column gives its stored index through RealIndex. With the order
        // "c; a" the first record reads "oslo,ann".
        for (int v = 0; v < model.rowCount(); ++v) {
            QStringList cells;
            for (int i = 0; i < View().GetVisibleColumnCount(); ++i)
                cells.append(model.Cell(model.GridRow(v), View().GetVisibleColumn(i)->RealIndex()));
            rows.append(cells.join(","));
        }
        return rows;
    }
    // "event: properties / parameters" of every event sent since the last Clear.
    QStringList Sent()
    {
        QStringList result;
        for (const TPostedEvent &e : IO.Events()) {
            // The event's name is one of the header pairs. It stays empty if there is no such
            // pair, and the text then starts with ": ".
            QString id;
            for (const TQorPair &pair : e.Header) {
                if (pair.Name == "event")
                    id = pair.Value.toString();
            }
            result.append(id + ": " + PairsText(e.Properties) + " / " + PairsText(e.Parameters));
        }
        return result;
    }
    // The row counts the header as row 0 and the column is a stored index, so ViewRow converts the
    // row first. The point is in viewport coordinates, which is why ClickRow sends its click to
    // the viewport and not to the grid.
    QPoint CellCenter(int AGridRow, int ARealColumn)
    {
        const QModelIndex index
            = View().Model().index(View().Model().ViewRow(AGridRow), ARealColumn);
        return View().Grid().visualRect(index).center();
    }
    // Clicks in stored column 1, so that column has to be visible for the click to land in the
    // row.
    void ClickRow(int AGridRow)
    {
        QTest::mouseClick(View().Grid().viewport(), Qt::LeftButton, {}, CellCenter(AGridRow, 1));
    }
    // Reads the record number from the key cell of the view's current row, or gives -1 when there
    // is none. It asks the view and not the control, so a test can compare the two.
    int CurrentViewRecord()
    {
        const QModelIndex current = View().Grid().currentIndex();
        if (!current.isValid())
            return -1;
        return View().Model().Cell(View().Model().GridRow(current.row()), 0).toInt();
    }
    // Makes the cell current, asks the view to edit it and looks for the editor below the
    // viewport. The result is null when no editor opened, as in a read-only grid. Making the cell
    // current can also send a select event, which a test may have to clear.
    QLineEdit *StartEditing(int AGridRow, int ARealColumn)
    {
        // Editors closed before are gone first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Without the flush above, findChild could return an editor that is closed but not yet
        // deleted.
        const QModelIndex index
            = View().Model().index(View().Model().ViewRow(AGridRow), ARealColumn);
        View().Grid().setCurrentIndex(index);
        View().Grid().edit(index);
        return View().Grid().viewport()->findChild<QLineEdit *>();
    }

    // Not owned: valid from SetUp until TearDown puts the former service back.
    TAnsweredDialogs *Dialogs = nullptr;
    std::unique_ptr<IDialogService> PreviousDialogs;
};

TEST_F(GridControlTest, ColumnOrderAndCaptionsShapeTheColumnsAndTheSelectedRow)
{
    // Leaves out b, so the test sees an order that differs from the data and a field that is not
    // shown.
    LayoutGrid(R"("colOrder": "c; a")");
    DataSet(People);
    EXPECT_EQ(Captions(), QStringList({"c", "a"}));
    EXPECT_EQ(View().RealIndexAt(0), 0) << "the hidden key column stays first";
    // Display positions 0, 1, 2 give stored columns 0, 3, 1: the key column, then c, then a.
    // Moving columns does not change their stored indexes.
    EXPECT_EQ(View().RealIndexAt(1), 3);
    EXPECT_EQ(View().RealIndexAt(2), 1);
    EXPECT_EQ(View().GetColumn(0)->GetSizeMode(), TNyvGridColumnSizeMode::Hidden);
    // GetColumn takes the stored index, so 2 is b, which the order does not name.
    EXPECT_EQ(View().GetColumn(2)->GetSizeMode(), TNyvGridColumnSizeMode::Hidden);
    EXPECT_EQ(ShownRows(), QStringList({"oslo,ann", "rome,bob", "lima,cid"}));

    // Captions go by the column order and not by the fields: the first belongs to c (stored column
    // 3), the second to a.
    ASSERT_EQ(GridUpdate(R"("colText": "Gamma; Alpha")"), "");
    EXPECT_EQ(Captions(), QStringList({"Gamma", "Alpha"}));
    EXPECT_EQ(View().Grid().model()->headerData(3, Qt::Horizontal).toString(), "Gamma");

    // The event carries every field in stored order, including the hidden b. Shown columns appear
    // under their captions, b under its field name.
    ClickRow(2);
    EXPECT_EQ(Sent(), QStringList({"onSelect: cursor=2,Alpha=bob,b=blue,Gamma=rome / "}));
}

TEST_F(GridControlTest, ColumnWidthsAreFixedOrShareTheRest)
{
    LayoutGrid(R"("colOrder": "a; b")");
    DataSet(People);
    QHeaderView &header = *View().Grid().horizontalHeader();
    // Measured once, before any width is set; the expected widths below are shares of this number.
    const int free = View().Grid().viewport()->width();
    struct Case
    {
        const char *Name;
        QString Widths;
        int First;
        int Second;
    };
    // An entry belongs to the column at the same place in the order. A lone "auto" leaves b
    // without an entry, and b still shares the rest, so each gets free / 2. In the last case the
    // 50 has no column and is ignored.
    const Case cases[] = {
        {"fixed then auto", "80; auto", 80, free - 80},
        {"all auto", "auto", free / 2, free / 2},
        {"both fixed", "50; 70", 50, 70},
        {"more widths than columns", "30; 40; 50", 30, 40},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(GridUpdate(R"("colWidth": ")" + c.Widths + "\""), "") << c.Name;
        EXPECT_EQ(header.sectionSize(1), c.First) << c.Name;
        EXPECT_EQ(header.sectionSize(2), c.Second) << c.Name;
        // Stored column 3 is c, which is not in the order and takes no room.
        EXPECT_EQ(header.sectionSize(3), 0) << c.Name;
    }
    // The property returns the text as it was sent, including the entry that had no column.
    EXPECT_EQ(Grid().get_colWidth(), "30; 40; 50");
    // A width that is no number stops the message; the columns before it are already fixed.
    EXPECT_TRUE(GridUpdate(R"("colWidth": "90; wide", "colSorting": "-a")")
                    .contains("'wide' is not a valid integer value"));
    // 90 was set before "wide" raised the error, and it stays. The sort in the same message was
    // not applied: "-a" would have put cid first.
    EXPECT_EQ(View().GetColumn(1)->GetSizeMode(), TNyvGridColumnSizeMode::Fixed);
    EXPECT_EQ(View().GetColumn(1)->GetWidth(), 90);
    EXPECT_EQ(ShownRows(), QStringList({"ann,red", "bob,blue", "cid,red"})) << "not sorted";
}

TEST_F(GridControlTest, SortingOrdersTheRowsAndAnEmptyListKeepsTheOrder)
{
    LayoutGrid(R"("colOrder": "a; b")");
    DataSet(People);
    struct Case
    {
        const char *Name;
        QString Sorting;
        QStringList Rows;
    };
    // The cases run on one grid, so each starts from the order the last one left. "b; -a" puts
    // blue first and orders the two red rows by a descending, cid before ann. The empty case
    // expects exactly that order again, and "nobody; +a" sorts by a alone.
    const Case cases[] = {
        {"descending", "-b", {"ann,red", "cid,red", "bob,blue"}},
        {"two keys", "b; -a", {"bob,blue", "cid,red", "ann,red"}},
        {"empty keeps the present order", "", {"bob,blue", "cid,red", "ann,red"}},
        {"an unknown name is skipped", "nobody; +a", {"ann,red", "bob,blue", "cid,red"}},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(GridUpdate(R"("colSorting": ")" + c.Sorting + "\""), "") << c.Name;
        EXPECT_EQ(ShownRows(), c.Rows) << c.Name;
    }
    // The sort of the data-set stays for the next rows.
    DataSet(R"("fields": ["a", "b", "c"], "data": [
        {"recno": 1, "values": ["zed", "x", "y"]}, {"recno": 2, "values": ["amy", "x", "y"]}])");
    // The "+a" of the last case still holds, so amy comes before zed although zed was delivered
    // first.
    EXPECT_EQ(ShownRows(), QStringList({"amy,x", "zed,x"}));

    // A list that does not fit is no error: the update succeeds and only a warning is logged.
    ASSERT_EQ(GridUpdate(R"("colSorting": "a; b; c; -a")"), "");
    EXPECT_EQ(LinesOf("WARNING:").filter("colSorting").value(0),
        "grid.colSorting is incompatible with grid.colOrder, ignored.");
}

TEST_F(GridControlTest, TheCursorSelectsItsRecordOnceTheRowsAreIn)
{
    // The cursor arrives before there are rows. The control keeps it as its record number and
    // selects the row when the data comes.
    LayoutGrid(R"("cursor": 3)");
    EXPECT_EQ(Grid().RecNo(), 3);
    DataSet(People);
    EXPECT_EQ(Grid().CurrentRowIndex(), 3);
    EXPECT_EQ(CurrentViewRecord(), 3);
    EXPECT_EQ(Sent(), QStringList()) << "the server's cursor does not echo back";

    ASSERT_EQ(GridUpdate(R"("cursor": 1)"), "");
    EXPECT_EQ(CurrentViewRecord(), 1);
    EXPECT_EQ(Grid().CurrentRowIndex(), 1);

    // -1 takes the selection away, and the next data must not bring one back: the focus then rests
    // on the header row 0 with no column.
    ASSERT_EQ(GridUpdate(R"("cursor": -1)"), "");
    EXPECT_EQ(CurrentViewRecord(), -1);
    DataSet(People);
    EXPECT_EQ(View().FocusedRow(), 0);
    EXPECT_EQ(View().FocusedColumn(), -1);
    EXPECT_EQ(Sent(), QStringList());
}

TEST_F(GridControlTest, UserSelectionsSendOneSelectPerRowChange)
{
    LayoutGrid(R"("colOrder": "a")");
    DataSet(People);
    // The second click stays in the same row, so it sends no further select event.
    ClickRow(1);
    ClickRow(1);
    EXPECT_EQ(Sent(), QStringList({"onSelect: cursor=1,a=ann,b=red,c=oslo / "}));

    IO.Clear();
    ASSERT_EQ(GridUpdate(R"("rowno": 2)"), "");
    EXPECT_EQ(CurrentViewRecord(), 2);
    EXPECT_EQ(Grid().RecNo(), 2);
    EXPECT_EQ(Sent(), QStringList()) << "a row set by the server sends nothing";

    // From row 2, Down reaches 3, the second Down has nowhere to go and Up returns to 2. Three
    // keys therefore give two events.
    View().Grid().setFocus();
    QTest::keyClick(&View().Grid(), Qt::Key_Down);
    QTest::keyClick(&View().Grid(), Qt::Key_Down);
    QTest::keyClick(&View().Grid(), Qt::Key_Up);
    EXPECT_EQ(Sent(),
        QStringList({"onSelect: cursor=3,a=cid,b=red,c=lima / ",
            "onSelect: cursor=2,a=bob,b=blue,c=rome / "}))
        << "the second Down finds no further row";
}

TEST_F(GridControlTest, ASortKeepsTheCurrentRowOnItsRecord)
{
    LayoutGrid(R"("colOrder": "a; b")");
    DataSet(People);
    ClickRow(1);
    IO.Clear();
    ASSERT_EQ(GridUpdate(R"("colSorting": "-a")"), "");
    EXPECT_EQ(ShownRows(), QStringList({"cid,red", "bob,blue", "ann,red"}));
    EXPECT_EQ(CurrentViewRecord(), 1);
    // The sort has moved the record away from row 1, so its row is looked up by record number
    // instead of being assumed.
    EXPECT_EQ(Grid().CurrentRowIndex(), Grid().GetRowIndex(1));
    // Index 0 is the first data field here and not the key column.
    EXPECT_EQ(Grid().GetCurrentCell(0), "ann");
    EXPECT_EQ(Sent(), QStringList());

    // An edit after the sort goes to the record it was made in.
    QLineEdit *editor = StartEditing(Grid().GetRowIndex(1), 2);
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "green");
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's item delegates commit on Return through a queued call, so the event loop has to turn
    // before the change event exists.
    QCoreApplication::processEvents();
    EXPECT_EQ(Sent(), QStringList({"onChange: recno=1 / field=b,_recno=1,value=green"}));
}

TEST_F(GridControlTest, EscapeCancelsACellEditWithoutAnEvent)
{
    LayoutGrid(R"("colOrder": "a; b")");
    DataSet(People);
    QLineEdit *editor = StartEditing(2, 1);
    ASSERT_NE(editor, nullptr);
    // Clears what making row 2 current has sent, so that Sent speaks for the edit alone.
    IO.Clear();
    editor->selectAll();
    QTest::keyClicks(editor, "nobody");
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(View().GetCell(2, 1), "bob");
    EXPECT_EQ(Sent(), QStringList());

    ASSERT_EQ(GridUpdate(R"("readOnly": true)"), "");
    // A read-only grid still lets the cell become current but opens no editor.
    EXPECT_EQ(StartEditing(2, 1), nullptr);
}

TEST_F(GridControlTest, AnEditThatCannotBeSentIsLoggedAsAnError)
{
    LayoutGrid(R"("colOrder": "a")");
    DataSet(People);
    QLineEdit *editor = StartEditing(1, 1);
    ASSERT_NE(editor, nullptr);
    // Taken away only once the editor is open, so that the logged failure comes from the change
    // and not from the selection.
    QOR_IO = nullptr;
    QTest::keyClicks(editor, "x");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Put back only after the queued commit has run; any earlier and the change would be sent
    // normally.
    QOR_IO = &IO;
    EXPECT_EQ(LinesOf("ERROR:").filter("failed Grid OnChange").size(), 1);
}

TEST_F(GridControlTest, TheSearchBoxFiltersAndNeverHidesRowsWhenOff)
{
    LayoutGrid(R"("colOrder": "a; b", "searchEnabled": true, "searchText": "red")");
    DataSet(People);
    EXPECT_TRUE(View().FilterBox().isVisible());
    EXPECT_EQ(ShownRows(), QStringList({"ann,red", "cid,red"})) << "new rows meet the filter";
    // Both words must occur in the visible cells of a row. "ann,red" has no c in them, so only cid
    // is left.
    ASSERT_EQ(GridUpdate(R"("searchText": "red c")"), "");
    EXPECT_EQ(ShownRows(), QStringList({"cid,red"}));
    ASSERT_EQ(GridUpdate(R"("searchEnabled": false)"), "");
    EXPECT_EQ(ShownRows().size(), 3);
    // The text is kept while the box is off, so "red c" filters again without being sent anew.
    ASSERT_EQ(GridUpdate(R"("searchEnabled": true)"), "");
    EXPECT_EQ(ShownRows(), QStringList({"cid,red"}));
}

TEST_F(GridControlTest, ADataSetReplacesTheRowsShown)
{
    LayoutGrid(R"("colOrder": "a; b")");
    EXPECT_TRUE(View().GetBusy()) << "waiting for the rows";
    DataSet(People);
    EXPECT_FALSE(View().GetBusy());
    DataSet(R"("fields": ["a", "b", "c"], "data": [
        {"recno": 1, "values": ["ann", "green", "oslo"]},
        {"recno": 3, "values": ["cid", "red", "lima"]},
        {"recno": 4, "values": ["dan", "gold", "kyiv"]}])");
    EXPECT_EQ(ShownRows(), QStringList({"ann,green", "cid,red", "dan,gold"}));
    // Record 2 is gone and has no row. Record 4 is the third one delivered and sits in row 3,
    // after the header.
    EXPECT_EQ(Grid().GetRowIndex(2), -1);
    EXPECT_EQ(Grid().GetRowIndex(4), 3);

    // A data-init without rows still ends the wait.
    ASSERT_EQ(GridUpdate(R"("dataSource": "other")"), "");
    EXPECT_TRUE(View().GetBusy());
    TJSONObject fields;
    fields.Parse(R"([{"name": "a"}])");
    App->AddDataset("other", &fields, nullptr);
    EXPECT_FALSE(View().GetBusy());
    // The key column and the one field, a.
    EXPECT_EQ(View().GetColumnCount(), 2);
}

TEST_F(GridControlTest, DatasetErrorsAndUnknownColumns)
{
    LayoutGrid(R"("colOrder": "a; nobody; c")");
    DataSet(People);
    EXPECT_EQ(LinesOf("WARNING:").filter("nobody").value(0),
        "Column [nobody] was not found in the grid grid");
    EXPECT_EQ(Captions(), QStringList({"a", "c"}));
    try {
        // Row 2 is taken by the data loaded above. The refused call must leave the grid as it was,
        // which the row count of 4 (header and three records) confirms.
        Grid().DoAddRow(2, *App->GetDataset("people"));
        ADD_FAILURE() << "no error";
    } catch (const EQorError &E) {
        EXPECT_STREQ(E.what(), "Row #2 already exists");
    }
    EXPECT_EQ(View().RowCount(), 4);
}

TEST_F(GridControlTest, TwoClicksWithinTheDoubleClickTimeOpenTheRowDialog)
{
    LayoutGrid(R"("colOrder": "a; b")");
    DataSet(People);
    std::chrono::steady_clock::time_point now {};
    // The lambda reads now by reference, so adding to now moves the grid's time and the test does
    // not have to sleep.
    Grid().SetClock([&] { return now; });
    struct Case
    {
        const char *Name;
        int Gap;
        bool Opens;
    };
    const Case cases[] = {{"300 ms apart", 300, true}, {"600 ms apart", 600, false}};
    for (const Case &c : cases) {
        Dialogs->Queries.clear();
        // A long gap keeps the first click of a case from pairing with the last click of the case
        // before.
        now += std::chrono::seconds(10);
        ClickRow(2);
        now += std::chrono::milliseconds(c.Gap);
        ClickRow(2);
        EXPECT_EQ(Dialogs->Queries.size(), c.Opens ? 1 : 0) << c.Name;
        if (c.Opens) {
            // The dialog offers all three fields, including c, which the column order hides.
            EXPECT_EQ(Dialogs->Queries.value(0), "Set fields|Values = |bob; blue; rome");
            Dialogs->Answer(mrCancel, "");
        }
    }
}

// Through the window the second press of a double click arrives as a double click, after which
// the view reports no click of its own.
TEST_F(GridControlTest, ADoubleClickThroughTheWindowOpensTheRowDialog)
{
    LayoutGrid(R"("colOrder": "a; b")");
    DataSet(People);
    std::chrono::steady_clock::time_point now {};
    // The clock never moves, so the press and the double press fall at the same moment.
    Grid().SetClock([&] { return now; });
    QWidget *window = Container->window();
    // The event below goes to the native window, which has to be on screen before Qt can pass it
    // on to the child at that point.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The cell's centre is in viewport coordinates, but an event for the window needs a point in
    // the window's own coordinates.
    const QPoint at = View().Grid().viewport()->mapTo(window, CellCenter(2, 1));
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_EQ(Dialogs->Queries.size(), 1);
    EXPECT_EQ(Dialogs->Queries.value(0), "Set fields|Values = |bob; blue; rome");
    Dialogs->Answer(mrCancel, "");
}

TEST_F(GridControlTest, TheRowDialogChangesTheRowOnlyWhenClosedWithOk)
{
    LayoutGrid(R"("colOrder": "a; b")");
    DataSet(People);
    std::chrono::steady_clock::time_point now {};
    Grid().SetClock([&] { return now; });
    // Selects the row before the loop. Its select event is cleared with the first case, so the
    // cases see change events only.
    ClickRow(2);
    struct Case
    {
        const char *Name;
        TModalResult Result;
        QString Text;
        QStringList Row;
        QStringList Sent;
    };
    // The cases build on each other. The second turns bob, blue, rome into bo, teal, paris with
    // the blanks cut off. The third answers with one part, which changes a and leaves teal and
    // paris. The event names all three fields each time.
    const Case cases[] = {
        {"cancel leaves the row alone", mrCancel, "x; y; z", {"bob", "blue", "rome"}, {}},
        {"ok applies trimmed parts", mrOk, " bo ; teal ;paris", {"bo", "teal", "paris"},
            {"onChange: a=bo,b=teal,c=paris / "}},
        {"fewer parts leave the other fields", mrOk, "bob", {"bob", "teal", "paris"},
            {"onChange: a=bob,b=teal,c=paris / "}},
    };
    for (const Case &c : cases) {
        IO.Clear();
        now += std::chrono::seconds(10);
        ClickRow(2);
        ClickRow(2);
        Dialogs->Answer(c.Result, c.Text);
        EXPECT_EQ(QStringList({Grid().GetCurrentCell(0), Grid().GetCurrentCell(1),
                      Grid().GetCurrentCell(2)}),
            c.Row)
            << c.Name;
        EXPECT_EQ(Sent(), c.Sent) << c.Name;
    }
}

TEST_F(GridControlTest, ARowDialogClosedAfterItsRowsWentChangesNothing)
{
    LayoutGrid(R"("colOrder": "a; b")");
    DataSet(People);
    Grid().SetClock([] { return std::chrono::steady_clock::time_point {}; });
    ClickRow(2);
    ClickRow(2);
    ASSERT_TRUE(Dialogs->Pending);
    // The new rows are equal to the old ones, and the answer must still be refused: what counts is
    // that the rows were replaced, not what they hold.
    DataSet(People);
    IO.Clear();
    Dialogs->Answer(mrOk, "x; y; z");
    EXPECT_EQ(View().GetCell(2, 1), "bob");
    EXPECT_EQ(Sent(), QStringList());
    EXPECT_EQ(LinesOf("WARNING:").filter("row dialog").size(), 1);

    ClickRow(2);
    ClickRow(2);
    ASSERT_TRUE(Dialogs->Pending);
    // Frees the grid while the dialog service still holds its close procedure, so that procedure
    // has to notice the loss without touching the grid.
    App.reset();
    Dialogs->Answer(mrOk, "x; y; z");
    EXPECT_EQ(LinesOf("WARNING:").filter("after the grid was freed").size(), 1);
}

TEST_F(GridControlTest, NoRowDialogBeforeARowIsSelected)
{
    LayoutGrid(R"("colOrder": "a; b")");
    DataSet(People);
    // With a clock that stands still the two clicks count as simultaneous, so the time between
    // them cannot be what keeps the dialog shut.
    Grid().SetClock([] { return std::chrono::steady_clock::time_point {}; });
    // The first click selects the row; before it no row was current.
    Grid().CtrlCellClick(1, 2);
    Grid().CtrlCellClick(1, 2);
    EXPECT_TRUE(Dialogs->Queries.isEmpty());
}

TEST_F(GridControlTest, PlainModeFillsTheGridFromItsProperties)
{
    // No data source is given, and that makes the grid plain. The header takes stored row 0, so
    // one data row gives a row count of 2, and "c[1,0]" ends up in row 1, column 1.
    ASSERT_EQ(Layout(R"({"forms": [{"name": "main"}], "objects": [{"name": "grid",
        "type": "grid", "form": "main", "properties": {"w": 400, "h": 300, "colCount": 2,
        "rowCount": 1, "colText[1]": "x", "c[1,0]": "y"}, "events": {"onSelect": "sel"}}]})"),
        "");
    EXPECT_FALSE(Grid().GetDataAware());
    EXPECT_EQ(View().GetColumnCount(), 2);
    EXPECT_EQ(View().RowCount(), 2);
    EXPECT_EQ(View().GetCell(0, 1), "x");
    EXPECT_EQ(View().GetCell(1, 1), "y");
    IO.Clear();
    ClickRow(1);
    // Plain mode reports the clicked cell and not a record: column, row, the column's caption and
    // the text, with -1 as the record number.
    EXPECT_EQ(
        Sent(), QStringList({"onSelect: colcursor=1,rowcursor=1,field=x,_recno=-1,text=y / "}));
    // No row dialog in plain mode.
    Grid().SetClock([] { return std::chrono::steady_clock::time_point {}; });
    ClickRow(1);
    ClickRow(1);
    EXPECT_TRUE(Dialogs->Queries.isEmpty());

    // "|" separates rows and ";" separates cells. Without a rowCount only the header row has room,
    // so h0 and h1 are used and the rest is dropped with a single warning for the whole text.
    ASSERT_EQ(Update(R"({"objects": [{"name": "grid", "properties": {"colCount": 2,
        "text": "h0; h1 | 7; a | 8; b; extra | 9; c"}}]})"),
        "");
    EXPECT_EQ(View().GetCell(0, 1), "h1") << "the text starts with the header";
    EXPECT_EQ(View().RowCount(), 1) << "no rowCount: the header only";
    EXPECT_EQ(LinesOf("WARNING:").filter("beyond").size(), 1);

    // Each plain message describes the whole grid: a missing colCount counts as none, even if only
    // the position was meant to change.
    ASSERT_EQ(Update(R"({"objects": [{"name": "grid", "properties": {"x": 1}}]})"), "");
    EXPECT_EQ(View().GetColumnCount(), 0) << "a message without the keys empties the grid";
}

TEST_F(GridControlTest, TheDemoOrdersShowSortedAndAnswerTheFilterBox)
{
    QFile file(TSampleServerProcess::demoScenario());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject orders;
    for (const QJsonValue &app : QJsonDocument::fromJson(file.readAll())["apps"].toArray()) {
        if (app["name"].toString() == "orders")
            orders = app.toObject();
    }
    ASSERT_FALSE(orders.isEmpty());
    ASSERT_EQ(Layout(QJsonDocument(orders["layout"].toObject()).toJson()), "");
    const QJsonObject dataset = orders["datasets"][0].toObject();
    TJSONObject message;
    // The scenario calls its records "rows" while the message needs "data", so the members are put
    // together anew.
    message.Parse(
        QJsonDocument(QJsonObject {{"fields", dataset["fields"]}, {"data", dataset["rows"]}})
            .toJson());
    App->data_SET("orders", message.TryGetList("fields"), message.TryGetList("data"), 0);

    TNyvGrid &view = ControlAs<TRuxDataGrid>("ordersGrid")->GetInstance();
    const TNyvGridModel &model = view.Model();
    ASSERT_EQ(model.rowCount(), dataset["rows"].toArray().size());
    QStringList customers;
    // Stored column 2 is the second field, as column 0 holds the key. Case is folded because the
    // grid's sort ignores it; comparing the raw text could fail on capitals.
    for (int v = 0; v < model.rowCount(); ++v)
        customers.append(model.Cell(model.GridRow(v), 2).toCaseFolded());
    QStringList sorted = customers;
    std::stable_sort(sorted.begin(), sorted.end());
    EXPECT_EQ(customers, sorted);
    EXPECT_EQ(view.GetColumn(1)->GetWidth(), 60);

    // The first name and the city of the first order, typed into the box.
    const QJsonArray first = dataset["rows"][0]["values"].toArray();
    // Field 1 of the record cut at its first blank, then field 2. The record is taken in the
    // file's order, so it need not be the first row shown.
    const QString words = first[1].toString().section(' ', 0, 0) + " " + first[2].toString();
    ASSERT_TRUE(view.FilterEdit().isVisible());
    QTest::keyClicks(&view.FilterEdit(), words);
    // At least one row must stay and at least one must go. With no rows the loop below would pass
    // without checking anything, and with all of them the filter would have done nothing.
    ASSERT_GT(model.rowCount(), 0);
    ASSERT_LT(model.rowCount(), customers.size());
    for (int v = 0; v < model.rowCount(); ++v) {
        QStringList cells;
        // Starts at 1 to leave out the key column, which the filter does not search.
        for (int c = 1; c < view.GetColumnCount(); ++c)
            cells.append(model.Cell(model.GridRow(v), c).toCaseFolded());
        const QString row = cells.join(' ');
        for (const QString &word : words.toCaseFolded().split(' '))
            EXPECT_TRUE(row.contains(word)) << row.toStdString();
    }
}

} // namespace
