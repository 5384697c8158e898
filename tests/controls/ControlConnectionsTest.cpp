/*
 * Tests how a control's Connect joins Qt signals to slots: which arguments arrive, where an
 * exception from a slot ends up, and that freeing the control ends its connections. The tests emit
 * the line edit's signals by hand and compare the recorded lists straight after. The fixture
 * collects what slots throw through an exception handler that it installs for each test.
 */
#include "ControlsFixture.h"
#include "RUX.StdCtrls.h"

#include <QLineEdit>

namespace {

// A control whose slots record what they were given; "bad" makes them throw.
class TConnectProbe : public TRuxControl
{
    RUX_CONTROL(TConnectProbe, "connectProbe", QLineEdit)

public:
    void HookView()
    {
        Connect(&View(), &QLineEdit::textEdited, [this](const QString &S) { Take("text " + S); });
        Connect(&View(), &QLineEdit::returnPressed, [this] { Take("return"); });
        // A slot that takes fewer arguments than the signal gets the leading ones.
        Connect(&View(), &QLineEdit::cursorPositionChanged,
            [this](int AOld) { Take(QString("cursor from %1").arg(AOld)); });
    }
    // Listens to a sender that outlives the control.
    void Listen(QLineEdit *ASender, QStringList *ASeen)
    {
        // The lambda captures the list and not the control, so a call after the control is freed
        // would show as an extra entry instead of touching freed memory.
        Connect(ASender, &QLineEdit::textEdited, [ASeen](const QString &S) { ASeen->append(S); });
    }

    QStringList Seen;

private:
    void Take(const QString &S)
    {
        // Recorded before the raise, so a failing call shows in Seen as well.
        Seen.append(S);
        if (S.endsWith("bad"))
            RaiseRuxError("slot failed on %s", {S});
    }
};

} // namespace

class ControlConnectionsTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        SetRuxExceptionHandler([this](const std::exception &E) { Handled.append(E.what()); });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it is removed before the fixture goes away.
        SetRuxExceptionHandler(nullptr);
        ControlsTest::TearDown();
    }

    QStringList Handled;
};

TEST_F(ControlConnectionsTest, SlotsGetTheSignalsLeadingArguments)
{
    auto probe = Make<TConnectProbe>("probe1");
    probe->HookView();
    QLineEdit &edit = probe->View();
    Q_EMIT edit.textEdited("abc");
    Q_EMIT edit.returnPressed();
    Q_EMIT edit.cursorPositionChanged(4, 9);
    EXPECT_EQ(probe->Seen, QStringList({"text abc", "return", "cursor from 4"}));
    EXPECT_TRUE(Handled.isEmpty());
}

TEST_F(ControlConnectionsTest, AThrowingSlotReachesTheHandlerAndLaterCallsStillRun)
{
    auto probe = Make<TConnectProbe>("probe1");
    probe->HookView();
    Q_EMIT probe->View().textEdited("bad");
    // Reached only because the exception of the first slot does not travel out of the emit.
    Q_EMIT probe->View().textEdited("good");
    EXPECT_EQ(probe->Seen, QStringList({"text bad", "text good"}));
    EXPECT_EQ(Handled, QStringList({"slot failed on text bad"}));
    ASSERT_EQ(Warnings().size(), 1);
    EXPECT_TRUE(Warnings()[0].endsWith("ERROR: slot failed on text bad"));
}

TEST_F(ControlConnectionsTest, AFreedControlsSlotsAreNoLongerCalled)
{
    QLineEdit sender;
    QStringList seen;
    auto probe = Make<TConnectProbe>("probe1");
    probe->Listen(&sender, &seen);
    Q_EMIT sender.textEdited("before");
    probe.reset();
    Q_EMIT sender.textEdited("after");
    EXPECT_EQ(seen, QStringList({"before"}));
}

TEST_F(ControlConnectionsTest, TheTypedViewRaisesWhileThereIsNoView)
{
    // Built directly and not through Make, so it has neither a view nor a name; the empty name
    // leaves the two spaces in the message.
    TConnectProbe probe;
    try {
        probe.View();
        FAIL() << "nothing raised";
    } catch (const ERuxError &E) {
        EXPECT_EQ(E.Message(), "Control  has no view");
    }
}
