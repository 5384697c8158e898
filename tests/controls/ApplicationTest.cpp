/*
 * Sends JSON layouts and updates to an application object and checks the tree of controls that
 * comes out of them, along with its log lines, posted events and focus chain. LayoutOf wraps items
 * into a message, Layout or Update delivers it and returns an error text, where "" means accepted,
 * and Control or ControlAs looks the result up by name. A refused item shows up in the log and not
 * in the returned text, so tests often check both. Log->Sink and IO collect across calls, so they
 * are cleared right before the step under test. The later tests follow activation, the status
 * thread and the choice of screen type.
 */
#include "ApplicationFixture.h"

#include "RUX.Statuses.h"
#include "RUX.StdCtrls.h"

#include <QLineEdit>
#include <QPushButton>

namespace {

// A form counts as a control and is created before the objects, so in tests that begin with it
// "main" holds index 0 and adds one to GetControlCount.
const QString MainForm = R"({"name": "main", "properties": {"x": 0, "y": 0, "w": 800, "h": 600}})";

// Both arguments are the inside of a JSON list: comma-separated objects, or "" for an empty list.
QString LayoutOf(const QString &AForms, const QString &AObjects)
{
    // The two-argument arg() fills both places in one pass, so a "%1" inside an item's text stays
    // as it is.
    return QString(R"({"forms": [%1], "objects": [%2]})").arg(AForms, AObjects);
}

TEST_F(ApplicationTest, NamesAreFoundWithoutRegardToCase)
{
    ASSERT_EQ(Layout(LayoutOf(MainForm,
                  R"({"name": "Title", "type": "label", "form": "MAIN",
                      "properties": {"text": "Hello"}})")),
        "");
    // Form plus label makes two; the label's index is therefore 1 below.
    ASSERT_EQ(App->GetControlCount(), 2);
    EXPECT_EQ(Control("MAIN"), Control("main"));
    EXPECT_NE(Control("main"), nullptr);
    auto *title = ControlAs<TRuxLabel>("tItLe");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Instance()->parentWidget(), Control("main")->Instance());
    EXPECT_EQ(Control("main")->Instance()->parentWidget(), Container.get());
    // The lookup writes the index on a miss as well: it holds 1 from the hit on "TITLE" and must
    // be back at -1 after "nobody".
    int index = -1;
    EXPECT_TRUE(App->FindControl("TITLE", index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(App->IndexOfControl(title), 1);
    EXPECT_FALSE(App->FindControl("nobody", index));
    EXPECT_EQ(index, -1);

    // An update of an existing control needs neither type nor parent, in any letter case.
    ASSERT_EQ(Update(LayoutOf("", R"({"name": "TITLE", "properties": {"text": "Bye"}})")), "");
    EXPECT_EQ(title->get_text(), "Bye");
    ASSERT_EQ(Update(LayoutOf(R"({"name": "MAIN", "properties": {"w": 640}})", "")), "");
    // Width went from 800 to 640 on the same form, and the count below stays at 2, so the
    // differently cased name made no second control.
    EXPECT_EQ(Control("main")->Instance()->width(), 640);
    EXPECT_EQ(App->GetControlCount(), 2);
}

TEST_F(ApplicationTest, ObjectOfTypeFormNeedsNoParent)
{
    // The type name is matched without regard to case too. With no form given, the new form's
    // widget lands directly in the container and has no parent control.
    ASSERT_EQ(Layout(LayoutOf("", R"({"name": "side", "type": "Form"})")), "");
    auto *side = ControlAs<TRuxForm>("side");
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->Instance()->parentWidget(), Container.get());
    EXPECT_EQ(side->Parent(), nullptr);
}

TEST_F(ApplicationTest, RefusedItemsAreLoggedAndDropped)
{
    ASSERT_EQ(Layout(LayoutOf(MainForm, "")), "");
    // One refused item with the log lines it must leave. An empty Warning or Notices means that no
    // line of that kind may appear.
    struct Case
    {
        QString Item;
        QString Warning;
        QStringList Notices;
    };
    // The %1 stays open here and each case fills in its own reason.
    const QString cannot = "Cannot create a new object: %1. The object was ignored.";
    // Missing data in the message itself gives a warning, while a name that cannot be resolved,
    // such as an unknown parent or class, gives two notices: the reason and then the dropped
    // object.
    const QList<Case> cases = {
        {R"({"name": "a"})", cannot.arg("no object type was provided"), {}},
        {R"({"name": "b", "type": "label"})", cannot.arg("no parent was provided"), {}},
        {R"({"name": "c", "type": "label", "form": "nowhere"})", "",
            {cannot.arg("the parent object nowhere was not found"),
                "the object \"c\" was ignored (not found)"}},
        {R"({"name": "d", "type": "hologram", "form": "main"})", "",
            {cannot.arg("UI class hologram is not registered"),
                "the object \"d\" was ignored (not found)"}},
        {R"({"type": "label", "form": "main"})",
            R"(An item without a name was ignored (type "label"))", {}},
        {R"({"name": "", "type": "button", "form": "main"})",
            R"(An item without a name was ignored (type "button"))", {}},
    };
    for (const Case &c : cases) {
        // Both routes must refuse in the same way. The item can be sent twice because a refusal
        // leaves nothing behind: the count stays at 1, the form alone.
        for (const bool layout : {true, false}) {
            Log->Sink->Clear();
            const QString message = LayoutOf("", c.Item);
            // A refused item is no error of the message, so the returned text is empty.
            ASSERT_EQ(layout ? Layout(message) : Update(message), "") << c.Item.toStdString();
            EXPECT_EQ(App->GetControlCount(), 1) << c.Item.toStdString();
            EXPECT_EQ(
                LinesOf("WARNING:"), c.Warning.isEmpty() ? QStringList() : QStringList {c.Warning})
                << c.Item.toStdString();
            EXPECT_EQ(LinesOf("Notice:"), c.Notices) << c.Item.toStdString();
        }
    }
}

TEST_F(ApplicationTest, TheThousandAndFirstControlIsRefusedWhateverItsType)
{
    QStringList objects;
    // Starts at 1 because the form already takes one place: MAXIMUM_OBJECTS - 1 labels and the
    // form fill the application exactly.
    for (int i = 1; i < MAXIMUM_OBJECTS; ++i)
        objects.append(QString(R"({"name": "l%1", "type": "label", "form": "main"})").arg(i));
    ASSERT_EQ(Layout(LayoutOf(MainForm, objects.join(','))), "");
    ASSERT_EQ(App->GetControlCount(), MAXIMUM_OBJECTS);

    const QString reason = "Cannot create a new object: the maximum number of existing objects is "
                           "already reached. The object was ignored.";
    // The cap is checked before anything else about the item. The third one has an unknown type
    // and an unknown parent, yet its first notice names the cap.
    for (const QString &item : {QString(R"({"name": "extra", "type": "label", "form": "main"})"),
             QString(R"({"name": "other", "type": "form"})"),
             QString(R"({"name": "x", "type": "hologram", "form": "nowhere"})")}) {
        Log->Sink->Clear();
        ASSERT_EQ(Update(LayoutOf("", item)), "");
        EXPECT_EQ(App->GetControlCount(), MAXIMUM_OBJECTS);
        // Must stop the test on failure, since the next line reads element 0. The second notice is
        // the usual one that the object was ignored.
        ASSERT_EQ(LinesOf("Notice:").size(), 2) << item.toStdString();
        EXPECT_EQ(LinesOf("Notice:")[0], reason);
    }
    // Existing controls are still updated.
    ASSERT_EQ(Update(LayoutOf("", R"({"name": "l999", "properties": {"text": "last"}})")), "");
    // The update finds its control by name and creates nothing, so the full application does not
    // stand in its way.
    EXPECT_EQ(ControlAs<TRuxLabel>("l999")->get_text(), "last");
}

// Guards against a flooded log: after the first refusal at the cap, further ones in the same
// message are counted and reported together.
TEST_F(ApplicationTest, ItemsBeyondTheCapInOneMessageGiveOneNoticeForTheRest)
{
    QStringList objects;
    for (int i = 1; i < MAXIMUM_OBJECTS; ++i)
        objects.append(QString(R"({"name": "l%1", "type": "label", "form": "main"})").arg(i));
    ASSERT_EQ(Layout(LayoutOf(MainForm, objects.join(','))), "");

    QStringList extra;
    // Of these 500 items x0 gets the two full notices, and the other 499 share one closing line.
    for (int i = 0; i < 500; ++i)
        extra.append(QString(R"({"name": "x%1", "type": "label", "form": "main"})").arg(i));
    Log->Sink->Clear();
    ASSERT_EQ(Update(LayoutOf("", extra.join(','))), "");
    EXPECT_EQ(App->GetControlCount(), MAXIMUM_OBJECTS);
    EXPECT_EQ(LinesOf("Notice:"),
        QStringList({"Cannot create a new object: the maximum number of existing objects is "
                     "already reached. The object was ignored.",
            "the object \"x0\" was ignored (not found)",
            "Cannot create 499 more objects: the maximum number of existing objects is already "
            "reached. The objects were ignored."}));

    // The next message starts anew.
    Log->Sink->Clear();
    ASSERT_EQ(Update(LayoutOf("", extra.first())), "");
    // The count of refusals belongs to one message. A single refused item gives its two notices
    // again and no summary line.
    EXPECT_EQ(LinesOf("Notice:").size(), 2);
}

TEST_F(ApplicationTest, AnErrorInOneItemEndsThatMessageOnly)
{
    ASSERT_EQ(
        Layout(LayoutOf(MainForm, R"({"name": "title", "type": "label", "form": "main"})")), "");
    // Items are handled in order. The first is created, the second fails because an existing label
    // cannot become a button, and the third is not reached.
    const QString failing = Update(LayoutOf("",
        R"({"name": "first", "type": "label", "form": "main", "properties": {"text": "one"}},
           {"name": "title", "properties": {"type": "button"}},
           {"name": "third", "type": "label", "form": "main"})"));
    EXPECT_TRUE(failing.contains("Invalid control type received: button")) << failing.toStdString();
    // What was done before the error stays; nothing is rolled back.
    EXPECT_EQ(ControlAs<TRuxLabel>("first")->get_text(), "one");
    EXPECT_EQ(Control("third"), nullptr);

    EXPECT_EQ(Update(LayoutOf("", R"({"name": "third", "type": "label", "form": "main"})")), "");
    EXPECT_NE(Control("third"), nullptr);
    // The four are main, title, first and third, so the failed message blocked no later one.
    EXPECT_EQ(App->GetControlCount(), 4);
}

TEST_F(ApplicationTest, ControlIndexOutOfBounds)
{
    ASSERT_EQ(Layout(LayoutOf(MainForm, R"({"name": "a", "type": "label", "form": "main"},
                                         {"name": "b", "type": "label", "form": "main"})")),
        "");
    // Indexes follow creation: main 0, a 1, b 2.
    EXPECT_EQ(App->GetControl(2), Control("b"));
    // The nearest invalid index on either side: one below zero, and 3, which equals the count.
    for (const int index : {-1, 3}) {
        try {
            App->GetControl(index);
            // Reached only if GetControl did not throw; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << index;
        } catch (const EQorError &E) {
            EXPECT_EQ(E.Message(), QString("Control index %1 is out of bounds (3)").arg(index));
        }
    }
}

TEST_F(ApplicationTest, ClearFreesChildrenBeforeParentsAndEmptiesTheContainer)
{
    ASSERT_EQ(Layout(LayoutOf(MainForm, R"({"name": "box", "type": "button", "form": "main"},
                                         {"name": "inner", "type": "label", "form": "box"},
                                         {"name": "probe", "type": "statusProbe", "form": "main"})")),
        "");
    ASSERT_EQ(Control("inner")->Instance()->parentWidget(), Control("box")->Instance());
    // A plain widget in the container that the application never created; Clear has to remove it
    // as well.
    auto *stray = new QWidget(Container.get());
    QStringList destroyed;
    for (const QString name : {"main", "box", "inner", "probe"}) {
        // The name is captured by value, as the loop variable is gone when the signal comes. The
        // list is captured by reference and must outlive the widgets, which holds because Clear
        // runs inside this test.
        QObject::connect(Control(name)->Instance(), &QObject::destroyed,
            [&destroyed, name] { destroyed.append(name); });
    }
    QObject::connect(stray, &QObject::destroyed, [&destroyed] { destroyed.append("stray"); });
    App->Clear();
    // Controls go in the reverse order of their creation, so "inner" is gone before its parent
    // "box", and the foreign widget comes last.
    EXPECT_EQ(destroyed, QStringList({"probe", "inner", "box", "main", "stray"}));
    EXPECT_EQ(App->GetControlCount(), 0);
    EXPECT_TRUE(Container->children().isEmpty());
    EXPECT_FALSE(App->HasStatusThread());
    EXPECT_TRUE(Container->updatesEnabled());

    // The next layout builds the tree anew.
    ASSERT_EQ(Layout(LayoutOf(MainForm, "")), "");
    EXPECT_EQ(App->GetControlCount(), 1);
    EXPECT_TRUE(App->HasStatusThread());
}

TEST_F(ApplicationTest, ActivationKeepsOneStatusThreadAndDeactivationStopsIt)
{
    // Drops earlier lines, so the three info lines checked below belong to this layout alone.
    Log->Sink->Clear();
    ASSERT_EQ(
        Layout(LayoutOf(MainForm, R"({"name": "probe", "type": "statusProbe", "form": "main"})")),
        "");
    auto *probe = ControlAs<TStatusProbe>("probe");
    EXPECT_EQ(probe->Activations, 1);
    // The order matters: the controls are activated before the application reports itself active.
    EXPECT_EQ(LinesOf("[info]"),
        QStringList({"activating app...", "activating controls...", "app is active"}));
    ASSERT_TRUE(App->HasStatusThread());

    // An operation begun under the first activation survives the second: same thread, same pool.
    App->BeginOperation(probe, STATUS_UPLOADING, {});
    App->Activate();
    EXPECT_EQ(probe->Activations, 2);
    // A new thread would have brought an empty pool, so the one operation proves that the old
    // thread was kept.
    EXPECT_EQ(App->StatusPool().Operations().size(), 1U);

    App->Deactivate();
    EXPECT_FALSE(App->HasStatusThread());
    EXPECT_EQ(probe->Deactivations, 1);
    // The pool goes empty with the thread, although the operation was never ended.
    EXPECT_TRUE(App->StatusPool().Operations().empty());
    // Without a status thread operations are accepted and not kept.
    App->BeginOperation(probe, STATUS_UPLOADING, {});
    App->EndOperation(probe, STATUS_UPLOADING);
    EXPECT_TRUE(App->StatusPool().Operations().empty());
}

TEST_F(ApplicationTest, BulkUpdateActivatesEveryControlAtItsEnd)
{
    ASSERT_EQ(
        Layout(LayoutOf(MainForm, R"({"name": "probe", "type": "statusProbe", "form": "main"})")),
        "");
    auto *probe = ControlAs<TStatusProbe>("probe");
    // No BeginUpdate came before, so this end must not activate anything: the count stays at 1.
    App->EndUpdate();
    EXPECT_EQ(probe->Activations, 1);

    App->Deactivate();
    App->BeginUpdate();
    EXPECT_TRUE(App->Updating());
    App->EndUpdate();
    EXPECT_FALSE(App->Updating());
    // The bulk update's end activates the controls even after Deactivate, but it does not bring
    // the status thread back.
    EXPECT_EQ(probe->Activations, 2);
    EXPECT_FALSE(App->HasStatusThread());
}

TEST_F(ApplicationTest, ControlsCreatedByAnUpdateOfAnActiveApplicationAreActivated)
{
    // The open %1 takes the name of a probe, which counts how often it is activated.
    const QString probeItem = R"({"name": "%1", "type": "statusProbe", "form": "main"})";
    // Before the first layout nothing is active.
    ASSERT_EQ(Update(LayoutOf(MainForm, probeItem.arg("early"))), "");
    // An update alone does not make the application active; the first layout below does, and it
    // then reaches this older control too.
    EXPECT_EQ(ControlAs<TStatusProbe>("early")->Activations, 0);

    ASSERT_EQ(Layout(LayoutOf("", probeItem.arg("laid"))), "");
    EXPECT_EQ(ControlAs<TStatusProbe>("early")->Activations, 1);
    EXPECT_EQ(ControlAs<TStatusProbe>("laid")->Activations, 1);

    ASSERT_EQ(Update(LayoutOf("", probeItem.arg("late"))), "");
    EXPECT_EQ(ControlAs<TStatusProbe>("late")->Activations, 1);
    // An update of an existing control does not activate it again.
    ASSERT_EQ(Update(LayoutOf("", R"({"name": "late"})")), "");
    EXPECT_EQ(ControlAs<TStatusProbe>("late")->Activations, 1);

    // Inside a bulk update the end activates everything once.
    App->BeginUpdate();
    ASSERT_EQ(Update(LayoutOf("", probeItem.arg("bulk"))), "");
    EXPECT_EQ(ControlAs<TStatusProbe>("bulk")->Activations, 0);
    App->EndUpdate();
    EXPECT_EQ(ControlAs<TStatusProbe>("bulk")->Activations, 1);

    App->Deactivate();
    ASSERT_EQ(Update(LayoutOf("", probeItem.arg("idle"))), "");
    // After Deactivate a new control stays inactive, just as before the first layout.
    EXPECT_EQ(ControlAs<TStatusProbe>("idle")->Activations, 0);
}

// The widgets that take the keyboard focus, in the order of the window's focus chain.
QStringList FocusOrder(QWidget *AWindow)
{
    QStringList names;
    QWidget *widget = AWindow;
    // The focus chain is a ring that leads back to the window, so the walk steps first and tests
    // afterwards; a test at the top would end it at once.
    do {
        widget = widget->nextInFocusChain();
        // Widgets without an object name are skipped, which keeps unnamed inner parts of a control
        // out of the result.
        if (widget->focusPolicy() & Qt::TabFocus && !widget->objectName().isEmpty())
            names.append(widget->objectName());
    } while (widget != AWindow);
    return names;
}

TEST_F(ApplicationTest, FocusChainFollowsTheTreeColumnByColumn)
{
    // Created in an order unlike the positions: the chain goes by X, then Y, within each
    // parent, and a parent's children come right after it.
    const QString edit = R"({"name": "%1", "type": "textEdit", "form": "%2",
                            "properties": {"x": %3, "y": %4, "w": 50, "h": 20}})";
    const QString form = R"({"name": "%1", "properties": {"x": %2, "y": 0, "w": 300, "h": 300}})";
    // "right" is created first although it lies at x 400, so creation order and position order
    // disagree from the start.
    ASSERT_EQ(
        Layout(LayoutOf(form.arg("right").arg(400) + "," + form.arg("left").arg(0),
            QStringList(
                {edit.arg("r1", "right").arg(10).arg(10), edit.arg("low", "left").arg(10).arg(200),
                    edit.arg("high", "left").arg(10).arg(20),
                    edit.arg("far", "left").arg(200).arg(0),
                    R"({"name": "group", "type": "button", "form": "left",
                                      "properties": {"x": 100, "y": 100, "w": 90, "h": 90}})",
                    edit.arg("g2", "group").arg(5).arg(50), edit.arg("g1", "group").arg(5).arg(5)})
                .join(','))),
        "");
    // The chain belongs to a window, so the container is placed in one that the walk can start
    // from.
    QWidget window;
    Container->setParent(&window);
    window.show();
    // Left form (x 0) before right (x 400). Within it: high (10,20), low (10,200), group (100,100)
    // followed by its children g1 and g2, then far (200,0), which comes late despite its y of 0.
    EXPECT_EQ(FocusOrder(&window), QStringList({"high", "low", "group", "g1", "g2", "far", "r1"}));

    // Moving a view and ordering again follows the new position.
    ASSERT_EQ(Update(LayoutOf("", edit.arg("far", "left").arg(0).arg(0))), "");
    // At (0,0) "far" now has the smallest x in its form and moves from last to first there.
    EXPECT_EQ(FocusOrder(&window), QStringList({"far", "high", "low", "group", "g1", "g2", "r1"}));
    // The window would delete the container as its child at the end of the test, while the fixture
    // still owns it; detaching it prevents a double delete.
    Container->setParent(nullptr);
}

TEST_F(ApplicationTest, StickyButtonsReleaseTheOthers)
{
    ASSERT_EQ(Layout(LayoutOf(MainForm, R"({"name": "a", "type": "button", "form": "main"},
                                         {"name": "b", "type": "button", "form": "main"},
                                         {"name": "c", "type": "button", "form": "main"})")),
        "");
    auto *a = ControlAs<TRuxButton>("a");
    auto *b = ControlAs<TRuxButton>("b");
    auto *c = ControlAs<TRuxButton>("c");
    a->SetState(Button_Selected);
    b->SetState(Button_Selected);
    // The two SetState calls are preparation, so whatever they posted is dropped.
    IO.Clear();
    App->ReleaseSelectedButtons(b);
    EXPECT_EQ(a->GetState(), Button_Normal);
    EXPECT_EQ(b->GetState(), Button_Selected);
    EXPECT_EQ(c->GetState(), Button_Normal);
    const auto events = IO.Events();
    // Only "a" changed: "b" is the button to keep and "c" was already normal, so neither sends an
    // event.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].EventID, "");
    EXPECT_EQ(events[0].ObjectID, "a");
    EXPECT_TRUE(events[0].Header.isEmpty());
    EXPECT_EQ(PairsText(events[0].Properties), "state=1");

    // Under the plain-click behaviour in force, a notification changes nothing.
    a->SetState(Button_Selected);
    IO.Clear();
    App->Notify(b, RUXEVT_BUTON_PRESSED);
    EXPECT_EQ(a->GetState(), Button_Selected);
    EXPECT_TRUE(IO.Events().empty());
}

TEST_F(ApplicationTest, StyleNameReachesEveryView)
{
    ASSERT_EQ(Layout(LayoutOf(MainForm, R"({"name": "a", "type": "label", "form": "main"})")), "");
    App->ApplyStyle("Copper Dark");
    EXPECT_EQ(Control("main")->Instance()->property("styleName").toString(), "Copper Dark");
    EXPECT_EQ(Control("a")->Instance()->property("styleName").toString(), "Copper Dark");
}

TEST_F(ApplicationTest, ContextQuestionsGoToTheHost)
{
    Host.OurContext = true;
    EXPECT_TRUE(App->IsOurCommContext());
    Host.OurContext = false;
    EXPECT_FALSE(App->IsOurCommContext());
    EXPECT_EQ(App->MessageContext(), nullptr);
    EXPECT_EQ(App->GetContainer(), Container.get());

    App->Refresh();
    const auto events = IO.Events();
    // A refresh is one request to the server that belongs to no control, hence the empty object
    // name below.
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].EventID, "RequestUi.sy");
    EXPECT_EQ(events[0].ObjectID, "");
}

TEST_F(ApplicationTest, ScreenTypeFollowsTheStationsLayoutWithinTheApplicationsOwn)
{
    // A station's configured layout, the screen types the application offers, and the type and
    // orientations that must result.
    struct Case
    {
        QString Station;
        TQorScreenTypes App;
        TQorScreenType Expected;
        TDeviceLayouts Layouts;
    };
    using L = TDeviceLayout;
    // An exact match wins. Otherwise the orientation decides: a TabletLs station gets PhoneLs from
    // an application with both phone layouts. If the orientation is not offered either, the
    // application's own type is used, as with PhonePt alone.
    const QList<Case> cases = {
        {"TabletLs", {Screen_PhonePt}, Screen_PhonePt, {L::Portrait}},
        {"TabletLs", {Screen_PhonePt, Screen_PhoneLs}, Screen_PhoneLs, {L::Portrait, L::Landscape}},
        {"PhonePt", {Screen_TabletPt, Screen_TabletLs}, Screen_TabletPt,
            {L::Portrait, L::Landscape}},
        {"Desktop", {Screen_Desktop}, Screen_Desktop, {L::Portrait, L::Landscape}},
        {"Desktop", {Screen_TabletLs}, Screen_TabletLs, {L::Landscape}},
    };
    // The fixture's application goes first, because the loop starts a new environment for each
    // case.
    App.reset();
    for (const Case &c : cases) {
        StartEnvironment(c.Station);
        auto app = NewApplication(c.App);
        EXPECT_EQ(app->ScreenType(), c.Expected) << c.Station.toStdString();
        EXPECT_EQ(app->DeviceLayouts(), c.Layouts) << c.Station.toStdString();
        EXPECT_EQ(app->ID(), "crm");
    }
    // The station's screen lies in landscape: a portrait application of a device type that also
    // offers landscape follows the device when asked to.
    StartEnvironment("PhonePt");
    auto phone = NewApplication({Screen_PhonePt, Screen_PhoneLs});
    EXPECT_EQ(phone->ScreenType(), Screen_PhonePt);
    phone->UpdateLayout();
    EXPECT_EQ(phone->ScreenType(), Screen_PhoneLs);
    // Asked again, the layout already matches the device and must not flip back.
    phone->UpdateLayout();
    EXPECT_EQ(phone->ScreenType(), Screen_PhoneLs);

    try {
        // An application that offers no screen type has nothing to choose from, so its creation
        // throws.
        NewApplication({});
        ADD_FAILURE();
    } catch (const EQorError &E) {
        EXPECT_EQ(E.Message(), "Invalid application screen configuration");
    }
}

} // namespace
