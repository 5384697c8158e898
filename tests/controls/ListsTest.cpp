/*
 * Tests the list controls (radio group, check group, list box, check list box and tree) through
 * the messages that set them and the clicks that change them. Apply feeds a control a message,
 * ViewOf reaches the Qt widget behind it, and EventsText shows what was sent to the server.
 * Changes made by messages must stay silent, while changes made by the user are reported. Controls
 * that share a rule are run through the same cases together, so that they cannot drift apart.
 */
#include "ControlsFixture.h"
#include "RUX.StdCtrls.Lists.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QRadioButton>
#include <QTest>

namespace {
QString Item(const QString &AProperties)
{
    return QString(R"({"properties":%1})").arg(AProperties);
}

// Enabled items appear as plain text and others with "disabled " in front, so one comparison
// covers both the text and the state.
QStringList ListTexts(const QListWidget &AList)
{
    QStringList result;
    for (int i = 0; i < AList.count(); ++i) {
        const QListWidgetItem *item = AList.item(i);
        result.append((item->flags() & Qt::ItemIsEnabled ? "" : "disabled ") + item->text());
    }
    return result;
}

// "text(cells)" per row, children indented by ">", "+" for an expanded row.
QStringList TreeRows(const QTreeWidget &ATree)
{
    QStringList rows;
    // Held in a std::function because the lambda calls itself for the children, which needs a name
    // it can capture.
    const std::function<void(QTreeWidgetItem *, const QString &)> walk
        = [&](QTreeWidgetItem *AItem, const QString &AIndent) {
              QStringList cells;
              // Counts the item's own cells, which can be more than the tree has columns.
              for (int i = 0; i < AItem->columnCount(); ++i)
                  cells.append(AItem->text(i));
              rows.append(AIndent + cells.join(",") + (AItem->isExpanded() ? " +" : ""));
              for (int i = 0; i < AItem->childCount(); ++i)
                  walk(AItem->child(i), AIndent + ">");
          };
    for (int i = 0; i < ATree.topLevelItemCount(); ++i)
        walk(ATree.topLevelItem(i), "");
    return rows;
}

// Clicks six pixels from the left edge at half height, where the check or radio mark is. The
// middle of a wide button could lie beyond its text.
void Click(QWidget *AWidget)
{
    QTest::mouseClick(AWidget, Qt::LeftButton, {}, QPoint(6, AWidget->height() / 2));
}
} // namespace

class ListsTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        Container->show();
    }
    // Events appear in the order they were sent, each as its object, the name of its first header
    // and its values. An empty text means that nothing was sent.
    QString EventsText() const
    {
        QStringList parts;
        for (const TPostedEvent &e : IO.Events())
            parts.append(QString("%1 [%2] {%3}")
                             .arg(e.ObjectID, e.Header.at(0).Name, PairsText(e.Properties)));
        return parts.join("; ");
    }
};

TEST_F(ListsTest, EmptyItemsEmptyEveryKindOfList)
{
    auto radio = Make<TRuxRadioGroup>("radio");
    auto checks = Make<TRuxCheckGroup>("checks");
    auto list = Make<TRuxListBox>("list");
    auto checkList = Make<TRuxCheckListBox>("checkList");
    auto tree = Make<TRuxListTree>("tree");
    for (TRuxControl *control : std::initializer_list<TRuxControl *> {
             radio.get(), checks.get(), list.get(), checkList.get()}) {
        // Each list is filled first, since emptying one that was never filled would prove nothing.
        Apply(*control, Item(R"({"items":"['a','b']"})"));
        Apply(*control, Item(R"({"items":""})"));
    }
    // The tree stands apart because its rows are separated by "|" and not written as a bracketed
    // list.
    Apply(*tree, Item(R"({"items":"a|b"})"));
    Apply(*tree, Item(R"({"items":""})"));
    EXPECT_EQ(ViewOf<TNyvGroup>(*radio).Count(), 0);
    EXPECT_EQ(ViewOf<TNyvGroup>(*checks).Count(), 0);
    EXPECT_EQ(ViewOf<QListWidget>(*list).count(), 0);
    EXPECT_EQ(ViewOf<QListWidget>(*checkList).count(), 0);
    EXPECT_EQ(ViewOf<QTreeWidget>(*tree).topLevelItemCount(), 0);
}

// One leading "-" disables an item, one leading "+" enables it, and that single character is
// removed. "--a" therefore becomes a disabled "-a", and an empty item stays as it is.
TEST_F(ListsTest, ListBoxItemPrefixesDisableOrEnable)
{
    auto list = Make<TRuxListBox>("list");
    Apply(*list, Item(R"({"items":"['-Off','+On','Plain','--a','']"})"));
    EXPECT_EQ(ListTexts(ViewOf<QListWidget>(*list)),
        (QStringList {"disabled Off", "On", "Plain", "disabled -a", ""}));
}

TEST_F(ListsTest, SelectionFlagsCheckOnlyForOne)
{
    // The third item starts out checked. "[1]" speaks only for the first, so the result is
    // [1,0,1]. Just the text 1 checks an item; "yes" and "true" uncheck it, and flags beyond the
    // last item are dropped.
    struct TCase
    {
        const char *Name;
        QString Selection;
        QString Expected;
    } cases[] = {
        {"a short list leaves the rest", "[1]", "[1,0,1]"},
        {"a long list ignores the rest", "[1,1,1,1]", "[1,1,1]"},
        {"only 1 checks", "[0,yes]", "[0,0,1]"},
        {"true unchecks", "['true','1','1']", "[0,1,1]"},
        {"the plain form", "1;0;0", "[1,0,0]"},
        {"nothing changes nothing", "[]", "[0,0,1]"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto group = Make<TRuxCheckGroup>("group");
        auto list = Make<TRuxCheckListBox>("list");
        for (TRuxControl *control :
            std::initializer_list<TRuxControl *> {group.get(), list.get()}) {
            Apply(*control, Item(R"({"items":"['a','b','c'],","selection":"[0,0,1]"})"));
            Apply(*control, Item(QString(R"({"selection":"%1"})").arg(c.Selection)));
        }
        EXPECT_EQ(group->get_selection(), c.Expected);
        EXPECT_EQ(list->get_selection(), c.Expected);
    }
    // Checked after all cases: selections that come from the server must not be sent back to it.
    EXPECT_EQ(EventsText(), "");
}

TEST_F(ListsTest, RadioGroupAndListBoxSelectByTextOrIndex)
{
    // When text and items come in one message, the text is looked up among the old items and the
    // new items then clear the selection, giving -1. Looked up among the new ones, "beta" would
    // have given 0. A text or value that matches nothing leaves the selection alone.
    struct TCase
    {
        const char *Name;
        QStringList Messages;
        int Value;
        QString Text;
    } cases[] = {
        {"text without regard to case", {R"({"items":"['Alpha','Beta']"})", R"({"text":"beta"})"},
            1, "Beta"},
        {"text in one object with new items picks among the old",
            {R"({"items":"['Alpha','Beta']"})", R"({"text":"beta","items":"['Beta','Gamma']"})"},
            -1, ""},
        {"text matching nothing", {R"({"items":"['Alpha','Beta']","value":0})", R"({"text":"x"})"},
            0, "Alpha"},
        {"value", {R"({"items":"['Alpha','Beta']","value":1})"}, 1, "Beta"},
        {"a value beyond the items keeps the selection",
            {R"({"items":"['Alpha','Beta']","value":1})", R"({"value":5})"}, 1, "Beta"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto radio = Make<TRuxRadioGroup>("radio");
        auto list = Make<TRuxListBox>("list");
        for (const QString &message : c.Messages) {
            Apply(*radio, Item(message));
            Apply(*list, Item(message));
        }
        EXPECT_EQ(radio->get_value(), c.Value);
        EXPECT_EQ(radio->get_text(), c.Text);
        EXPECT_EQ(list->get_value(), c.Value);
        EXPECT_EQ(list->get_text(), c.Text);
    }
    EXPECT_EQ(EventsText(), "");
}

TEST_F(ListsTest, GroupsKeepColumnsInRangeAndLockedGroupsTakeNoClicks)
{
    auto group = Make<TRuxRadioGroup>("radio");
    // The number of columns is held between 1 and 16, so 20 becomes 16 and, below, 0 becomes 1.
    Apply(*group, Item(R"({"w":300,"h":200,"items":"['a','b','c']","colCount":20})"));
    EXPECT_EQ(ViewOf<TNyvGroup>(*group).Columns(), 16);
    Apply(*group, Item(R"({"colCount":0})"));
    EXPECT_EQ(ViewOf<TNyvGroup>(*group).Columns(), 1);
    Apply(*group, Item(R"({"readOnly":true})"));
    Click(ViewOf<TNyvGroup>(*group).Button(1));
    EXPECT_EQ(group->get_value(), -1);
    EXPECT_EQ(EventsText(), "");
    Apply(*group, Item(R"({"readOnly":false})"));
    // The same click that did nothing while the group was read-only now selects the button, which
    // shows that the earlier click did hit it.
    Click(ViewOf<TNyvGroup>(*group).Button(1));
    EXPECT_EQ(group->get_value(), 1);
}

TEST_F(ListsTest, UserChoicesGoToTheServer)
{
    auto radio = Make<TRuxRadioGroup>("radio");
    auto checks = Make<TRuxCheckGroup>("checks");
    auto list = Make<TRuxListBox>("list");
    auto checkList = Make<TRuxCheckListBox>("checkList");
    const QString items = R"({"w":200,"h":120,"items":"['Red','Green']"})";
    for (TRuxControl *control : std::initializer_list<TRuxControl *> {
             radio.get(), checks.get(), list.get(), checkList.get()})
        Apply(*control, Item(items));

    Click(ViewOf<TNyvGroup>(*radio).Button(1));
    Click(ViewOf<TNyvGroup>(*checks).Button(0));
    QListWidget &listView = ViewOf<QListWidget>(*list);
    QTest::mouseClick(listView.viewport(), Qt::LeftButton, {},
        listView.visualItemRect(listView.item(1)).center());
    QListWidget &checkView = ViewOf<QListWidget>(*checkList);
    // The key acts on the current row, so that row has to be set first. Doing so sends nothing,
    // and the one event expected comes from Space.
    checkView.setCurrentRow(1);
    QTest::keyClick(&checkView, Qt::Key_Space);
    EXPECT_EQ(EventsText(),
        "radio [stdevent] {value=1,text=Green}; checks [stdevent] {selection=[1,0]}; "
        "list [stdevent] {text=Green,value=1}; checkList [stdevent] {selection=[0,1]}");
}

TEST_F(ListsTest, TreeListBuildsColumnsAndRows)
{
    auto tree = Make<TRuxListTree>("tree");
    QTreeWidget &view = ViewOf<QTreeWidget>(*tree);
    // Rows are split at "|" and cells at ";". A leading "-" makes a row a child of the last top
    // row and is removed once, so "--x" becomes the child "-x". Only A is expected to be expanded,
    // although B has children too.
    Apply(*tree, Item(R"({"head":"Name; Size","items":"A;1|-A1;2|-A2|B|-B1|--x","fontSize":13})"));
    // Black rows on the tree's own light fill, whatever the style.
    EXPECT_EQ(view.palette().color(QPalette::Text), QColor(Qt::black));
    EXPECT_EQ(view.palette().color(QPalette::Base), QColor(Qt::white));
    EXPECT_EQ(view.columnCount(), 2);
    EXPECT_EQ(view.headerItem()->text(0), "Name");
    EXPECT_EQ(view.headerItem()->text(1), "Size");
    EXPECT_FALSE(view.isHeaderHidden());
    EXPECT_EQ(TreeRows(view), (QStringList {"A,1 +", ">A1,2", ">A2", "B", ">B1", ">-x"}));
    // The first row has no row above it to belong to, so it stays a top row and keeps its dash.
    // The cell " 1 " is trimmed, the closing ";" adds an empty third cell, and an empty head hides
    // the header.
    Apply(*tree, Item(R"({"head":"","items":"-first; 1 ;|second"})"));
    EXPECT_EQ(view.columnCount(), 1);
    EXPECT_EQ(view.headerItem()->text(0), "");
    EXPECT_TRUE(view.isHeaderHidden());
    EXPECT_EQ(TreeRows(view), (QStringList {"-first,1,", "second"}));
}

TEST_F(ListsTest, TreeListReportsClicksOnlyOnceTheServerBoundItsEvent)
{
    auto tree = Make<TRuxListTree>("tree");
    QTreeWidget &view = ViewOf<QTreeWidget>(*tree);
    Apply(*tree, Item(R"({"w":300,"h":200,"head":"Name","items":"A|B|C"})"));
    const auto click = [&](int ARow) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
            view.visualItemRect(view.topLevelItem(ARow)).center());
    };
    click(1);
    EXPECT_EQ(EventsText(), "");
    // A click without a bound event is not an error either, so no warning may be logged.
    EXPECT_TRUE(Warnings().isEmpty());
    // Passed without Item because "events" stands beside "properties" in a message, not inside it.
    Apply(*tree, R"({"events":{"onChange":"tree.onChange"}})");
    click(2);
    // The second click on the same row changes nothing and sends nothing, so C is reported once
    // and A follows.
    click(2);
    click(0);
    EXPECT_EQ(EventsText(), "tree [event] {value=C}; tree [event] {value=A}");
}
