/*
 * Checks number edits from both sides: keys typed by a user and property messages sent by a
 * server. Messages go through Apply into the control, the result is read from the Qt edit behind
 * it, and what the control reports back is read from the recorded events. Typed text must stay a
 * number within the bounds and decimals, while server messages may also set those limits, and
 * contradictory bounds end in an error. Typing posts nothing until the change is committed by
 * Return or, for the money edit, by losing the focus.
 */
#include "ControlsFixture.h"
#include "RUX.StdCtrls.NumberEdits.h"

#include <QApplication>
#include <QTest>

namespace {
// One JSON properties object per server message.
QString Item(const QString &AProperties)
{
    return QString(R"({"properties":%1})").arg(AProperties);
}
} // namespace

class NumberEditsTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // The edits live in this container, which has to be visible for them to take part in
        // keyboard focus.
        Container->show();
    }
    // The cast is unchecked, so pass only controls whose view is a TNyvNumberEdit.
    static TNyvNumberEdit &EditOf(const TRuxControl &AControl)
    {
        return *static_cast<TNyvNumberEdit *>(AControl.Instance());
    }
    // Gives, for example, "amount {text=52,value=52}", with several events joined by "; ". An
    // empty string means that nothing was posted.
    QString EventsText() const
    {
        QStringList parts;
        for (const TPostedEvent &e : IO.Events())
            parts.append(QString("%1 {%2}").arg(e.ObjectID, PairsText(e.Properties)));
        return parts.join("; ");
    }
    // The error text of the message AItem; empty when it applied.
    static QString ApplyError(TRuxControl &AControl, const QString &AItem)
    {
        try {
            Apply(AControl, AItem);
        } catch (const std::exception &E) {
            return QString::fromUtf8(E.what());
        }
        return QString();
    }
};

TEST_F(NumberEditsTest, TypingKeepsOnlyTextsThatAreNumbersWithinBoundsAndPrecision)
{
    // A refused key is dropped and the next one is tried against the text so far. So "1e5" ends as
    // 15, "1.2.3" with three decimals as 1.23, and "150" with a maximum of 100 stops at 15. For
    // "-5" the minus is refused because alone it is no number, and the 5 is then taken.
    struct TCase
    {
        const char *Name;
        QString Setup;
        QString Keys;
        QString Text;
        double Value;
    } cases[] = {
        {"a new edit takes 12", "{}", "12", "12", 12},
        {"a new edit takes 1.", "{}", "1.", "1.", 1},
        {"a new edit refuses the 5 of 1.5", "{}", "1.5", "1.", 1},
        {"two decimals take 3.14", R"({"decimals":2})", "3.14", "3.14", 3.14},
        {"two decimals refuse the last 1 of 3.141", R"({"decimals":2})", "3.141", "3.14", 3.14},
        {"bounds 0 and 100 refuse the 0 of 150", R"({"min":0,"max":100})", "150", "15", 15},
        {"a minus sign alone is refused", R"({"min":0,"max":100})", "-", "", 0},
        {"a leading minus waits for a digit before it", R"({"min":-10,"max":10})", "-5", "5", 5},
        {"an exponent is refused", "{}", "1e5", "15", 15},
        {"a plus sign is refused", "{}", "+7", "7", 7},
        {"a blank is refused", "{}", " 7 ", "7", 7},
        {"inf is refused", "{}", "inf", "", 0},
        {"nan is refused", "{}", "nan", "", 0},
        {"a second point is refused", R"({"decimals":3})", "1.2.3", "1.23", 1.23},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A new edit for each case, so no bounds, decimals or text carry over from the row before.
        auto edit = Make<TRuxNumberEdit>("amount");
        Apply(*edit, Item(c.Setup));
        QTest::keyClicks(&EditOf(*edit), c.Keys);
        EXPECT_EQ(EditOf(*edit).text(), c.Text);
        // The value is defined for unfinished texts too: "1." counts as 1 and an empty edit as 0.
        EXPECT_DOUBLE_EQ(EditOf(*edit).Value(), c.Value);
    }
}

TEST_F(NumberEditsTest, ARefusedKeystrokeLeavesTheCaretWhereItWas)
{
    auto edit = Make<TRuxNumberEdit>("amount");
    Apply(*edit, Item(R"({"decimals":2})"));
    TNyvNumberEdit &view = EditOf(*edit);
    QTest::keyClicks(&view, "3.14");
    QTest::keyClick(&view, Qt::Key_Left);
    QTest::keyClick(&view, Qt::Key_Left);
    // The caret stands after the point, so the 9 would give 3.914, one decimal too many. Text and
    // caret stay as they were, at position 2.
    QTest::keyClicks(&view, "9");
    EXPECT_EQ(view.text(), "3.14");
    EXPECT_EQ(view.cursorPosition(), 2);
    QTest::keyClick(&view, Qt::Key_Home);
    // The same caret logic with an accepted key: 13.14 still has two decimals, and the caret moves
    // on by one.
    QTest::keyClicks(&view, "1");
    EXPECT_EQ(view.text(), "13.14");
    EXPECT_EQ(view.cursorPosition(), 1);
}

TEST_F(NumberEditsTest, ServerStateSetsValueBoundsAndPrecision)
{
    // The untouched maximum of 0 doesn't stop a new edit from taking 12, yet it counts against a
    // message that brings only a minimum of 10. When both bounds come together they are judged as
    // a pair, and the value is then fitted to them: 40 becomes 20. Text is read before the
    // decimals of its own message, so "2.5" is refused there, although the same text passes once
    // an earlier message has set one decimal.
    struct TCase
    {
        const char *Name;
        QStringList Messages;
        QString Text;
        QString Error;
    } cases[] = {
        {"3.5 with two decimals", {R"({"decimals":2,"value":3.5})"}, "3.50", ""},
        {"a value outside the bounds is ignored",
            {R"({"min":0,"max":100,"value":50})", R"({"value":250})"}, "50", ""},
        {"fewer decimals re-format the value",
            {R"({"decimals":2,"value":3.27})", R"({"decimals":1})"}, "3.3", ""},
        {"a lower maximum pulls the value down", {R"({"decimals":1,"value":8})", R"({"max":5})"},
            "5.0", ""},
        {"double precision", {R"({"decimals":2,"value":1234567.89})"}, "1234567.89", ""},
        {"0 on a new edit shows", {R"({"value":0})"}, "0", ""},
        {"a positive minimum with a larger maximum in one message",
            {R"({"min":10,"max":20,"value":15})"}, "15", ""},
        {"both bounds of one message clamp the value",
            {R"({"value":40})", R"({"min":10,"max":20})"}, "20", ""},
        {"a positive minimum alone on a new edit is refused", {R"({"min":10,"value":12})"}, "",
            "The max value (0.00) cannot be less than the min one (10.00)."},
        {"a maximum below the minimum in a later message is refused",
            {R"({"min":10,"max":20})", R"({"max":5,"value":7})"}, "10",
            "The max value (5.00) cannot be less than the min one (10.00)."},
        {"the server's text is vetted",
            {R"({"decimals":1})", R"({"text":"2.5"})", R"({"text":"2.55"})"}, "2.5", ""},
        {"the text comes before the decimals of its message", {R"({"decimals":1,"text":"2.5"})"},
            "", ""},
        {"the server's text takes no words", {R"({"text":"12"})", R"({"text":"twelve"})"}, "12",
            ""},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        auto edit = Make<TRuxNumberEdit>("amount");
        QString error;
        // Each message overwrites the error, so the one in a row belongs to its last message.
        for (const QString &message : c.Messages)
            error = ApplyError(*edit, Item(message));
        EXPECT_EQ(error, c.Error);
        EXPECT_EQ(EditOf(*edit).text(), c.Text);
    }
    // Covers all rows together: what the server sets is not sent back to it as a change.
    EXPECT_EQ(EventsText(), "");
}

TEST_F(NumberEditsTest, MinimumAboveMaximumInOneMessageKeepsTheOldBoundsAndTheEditAlive)
{
    auto edit = Make<TRuxNumberEdit>("amount");
    Apply(*edit, Item(R"({"min":0,"max":100})"));
    // With both bounds in the message, the pair is checked against itself, and the whole message
    // leaves the bounds as they were.
    EXPECT_EQ(ApplyError(*edit, Item(R"({"min":50,"max":10,"value":30})")),
        "Invalid bounds: min = 50.00, max = 10.00");
    EXPECT_EQ(edit->get_min(), 0);
    EXPECT_EQ(edit->get_max(), 100);
    // 70 lies above the refused maximum of 10 but within the old one of 100, so it shows that the
    // old bounds still work.
    Apply(*edit, Item(R"({"value":70})"));
    EXPECT_EQ(EditOf(*edit).text(), "70");
    // The edit also still takes valid bounds after the error, and the new maximum pulls 70 down to
    // 60.
    Apply(*edit, Item(R"({"max":60})"));
    EXPECT_EQ(EditOf(*edit).text(), "60");
}

TEST_F(NumberEditsTest, AReadOnlyEditStillTakesTheServersValue)
{
    auto edit = Make<TRuxNumberEdit>("amount");
    Apply(*edit, Item(R"({"readOnly":true,"decimals":1,"value":4})"));
    EXPECT_EQ(EditOf(*edit).text(), "4.0");
    EXPECT_TRUE(EditOf(*edit).isReadOnly());
    // Read-only shuts out the user's keys, not the server, and a new value must not lift it.
    Apply(*edit, Item(R"({"value":6})"));
    EXPECT_EQ(EditOf(*edit).text(), "6.0");
    EXPECT_TRUE(EditOf(*edit).isReadOnly());
}

TEST_F(NumberEditsTest, CommittedChangesSendTextAndValue)
{
    auto edit = Make<TRuxNumberEdit>("amount");
    TNyvNumberEdit &view = EditOf(*edit);
    Apply(*edit, Item(R"({"value":5})"));
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(EventsText(), "") << "an unchanged text commits nothing";
    // The caret is behind the 5, so this makes 52.
    QTest::keyClicks(&view, "2");
    EXPECT_EQ(EventsText(), "") << "typing alone commits nothing";
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(EventsText(), "amount {text=52,value=52}");
    IO.Clear();
    view.selectAll();
    QTest::keyClick(&view, Qt::Key_Delete);
    QTest::keyClick(&view, Qt::Key_Return);
    // An emptied edit reports its text alone, with no value, so the receiver can tell it from a
    // typed 0.
    EXPECT_EQ(EventsText(), "amount {text=}");
    EXPECT_EQ(IO.Events().at(0).Header.at(0).Value.toString(), "onchange");
}

TEST_F(NumberEditsTest, AMoneyEditReformatsTheCommittedTextBeforeItsEvent)
{
    auto money = Make<TRuxMoneyEdit>("price");
    // Exists only to take the focus away from the money edit, which is what commits its text.
    auto other = Make<TRuxNumberEdit>("other");
    TNyvNumberEdit &view = EditOf(*money);
    Apply(*money, Item(R"({"decimals":2})"));
    // Qt gives widgets the keyboard focus only in the active window; without this the focus
    // changes below would not reach the edits.
    QApplication::setActiveWindow(Container.get());
    view.setFocus();
    QTest::keyClicks(&view, "7");
    EditOf(*other).setFocus();
    EXPECT_EQ(view.text(), "7.00");
    // The event already carries the reformatted text, so the formatting must run before the event
    // is posted. The value stays the plain 7.
    EXPECT_EQ(EventsText(), "price {text=7.00,value=7}");
    IO.Clear();
    view.setFocus();
    view.selectAll();
    QTest::keyClick(&view, Qt::Key_Backspace);
    EditOf(*other).setFocus();
    // Formatting must leave an empty text alone; otherwise a cleared price would turn into 0.00.
    EXPECT_EQ(view.text(), "") << "an emptied money edit stays empty";
    EXPECT_EQ(EventsText(), "price {text=}");
}

TEST_F(NumberEditsTest, ANegativeNumberIsTypedByPuttingTheSignBeforeItsDigits)
{
    auto edit = Make<TRuxNumberEdit>("amount");
    Apply(*edit, Item(R"({"min":-10,"max":10})"));
    TNyvNumberEdit &view = EditOf(*edit);
    QTest::keyClicks(&view, "5");
    QTest::keyClick(&view, Qt::Key_Home);
    // Here the minus is accepted because the whole text becomes -5, a number within -10 and 10.
    QTest::keyClicks(&view, "-");
    EXPECT_EQ(view.text(), "-5");
    EXPECT_DOUBLE_EQ(view.Value(), -5);
}
