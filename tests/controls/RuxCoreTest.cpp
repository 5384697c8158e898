/*
 * Checks the behaviour controls share: registration by type name, nested update states with their
 * hooks, and the rules that decide which events leave and with what header. A probe control logs
 * its hooks and reports a change and a status while its state is being read, so the tests can see
 * what is held back at that time. Events that leave are read from the fixture's IO, refused ones
 * from the logged warnings, and exceptions through a helper that returns their message. Update
 * states are counted, so each BeginUpdate needs its own EndUpdate before the hooks run.
 */
#include "ControlsFixture.h"
#include "RUX.Controls.h"
#include "RUX.StdCtrls.h"
#include "dialogs/DialogService.h"

#include <QLabel>

#include <thread>

namespace {

// A control that counts its update hooks.
class TProbeControl : public TRuxControl
{
    // The attribute gives the type name "probe", which Type() returns and the registry finds once
    // the class is registered.
    RUX_CONTROL(TProbeControl, "probe", QLabel)

public:
    // Runs when no update state is left, after the hook of the state that ended last.
    void AfterUpdate() override { Log.append("all"); }
    void AfterUpdate(TRuxControlState AState) override
    {
        // The log keeps the numeric value of the state, so the tests expect "state 5" for
        // tcsUpdating and "state 2" for tcsLoadState. Changing the order of the enum changes these
        // texts.
        Log.append(QString("state %1").arg(int(AState)));
    }
    // A view change the control makes itself, as a widget slot would report it.
    void ReportChange() { SendAutoEvent("onChange", {{"value", qint64(7)}}); }
    // The handlers are bound before anything is reported, so a change event that fails to leave is
    // held back by the update state and not by a missing handler.
    void ReadState(TQorControlReader &AReader) override
    {
        TRuxControl::ReadState(AReader);
        BindEvent(AReader, "onChange");
        BindEvent(AReader, "onClick");
        BindEvent(AReader, "onStatus");
        BindEvent(AReader, "onCancel");
        // What a view reports while the server's state is read.
        ReportChange();
        // Unlike the change above, a status passes while an update is applied. If "onStatus" has
        // no handler it ends as a warning, which tests that count warnings must clear first.
        PostStatus(3, "busy", 50);
    }

    QStringList Log;
};

// Has no attribute at all, neither its own nor an inherited one.
class TNoAttribute : public TRuxControl
{ };

// Inherits an attribute but declares none of its own.
class TInherited : public TProbeControl
{ };

// The attribute is present but its type name is empty, which is reported differently from a
// missing attribute.
class TEmptyTypeName : public TRuxControl
{
    RUX_CONTROL(TEmptyTypeName, "", QLabel)
};

// Its attribute is proper, but RegisterAllControls has already given this type name to TRuxForm.
class TSecondForm : public TRuxControl
{
    RUX_CONTROL(TSecondForm, "Form", QLabel)
};

// Returns the message of the raised Exception, or a fixed text if nothing was raised, so a missing
// error shows up as a plain text mismatch. Exceptions of other types pass through to the test
// framework.
QString RaisedMessage(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const Exception &E) {
        return E.Message();
    }
    return "(nothing raised)";
}

} // namespace

class RegistryTest : public ControlsTest
{ };

TEST_F(RegistryTest, RefusesClassesWithoutOwnProperAttributeOrWithTakenName)
{
    // Must come first: the last two cases fail only because "Form" and "label" are taken by then.
    RegisterAllControls();
    struct TCase
    {
        CRuxControl Class;
        QString Message;
    } cases[] = {
        {ClassOf<TNoAttribute>(),
            "Unable to register TNoAttribute control: [Control] attribute is not "
            "found."},
        {ClassOf<TInherited>(),
            "Unable to register TInherited control: [Control] attribute is not "
            "found."},
        {ClassOf<TEmptyTypeName>(),
            "Unable to register TEmptyTypeName control: [Control] attribute is not "
            "declared properly."},
        {ClassOf<TSecondForm>(),
            "Unable to register TSecondForm control: type name [Form] is already "
            "registered."},
        {ClassOf<TRuxLabel>(),
            "Unable to register TRuxLabel control: type name [label] is already registered."},
    };
    // The label case registers the very class that already holds the name, so repeating a
    // registration is refused as well.
    for (const TCase &c : cases)
        EXPECT_EQ(RaisedMessage([&] { RegisterControl(c.Class); }), c.Message);
}

TEST_F(RegistryTest, FindsTypeNamesWithoutRegardToCase)
{
    RegisterAllControls();
    // The probe exists only in this test, so RegisterAllControls does not know it.
    RegisterControl(ClassOf<TProbeControl>());
    CRuxControl found = nullptr;
    EXPECT_TRUE(FindRegisteredControl("FORM", found));
    EXPECT_EQ(found, ClassOf<TRuxForm>());
    EXPECT_TRUE(FindRegisteredControl("TextEdit", found));
    EXPECT_EQ(found, ClassOf<TRuxTextEdit>());
    EXPECT_TRUE(FindRegisteredControl("Probe", found));
    EXPECT_EQ(found, ClassOf<TProbeControl>());
    // Cleared because the lookup before left the probe class here; the check below then shows that
    // a failed lookup yields no class.
    found = nullptr;
    EXPECT_FALSE(FindRegisteredControl("noSuchType", found));
    EXPECT_EQ(found, nullptr);
}

TEST_F(RegistryTest, ConstructionNeedsTheClassesOwnAttribute)
{
    // TInherited derives from a class with a valid attribute and is still refused: construction,
    // like registration, looks only at the class's own attribute.
    EXPECT_EQ(RaisedMessage([&] { Make<TInherited>("x1"); }),
        "Invalid Rux control class TInherited: [Control] attribute is not found.");
    EXPECT_EQ(RaisedMessage([&] { Make<TEmptyTypeName>("x2"); }),
        "Invalid Rux control class TEmptyTypeName: [Control] attribute is not "
        "declared properly.");
}

TEST_F(RegistryTest, ViewIsCreatedInTheParentsViewUnderTheControlsName)
{
    auto probe = Make<TProbeControl>("probe1");
    ASSERT_NE(probe->Instance(), nullptr);
    EXPECT_EQ(probe->Instance()->parentWidget(), Form->Instance());
    EXPECT_EQ(probe->Instance()->objectName(), "probe1");
    EXPECT_EQ(probe->Type(), "probe");
    EXPECT_TRUE(probe->AutoSync());
    EXPECT_TRUE(probe->CanSendEvents());
    EXPECT_TRUE(probe->ControlState().IsEmpty());
    // QPointer turns null when its widget is destroyed, so it can show that deleting the control
    // also deletes its view.
    QPointer<QWidget> view = probe->Instance();
    probe.reset();
    EXPECT_TRUE(view.isNull());
}

class UpdateStateTest : public ControlsTest
{ };

TEST_F(UpdateStateTest, NestedStatesRunTheirHooksOnceAtTheEnd)
{
    auto probe = Make<TProbeControl>("p");
    // Starts the log afresh, so that it holds only what the calls below cause.
    probe->Log.clear();
    probe->BeginUpdate(tcsUpdating);
    probe->BeginUpdate(tcsUpdating);
    EXPECT_TRUE(probe->ControlState().Contains(tcsUpdating));
    EXPECT_EQ(probe->UpdateCount(tcsUpdating), 2);
    EXPECT_FALSE(probe->CanSendEvents());
    // The count falls from 2 to 1, so the state is still active and no hook may run yet.
    probe->EndUpdate(tcsUpdating);
    EXPECT_TRUE(probe->Log.isEmpty());
    EXPECT_TRUE(probe->Updating());
    probe->EndUpdate(tcsUpdating);
    // The second EndUpdate brings the count to 0: first the hook of the state itself, then the
    // general one.
    EXPECT_EQ(probe->Log, QStringList({"state 5", "all"}));
    EXPECT_FALSE(probe->Updating());
    EXPECT_TRUE(probe->ControlState().IsEmpty());
}

TEST_F(UpdateStateTest, GeneralHookWaitsForEveryState)
{
    auto probe = Make<TProbeControl>("p");
    probe->Log.clear();
    probe->BeginUpdate(tcsUpdating);
    probe->BeginUpdate(tcsLoadState);
    // Ends tcsUpdating while tcsLoadState is still open, so only the state's own hook runs. The
    // general hook follows once the second state has ended too.
    probe->EndUpdate(tcsUpdating);
    EXPECT_EQ(probe->Log, QStringList({"state 5"}));
    probe->EndUpdate(tcsLoadState);
    EXPECT_EQ(probe->Log, QStringList({"state 5", "state 2", "all"}));
}

TEST_F(UpdateStateTest, EndingAStateThatWasNotBegunFailsTheAssertion)
{
    auto probe = Make<TProbeControl>("p");
    probe->Log.clear();
    // The check comes before the counter is touched: the count is still 0 afterwards, not -1. Only
    // the start of the message is compared, up to the source unit's name.
    const QString message = RaisedMessage([&] { probe->EndUpdate(tcsUpdating); });
    EXPECT_TRUE(message.startsWith("Assertion failure: Invalid update state (RUX.Core"))
        << message.toStdString();
    EXPECT_EQ(probe->UpdateCount(tcsUpdating), 0);
}

TEST_F(UpdateStateTest, ReadingEndsItsStateAlsoWhenItFails)
{
    auto probe = Make<TProbeControl>("p");
    probe->Log.clear();
    // The bad value raises in the middle of reading. The state must be ended all the same, or the
    // control would stay in its update and hold back its events for good.
    EXPECT_EQ(RaisedMessage([&] { Apply(*probe, R"({"properties":{"autoSync":"maybe"}})"); }),
        "Invalid boolean value: maybe");
    EXPECT_TRUE(probe->ControlState().IsEmpty());
    EXPECT_EQ(probe->Log, QStringList({"state 3", "all"}));
}

TEST_F(UpdateStateTest, TypePropertyMustMatchWithoutRegardToCase)
{
    auto label = Make<TRuxLabel>("label1");
    // "Label" is accepted for the type "label", while another type's name raises, so state meant
    // for one control cannot be applied to another kind.
    Apply(*label, R"({"properties":{"type":"Label"}})");
    EXPECT_EQ(RaisedMessage([&] { Apply(*label, R"({"properties":{"type":"button"}})"); }),
        "Invalid control type received: button (while the control type is label)");
}

class EventTest : public ControlsTest
{ };

TEST_F(EventTest, HeaderMatrixOfAutoCustomAndUserEvents)
{
    enum TKind { Auto, Custom, User, NTAuto };
    // Sent tells whether an event is expected to leave; if not, exactly one warning is expected.
    // Handler is the expected event ID and Header the expected pairs in their order.
    struct TCase
    {
        TKind Kind;
        bool Bound;
        bool AutoSync;
        bool Sent;
        QString Handler;
        QString Header;
    } cases[] = {
        {Auto, false, true, true, "", "stdevent=onchange,autosync=1,event=onCancel"},
        {Auto, true, true, true, "h.py", "stdevent=onchange,autosync=1,event=onCancel"},
        {Auto, false, false, false, "", ""},
        {Auto, true, false, true, "h.py", "event=onCancel"},
        {Custom, false, true, false, "", ""},
        {Custom, true, true, true, "h.py", "event=onCancel"},
        {Custom, true, false, true, "h.py", "event=onCancel"},
        {User, false, true, false, "", ""},
        {User, true, false, true, "h.py", "event=onCancel"},
        {NTAuto, false, true, true, "sign1.onCancel.py", ""},
        {NTAuto, true, true, true, "h.py", ""},
        {NTAuto, false, false, true, "sign1.onCancel.py", "autosync=0"},
        {NTAuto, true, false, true, "h.py", "autosync=0"},
    };
    // Auto events leave if autosync is on or a handler is bound, and carry "stdevent" and
    // "autosync=1" only with autosync on. Custom and user events need a handler whatever autosync
    // says. NT auto events leave in all four cases: without a handler the ID is built from control
    // and event, as in "sign1.onCancel.py", and the header is empty unless autosync is off.
    for (const TCase &c : cases) {
        auto probe = Make<TProbeControl>("sign1");
        // An empty handler name counts as not bound, so one item serves both kinds of case.
        Apply(*probe,
            QString(R"({"properties":{"autoSync":%1},"events":{"onCancel":"%2"}})")
                .arg(c.AutoSync ? "true" : "false", c.Bound ? "h.py" : ""));
        // Applying the item made the probe post a status without a handler, which logged a
        // warning. Unless the log is cleared here, the check for exactly one warning would fail.
        IO.Clear();
        Log->Sink->Clear();
        switch (c.Kind) {
        case Auto:
            probe->SendAutoEvent("onCancel", {{"value", qint64(1)}});
            break;
        case Custom:
            probe->SendCustomEvent("onCancel", {{"value", qint64(1)}});
            break;
        case User:
            probe->FireUserEvent("onCancel", {{"value", qint64(1)}});
            break;
        case NTAuto:
            probe->SendNTAutoEvent("onCancel", {{"value", qint64(1)}});
            break;
        }
        const auto events = IO.Events();
        SCOPED_TRACE(QString("kind %1 bound %2 autoSync %3")
                         .arg(int(c.Kind))
                         .arg(c.Bound)
                         .arg(c.AutoSync)
                         .toStdString());
        // Has to be an ASSERT, since the lines below read events[0].
        ASSERT_EQ(events.size(), c.Sent ? 1u : 0u);
        if (c.Sent) {
            EXPECT_EQ(events[0].EventID, c.Handler);
            EXPECT_EQ(events[0].ObjectID, "sign1");
            EXPECT_EQ(PairsText(events[0].Header), c.Header);
            EXPECT_EQ(PairsText(events[0].Properties), "value=1");
            EXPECT_TRUE(Warnings().isEmpty());
        } else {
            ASSERT_EQ(Warnings().size(), 1);
            EXPECT_TRUE(Warnings()[0].endsWith("WARNING: Cannot send event \"onCancel\" for "
                                               "control sign1: event is not found. Ignored."))
                << Warnings()[0].toStdString();
        }
    }
}

TEST_F(EventTest, StandardNTEventNeedsABoundHandler)
{
    auto probe = Make<TProbeControl>("p1");
    // Nothing is bound, as no state was applied. The standard kind is then dropped with a warning,
    // while the custom kind below is sent with an empty event ID.
    probe->SendNTEventEx("onCancel", Evt_Standard, {});
    EXPECT_TRUE(IO.Events().empty());
    EXPECT_EQ(Warnings().size(), 1);
    probe->SendNTEventEx("onCancel", Evt_Custom, {});
    ASSERT_EQ(IO.Events().size(), 1u);
    EXPECT_EQ(IO.Events()[0].EventID, "");
}

TEST_F(EventTest, NothingLeavesWhileLoadingOrApplyingServerStateButStatuses)
{
    auto probe = Make<TProbeControl>("p1");
    const QString item = R"({"events":{"onStatus":"status.py","onChange":"change.py"}})";
    // While loading, even the status is held back, although its handler is in the same item.
    Load(*probe, item);
    EXPECT_TRUE(IO.Events().empty());
    Apply(*probe, item);
    const auto events = IO.Events();
    // Reading reported both a change and a status, but only the status got out.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].EventID, "status.py");
    EXPECT_EQ(PairsText(events[0].Header), "event=onStatus");
    EXPECT_EQ(PairsText(events[0].Properties), "statusID=3,statusText=busy,statusProgress=50");
    IO.Clear();
    // The same report leaves now that the update has ended, which shows the handler was bound all
    // along.
    probe->ReportChange();
    ASSERT_EQ(IO.Events().size(), 1u);
    EXPECT_EQ(IO.Events()[0].EventID, "change.py");
}

TEST_F(EventTest, StatusWithoutBoundHandlerIsDroppedWithTheWarning)
{
    auto probe = Make<TProbeControl>("p1");
    probe->PostStatusEx(4, "done", 100, {{"file", QString("a.txt")}});
    EXPECT_TRUE(IO.Events().empty());
    ASSERT_EQ(Warnings().size(), 1);
    EXPECT_TRUE(Warnings()[0].contains("event \"onStatus\" for control p1"));
}

TEST_F(EventTest, StatusesMayBeReportedFromOtherThreads)
{
    auto probe = Make<TProbeControl>("p1");
    Apply(*probe, R"({"events":{"onStatus":"status.py"}})");
    // Removes the status that the probe posted while this first item was read.
    IO.Clear();
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int j = 0; j < 50; ++j)
                probe->PostStatusEx(i, "step", j, {{"n", qint64(j)}});
        });
    // Binds the handler again and again while the threads post. A post that found it unbound in
    // between would be dropped and the total below would fall short.
    for (int j = 0; j < 50; ++j)
        Apply(*probe, R"({"events":{"onStatus":"status.py"}})");
    for (std::thread &t : threads)
        t.join();
    // Each update item also reports one status of its own while it is read.
    EXPECT_EQ(IO.Events().size(), 250u);
}

TEST_F(EventTest, MissingChannelIsABrokenSetup)
{
    auto probe = Make<TProbeControl>("p1");
    // Without a channel the event is not dropped with a warning, as an unbound one is; the call
    // raises.
    QOR_IO = nullptr;
    EXPECT_TRUE(RaisedMessage([&] { probe->SendAutoEvent("onChange", {}); })
                    .startsWith("Assertion failure: Event handling setup is invalid, check the "
                                "code (RUX.Core"));
}

TEST_F(EventTest, TimedStatusGoesToTheOwner)
{
    auto probe = Make<TProbeControl>("p1");
    // A timed status is passed to the host as a begin and an end with the same ID.
    probe->StartTimedStatus(5, {});
    probe->StopTimedStatus(5);
    EXPECT_EQ(Host.Operations, QStringList({"begin 5", "end 5"}));
}

namespace {
// Keeps the text of each dialog instead of showing it. The close callbacks are not called, so code
// that waits for an answer gets none.
class TRecordingDialogs : public IDialogService
{
public:
    void ShowMessage(const QString &AMessage) override { Shown->append(AMessage); }
    void MessageDialog(const QString &AMessage, TMsgDlgType, TMsgDlgButtons, TMsgDlgBtn,
        const TCloseDialogProc &) override
    {
        Shown->append(AMessage);
    }
    void InputQuery(
        const QString &ACaption, const QString &, const QString &, const TInputCloseProc &) override
    {
        Shown->append(ACaption);
    }
    // Points to the caller's list, because the service itself is handed over to SetDialogService.
    // It must be set before the first dialog, and the list must outlive the service.
    QStringList *Shown = nullptr;
};
} // namespace

TEST_F(EventTest, UnknownCommandIsShownInAMessageBox)
{
    QStringList shown;
    auto dialogs = std::make_unique<TRecordingDialogs>();
    dialogs->Shown = &shown;
    // The former service is kept and put back before the checks, so a failing check cannot leave
    // the recorder installed with a pointer to a dead list.
    auto previous = SetDialogService(std::move(dialogs));
    auto label = Make<TRuxLabel>("label1");
    label->Exec("blink");
    SetDialogService(std::move(previous));
    EXPECT_EQ(shown, QStringList({"Unknown command: TRuxLabel.blink()"}));
}

TEST_F(EventTest, ErrorsInWidgetCallbacksReachTheInstalledHandler)
{
    QStringList handled;
    SetRuxExceptionHandler([&](const std::exception &E) { handled.append(E.what()); });
    RuxGuarded([] { RaiseRuxError("broken %d", {3}); });
    RuxGuarded([] {});
    SetRuxExceptionHandler(nullptr);
    // With no handler installed the error is still caught and logged, so it never reaches the
    // caller; that makes two log lines but only one handled message.
    RuxGuarded([] { throw std::runtime_error("late"); });
    EXPECT_EQ(handled, QStringList({"broken 3"}));
    ASSERT_EQ(Warnings().size(), 2);
    EXPECT_TRUE(Warnings()[0].endsWith("ERROR: broken 3"));
    EXPECT_TRUE(Warnings()[1].endsWith("ERROR: late"));
}
