/*
 * Drives the combo box control from both sides, with messages as the server sends them and with
 * mouse and keys as a user would, then checks the Qt widget and the events sent back. ComboBoxTest
 * applies messages straight to a control whose items come from its own properties.
 * DataComboBoxTest goes through the application, where a layout binds the box to a dataset and the
 * dataset's rows supply the items. The recorded events pile up in IO, so tests clear it before the
 * action they want to observe.
 */
#include "ApplicationFixture.h"
#include "ControlsFixture.h"
#include "RUX.StdCtrls.ComboBoxes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {
// The properties go in as raw JSON, not as a quoted string, so AProperties must be a complete
// object with its braces.
QString Item(const QString &AProperties)
{
    return QString(R"({"properties":%1})").arg(AProperties);
}

QStringList ItemsOf(const QComboBox &ABox)
{
    QStringList items;
    for (int i = 0; i < ABox.count(); ++i)
        items.append(ABox.itemText(i));
    return items;
}

// Joins the recorded events in the order they were sent, such as "colour {text=blue,value=2}". An
// empty result means nothing was sent. The event's header is left out, so a test that cares about
// its kind must read Header itself.
QString EventsOf(const TRecordingIO &AIO)
{
    QStringList parts;
    for (const TPostedEvent &e : AIO.Events())
        parts.append(QString("%1 {%2}").arg(e.ObjectID, PairsText(e.Properties)));
    return parts.join("; ");
}

// Opens the drop-down and clicks the row AIndex, as a user picks an entry.
void PickWithMouse(QComboBox &ABox, int AIndex)
{
    // The popup has to be open first, because its rows are laid out only for a visible list.
    // visualRect gives viewport coordinates, which is why the click goes to the viewport and not
    // to the view.
    ABox.showPopup();
    QAbstractItemView *view = ABox.view();
    const QRect row = view->visualRect(view->model()->index(AIndex, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
}
} // namespace

class ComboBoxTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, as Container is used right after it.
        ControlsTest::SetUp();
        Container->show();
        // Qt gives keyboard focus only within the active window, and tests here call setFocus
        // before they send keys.
        QApplication::setActiveWindow(Container.get());
    }
    // The cast is unchecked, so this may be called only for controls whose widget is a QComboBox.
    static QComboBox &BoxOf(const TRuxControl &AControl)
    {
        return *static_cast<QComboBox *>(AControl.Instance());
    }
};

// The cases also pin down the order within one message, whatever the order of its keys. Items are
// filled before value is applied, so both can arrive together, but text is looked up before the
// new items replace the old ones and its selection is then lost.
TEST_F(ComboBoxTest, FreeModeTakesItemsValueAndTextFromTheServer)
{
    const QString colours = R"({"items":"['red','green','blue']"})";
    struct TCase
    {
        const char *Name;
        QStringList Messages;
        QStringList Items;
        int Value;
        QString Text;
    } cases[] = {
        {"value 1 selects green", {R"({"items":"['red','green','blue']","value":1})"},
            {"red", "green", "blue"}, 1, "green"},
        {"value -1 keeps the selection", {colours, R"({"value":2})", R"({"value":-1})"},
            {"red", "green", "blue"}, 2, "blue"},
        {"a value beyond the items keeps the selection",
            {colours, R"({"value":2})", R"({"value":3})"}, {"red", "green", "blue"}, 2, "blue"},
        {"text selects without regard to case", {colours, R"({"text":"GREEN"})"},
            {"red", "green", "blue"}, 1, "green"},
        {"text matching nothing keeps the selection",
            {colours, R"({"value":0})", R"({"text":"pink"})"}, {"red", "green", "blue"}, 0, "red"},
        {"text acts on the old items, the new items clear the selection",
            {colours, R"({"text":"blue","items":"['blue','cyan']"})"}, {"blue", "cyan"}, -1, ""},
        {"items in the plain form", {R"({"items":"north; south"})"}, {"north", "south"}, -1, ""},
        {"empty items", {colours, R"({"items":""})"}, {}, -1, ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new control for each case, so no selection or item is carried over from the one
        // before.
        auto combo = Make<TRuxDataComboBox>("colour");
        for (const QString &message : c.Messages)
            Apply(*combo, Item(message));
        EXPECT_EQ(ItemsOf(BoxOf(*combo)), c.Items);
        EXPECT_EQ(combo->get_value(), c.Value);
        EXPECT_EQ(combo->get_text(), c.Text);
    }
    // IO is not cleared between the cases, so this one check covers them all: changes made by the
    // server are never echoed back to it.
    EXPECT_EQ(EventsOf(IO), "");
}

TEST_F(ComboBoxTest, APickSendsOneEventWithTheItemsTextAndIndex)
{
    for (bool editable : {false, true}) {
        SCOPED_TRACE(editable ? "editable" : "a drop-down list");
        IO.Clear();
        auto combo = Make<TRuxDataComboBox>("colour");
        // The size gives the mouse something to open, and value 0 makes the pick of row 2 a real
        // change.
        Apply(*combo,
            Item(QString(
                R"({"w":200,"h":30,"items":"['red','green','blue']","value":0,"editable":%1})")
                     .arg(editable ? "true" : "false")));
        QComboBox &box = BoxOf(*combo);
        PickWithMouse(box, 2);
        EXPECT_EQ(box.currentIndex(), 2);
        EXPECT_EQ(EventsOf(IO), "colour {text=blue,value=2}");
        IO.Clear();
        box.setFocus();
        // The arrow moves from index 2 to 1 without opening the list, and it must report in the
        // same way as a click.
        QTest::keyClick(&box, Qt::Key_Up);
        EXPECT_EQ(EventsOf(IO), "colour {text=green,value=1}");
        // Stops the test here if nothing was recorded, since the next line reads the first event.
        ASSERT_FALSE(IO.Events().empty());
        EXPECT_EQ(IO.Events().at(0).Header.at(0).Value.toString(), "onchange");
    }
}

// Typed text is reported with value -1 even when it equals an item, because typing does not select
// one.
TEST_F(ComboBoxTest, TypingIntoAnEditableBoxReportsEveryChangeOfItsText)
{
    auto combo = Make<TRuxDataComboBox>("colour");
    Apply(*combo, Item(R"({"items":"['red','green','blue']","editable":true})"));
    QComboBox &box = BoxOf(*combo);
    box.setFocus();
    QTest::keyClicks(box.lineEdit(), "g");
    EXPECT_EQ(box.lineEdit()->text(), "green") << "completed inline";
    // One key gives two events: first the letter itself, then the text after the inline completion
    // has added the rest.
    EXPECT_EQ(EventsOf(IO), "colour {text=g,value=-1}; colour {text=green,value=-1}");
    IO.Clear();
    // The completed part "reen" is still selected, and the next letter would replace it. End drops
    // the selection, so "s" is appended and gives "greens".
    QTest::keyClick(box.lineEdit(), Qt::Key_End);
    QTest::keyClicks(box.lineEdit(), "s");
    EXPECT_EQ(EventsOf(IO), "colour {text=greens,value=-1}");
    IO.Clear();
    Apply(*combo, Item(R"({"text":"red"})"));
    EXPECT_EQ(EventsOf(IO), "") << "the server's text is not typing";
}

TEST_F(ComboBoxTest, FontSizeSetsTheHeightOfTheDropDownRows)
{
    auto combo = Make<TRuxDataComboBox>("colour");
    Apply(*combo, Item(R"({"items":"['red','green']","fontSize":14})"));
    EXPECT_EQ(combo->DropDownRowHeight(), 14);
    EXPECT_EQ(BoxOf(*combo).view()->sizeHintForRow(0), 14);
    // pixelSize() returns -1 for a font sized in points, so this also shows that the size is set
    // in pixels.
    EXPECT_EQ(BoxOf(*combo).view()->font().pixelSize(), 14);
    EXPECT_EQ(BoxOf(*combo).maxVisibleItems(), 8);
}

// Bound mode, through the data-aware application.
class DataComboBoxTest : public ApplicationTest
{
protected:
    // Lays out one form with a single combo box named "customer". The result is an error text, and
    // the tests take an empty one as success.
    QString LayoutCombo(const QString &AProperties)
    {
        return Layout(QString(R"({"forms": [{"name": "main"}], "objects": [
            {"name": "customer", "type": "comboBox", "form": "main", "properties": %1}]})")
                          .arg(AProperties));
    }
    // Changes the existing box and sends only the given properties, which lets a test see what
    // happens to those left out.
    QString UpdateCombo(const QString &AProperties)
    {
        return Update(
            QString(R"({"objects": [{"name": "customer", "properties": %1}]})").arg(AProperties));
    }
    // Looks the control up on each call, so it is right after a new layout as well. A reference
    // kept from before App->Clear() must not be used, and a layout must exist before the first
    // call.
    TRuxDataComboBox &Combo() { return *ControlAs<TRuxDataComboBox>("customer"); }
    QStringList Items() { return ItemsOf(static_cast<QComboBox &>(*Combo().Instance())); }

    // Row 7 is written before row 3, but the tests expect Bob before Ann: rows given as an object
    // keyed by ID come out with 3 first.
    const QString Customers = R"({"fields": [{"name": "id"}, {"name": "name"}, {"name": "city"}],
        "data": {"7": ["7", "Ann", "Oslo"], "3": ["3", "Bob", "Rome"]}})";
};

TEST_F(DataComboBoxTest, ShowsTheBoundColumnOfEveryRowInTheOrderTheRowsArrive)
{
    struct TCase
    {
        const char *Name;
        QString Binding;
        QStringList Items;
        // The index of the column whose values are shown. Name is 1 and id is 0, so a binding that
        // finds no column lists the IDs.
        int Column;
    } cases[] = {
        {"a column found without regard to case", "customers/Name", {"Bob", "Ann"}, 1},
        {"no column shows column 0", "customers", {"3", "7"}, 0},
        {"an unknown column shows column 0", "customers/zip", {"3", "7"}, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Removes the layout and data of the previous case, so each binding starts with no rows.
        App->Clear();
        ASSERT_EQ(LayoutCombo(QString(R"({"dataSource": "%1"})").arg(c.Binding)), "");
        // The binding is known before any data has arrived, and the rows then fill the box when
        // the dataset is initialised.
        EXPECT_EQ(Combo().GetDataset(), "customers");
        ASSERT_EQ(DataInit("customers", Customers), "");
        EXPECT_EQ(Items(), c.Items);
        EXPECT_EQ(Combo().DataColumnIndex(), c.Column);
        ASSERT_EQ(UpdateCombo(R"({"items": "['x','y']", "value": 0})"), "");
        EXPECT_EQ(Items(), c.Items) << "items are ignored while bound";
        // The value sent in the same message is ignored too, otherwise index 0 would be selected.
        EXPECT_EQ(Combo().get_value(), -1);
    }
}

TEST_F(DataComboBoxTest, KeepsItsBindingUntilANewOneArrives)
{
    ASSERT_EQ(LayoutCombo(R"({"dataSource": "customers/Name"})"), "");
    ASSERT_EQ(DataInit("customers", Customers), "");
    // A message without a dataSource leaves the binding alone. The second DataInit then has to
    // replace the items, as adding to them would list Bob and Ann twice.
    ASSERT_EQ(UpdateCombo(R"({"fontSize": 14})"), "");
    ASSERT_EQ(DataInit("customers", Customers), "");
    EXPECT_EQ(Items(), (QStringList {"Bob", "Ann"}));
    // An empty binding keeps the old one but lets this message's items apply.
    ASSERT_EQ(UpdateCombo(R"({"dataSource": "", "items": "['x','y']", "value": 1})"), "");
    EXPECT_EQ(Items(), (QStringList {"x", "y"}));
    EXPECT_EQ(Combo().get_value(), 1);
    EXPECT_EQ(Combo().GetDataset(), "customers");
    // A new set of rows rebuilds the items from them.
    ASSERT_EQ(DataSet("customers", R"({"fields": ["id", "name"],
        "data": [{"recno": 9, "values": ["9", "Cem"]}, {"recno": 2, "values": ["2", "Dia"]}]})"),
        "");
    // Rows sent as an array keep their order, so record 9 stays before record 2.
    EXPECT_EQ(Items(), (QStringList {"Cem", "Dia"}));
    EXPECT_EQ(EventsOf(IO).contains("onChange"), false);
}

TEST_F(DataComboBoxTest, RefusesARowItAlreadyShows)
{
    ASSERT_EQ(LayoutCombo(R"({"dataSource": "customers/name"})"), "");
    ASSERT_EQ(DataInit("customers", Customers), "");
    try {
        // Calls the control directly to reach its own check, with a row number it has already
        // added from the dataset.
        Combo().DoAddRow(7, *App->GetDataset("customers"));
        ADD_FAILURE() << "no error";
    } catch (const EQorError &E) {
        EXPECT_EQ(
            E.Message(), "Cannot add row #7 to the dataset \"customers\": the row already exists");
    }
    // The row is refused before an item is added, so the list is unchanged.
    EXPECT_EQ(Items(), (QStringList {"Bob", "Ann"}));
    // A data-set that lists a row twice is refused by the application before the box sees it.
    EXPECT_NE(DataSet("customers", R"({"fields": ["id", "name"],
        "data": [{"recno": 7, "values": ["7", "Ann"]}, {"recno": 7, "values": ["7", "Ann"]}]})"),
        "");
    // The failed set is not undone. The old rows are gone, and the first copy of row 7 was taken
    // before the second one was refused.
    EXPECT_EQ(Items(), (QStringList {"Ann"}));
}

TEST_F(DataComboBoxTest, APickReportsTheItemsIndexNotItsRowID)
{
    ASSERT_EQ(
        LayoutCombo(R"({"x": 0, "y": 0, "w": 200, "h": 30, "dataSource": "customers/name"})"), "");
    ASSERT_EQ(DataInit("customers", Customers), "");
    // The popup opens from a visible window, so the container is shown before the click.
    Container->show();
    // Drops whatever the layout and the data sent, so that only the pick is compared.
    IO.Clear();
    PickWithMouse(static_cast<QComboBox &>(*Combo().Instance()), 1);
    // Ann is row 7 in the data but the second item in the list, and the event carries 1.
    EXPECT_EQ(EventsOf(IO), "customer {text=Ann,value=1}");
}
