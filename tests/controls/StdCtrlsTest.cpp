/*
 * Drives the standard controls from both sides: JSON messages play the server, QTest keys and
 * clicks play the user, and the events gathered in IO are compared as one string. The rule behind
 * many of the tests is that a change made by a message posts nothing, while the same change made
 * by the user is reported. A test makes a control with Make, changes it with Apply and inspects
 * the Qt widget behind it through ViewOf. IO keeps its events until it is cleared, so a later
 * expectation also covers earlier events unless Clear comes between. Forms are made with
 * CreateForm instead, because the generic way refuses them.
 */
#include "ControlsFixture.h"
#include "RUX.StdCtrls.h"

#include <QTest>

#include <algorithm>

class StdCtrlsTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        Container->show();
    }
    // The focus policy is a set of bits, so only the tab bit is compared: StrongFocus (11)
    // contains TabFocus (1) and passes, ClickFocus (2) does not.
    static bool InTabOrder(const QWidget &AView)
    {
        return (AView.focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
    }
    // Writes each event as "EventID/ObjectID [header] {properties}", joined by "; ". An event with
    // no bound handler has an empty EventID and so begins with the slash. Reading does not clear
    // IO.
    QString EventsText() const
    {
        QStringList parts;
        for (const TPostedEvent &e : IO.Events())
            parts.append(
                QString("%1/%2 [%3] {%4}")
                    .arg(e.EventID, e.ObjectID, PairsText(e.Header), PairsText(e.Properties)));
        return parts.join("; ");
    }
};

TEST_F(StdCtrlsTest, TextEditSendsEachKeystrokeButNotTheServersText)
{
    auto edit = Make<TRuxTextEdit>("name1");
    Load(*edit, R"({"properties":{"text":"from server"}})");
    // Empties the field so that the typed keys are its whole text. Neither the load nor this
    // change may post an event.
    Apply(*edit, R"({"properties":{"text":""}})");
    EXPECT_EQ(EventsText(), "");
    // Each key posts an event of its own that carries the full text so far, "a" and then "ab", not
    // just the new character.
    QTest::keyClicks(&ViewOf<QLineEdit>(*edit), "ab");
    EXPECT_EQ(EventsText(),
        "/name1 [stdevent=onchange,autosync=1,event=onChange] {text=a}; "
        "/name1 [stdevent=onchange,autosync=1,event=onChange] {text=ab}");
    IO.Clear();
    // The bound handler becomes the event id, and switching autoSync off drops the stdevent and
    // autosync pairs from the header. The field still holds "ab", so one more key gives "abc".
    Apply(*edit, R"({"events":{"onChange":"changed.py"},"properties":{"autoSync":false}})");
    QTest::keyClicks(&ViewOf<QLineEdit>(*edit), "c");
    EXPECT_EQ(EventsText(), "changed.py/name1 [event=onChange] {text=abc}");
}

TEST_F(StdCtrlsTest, TextEditReadOnlyLeavesAndRejoinsTheTabOrder)
{
    auto edit = Make<TRuxTextEdit>("name1");
    QLineEdit &view = ViewOf<QLineEdit>(*edit);
    EXPECT_TRUE(InTabOrder(view));
    Apply(*edit, R"({"properties":{"readOnly":true,"textAlign":"right"}})");
    EXPECT_TRUE(view.isReadOnly());
    EXPECT_FALSE(InTabOrder(view));
    EXPECT_EQ(edit->get_textAlign(), Align_Right);
    // Going back to editable must restore the tab stop as well as the typing, or the field could
    // no longer be reached by keyboard.
    Apply(*edit, R"({"properties":{"readOnly":false}})");
    EXPECT_FALSE(view.isReadOnly());
    EXPECT_TRUE(InTabOrder(view));
    QTest::keyClicks(&view, "x");
    EXPECT_EQ(view.text(), "x");
}

TEST_F(StdCtrlsTest, MemoReportsTypingAndStaysInTheTabOrderWhenReadOnly)
{
    auto memo = Make<TRuxMemo>("memo1");
    QPlainTextEdit &view = ViewOf<QPlainTextEdit>(*memo);
    Apply(*memo, R"({"properties":{"text":"line","textAlign":"center"}})");
    EXPECT_EQ(view.toPlainText(), "line");
    EXPECT_EQ(memo->get_textAlign(), Align_Center);
    EXPECT_EQ(EventsText(), "");
    // Puts the cursor behind "line" wherever the message left it, so that the typed "s" gives
    // "lines".
    view.moveCursor(QTextCursor::End);
    QTest::keyClicks(&view, "s");
    EXPECT_EQ(EventsText(), "/memo1 [stdevent=onchange,autosync=1,event=onChange] {text=lines}");
    Apply(*memo, R"({"properties":{"readOnly":true}})");
    EXPECT_TRUE(view.isReadOnly());
    // Unlike the single-line edit, which loses its tab stop while it is read-only.
    EXPECT_TRUE(InTabOrder(view));
}

TEST_F(StdCtrlsTest, CheckBoxReportsTicksAsOneAndZero)
{
    auto check = Make<TRuxCheckBox>("check1");
    QCheckBox &view = ViewOf<QCheckBox>(*check);
    // The fixed size makes (5, 10) a point near the left edge at half height, where the tick box
    // is drawn.
    view.resize(100, 20);
    Apply(*check, R"({"properties":{"value":"yes","text":"Agree"}})");
    EXPECT_TRUE(view.isChecked());
    EXPECT_EQ(view.text(), "Agree");
    EXPECT_EQ(EventsText(), "");
    // The word "yes" left the box ticked, so the first click unticks it and reports 0, and the
    // second reports 1.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 10));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_EQ(EventsText(),
        "/check1 [stdevent=onchange,autosync=1,event=onChange] {value=0}; "
        "/check1 [stdevent=onchange,autosync=1,event=onChange] {value=1}");
}

TEST_F(StdCtrlsTest, CheckBoxTextTakesTheStylesColourUntilTheServerSetsOne)
{
    // Children inherit the palette roles they do not set themselves, so this colour on the form
    // stands for the style's colour.
    QPalette light = Form->Instance()->palette();
    light.setColor(QPalette::WindowText, QColor(0x1f, 0x1f, 0x1f));
    Form->Instance()->setPalette(light);
    auto check = Make<TRuxCheckBox>("check1");
    QCheckBox &view = ViewOf<QCheckBox>(*check);
    Apply(*check, R"({"properties":{"text":"Agree"}})");
    EXPECT_EQ(view.palette().color(QPalette::WindowText), QColor(0x1f, 0x1f, 0x1f));
    Apply(*check, R"({"properties":{"fontColor":"#FF0000"}})");
    EXPECT_EQ(view.palette().color(QPalette::WindowText), QColor(Qt::red));
    // "default" has to remove the control's own colour rather than set some fixed one, so that the
    // form's colour shows through again.
    Apply(*check, R"({"properties":{"fontColor":"default"}})");
    EXPECT_EQ(view.palette().color(QPalette::WindowText), QColor(0x1f, 0x1f, 0x1f));
}

TEST_F(StdCtrlsTest, CheckBoxRefusesAValueThatIsNoBooleanWord)
{
    auto check = Make<TRuxCheckBox>("check1");
    try {
        Apply(*check, R"({"properties":{"text":"before","value":"maybe"}})");
        FAIL() << "no error";
    } catch (const EQorError &E) {
        EXPECT_EQ(E.Message(), "Invalid boolean value: maybe");
    }
    // The refusal does not undo the rest of the message: the text was applied before the value was
    // rejected, and it stays.
    EXPECT_EQ(ViewOf<QCheckBox>(*check).text(), "before");
}

TEST_F(StdCtrlsTest, RadioButtonReportsTheUsersCheckOnly)
{
    auto first = Make<TRuxRadioButton>("radio1");
    auto second = Make<TRuxRadioButton>("radio2");
    QRadioButton &view = ViewOf<QRadioButton>(*first);
    view.resize(100, 20);
    Apply(*second, R"({"properties":{"value":true}})");
    EXPECT_EQ(EventsText(), "");
    // One click changes two buttons. The group unchecks radio2 first, which reports 0, and then
    // radio1 reports 1, so the order of the two events is part of the expectation.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 10));
    EXPECT_TRUE(view.isChecked());
    EXPECT_EQ(EventsText(),
        "/radio2 [stdevent=onchange,autosync=1,event=onChange] {value=0}; "
        "/radio1 [stdevent=onchange,autosync=1,event=onChange] {value=1}");
    IO.Clear();
    // The server checking one button unchecks the other without a word from either.
    Apply(*second, R"({"properties":{"value":true}})");
    EXPECT_FALSE(view.isChecked());
    EXPECT_EQ(EventsText(), "");

    // The server may also uncheck the checked one: then none is checked.
    Apply(*second, R"({"properties":{"value":false}})");
    // Qt itself refuses to uncheck the checked button of an exclusive group, so the control has to
    // get around that for the server. The checks below make sure that the group is exclusive again
    // afterwards.
    EXPECT_FALSE(ViewOf<QRadioButton>(*second).isChecked());
    EXPECT_FALSE(view.isChecked());
    EXPECT_TRUE(ViewOf<QRadioButton>(*second).autoExclusive()) << "still one group";
    EXPECT_EQ(EventsText(), "");
    // Checks the first button by hand and then the second by message; the first gives way only if
    // exclusivity survived the uncheck above.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 10));
    Apply(*second, R"({"properties":{"value":true}})");
    EXPECT_FALSE(view.isChecked()) << "the group is exclusive again";
}

TEST_F(StdCtrlsTest, LabelTakesClicksOnlyWhenBound)
{
    auto label = Make<TRuxLabel>("label1");
    TNyvLabel &view = ViewOf<TNyvLabel>(*label);
    view.resize(100, 20);
    Apply(*label, R"({"properties":{"text":"Hello"}})");
    EXPECT_TRUE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    // While the label lets the mouse through, a lookup at its place finds the form behind it.
    EXPECT_EQ(Container->childAt(view.mapTo(Container.get(), QPoint(5, 5))), Form->Instance());
    // Binding "onClick" is what makes the label take the mouse; its text or size has no part in
    // it.
    Apply(*label, R"({"events":{"onClick":"label1.click.py"}})");
    EXPECT_FALSE(view.testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(EventsText(), "label1.click.py/label1 [event=onClick] {}");
}

TEST_F(StdCtrlsTest, PlainButtonClickSendsNoProperties)
{
    auto button = Make<TRuxButton>("btn1");
    TButton &view = ViewOf<TButton>(*button);
    view.resize(100, 30);
    Apply(*button, R"({"properties":{"text":"OK","state":2}})");
    // With no handler bound the click is dropped without a warning, whereas an unbound change of
    // an edit is still sent as a standard event.
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_EQ(EventsText(), "");
    EXPECT_TRUE(Warnings().isEmpty());
    Apply(*button, R"({"events":{"onClick":"ok.py"}})");
    QTest::mouseClick(&view, Qt::LeftButton);
    EXPECT_EQ(EventsText(), "ok.py/btn1 [event=onClick] {}");
    // A click must not leave the button pressed: it is up, in its normal state and still has its
    // text.
    EXPECT_EQ(button->GetState(), Button_Normal);
    EXPECT_FALSE(view.isDown());
    EXPECT_EQ(view.text(), "OK");
}

TEST_F(StdCtrlsTest, ButtonStates)
{
    auto button = Make<TRuxButton>("btn1");
    button->SetState(Button_Selected);
    EXPECT_EQ(button->GetState(), Button_Selected);
    // Selecting from code tells the host exactly once, although no user click took place.
    EXPECT_EQ(Host.Notified, QList<int32_t>({RUXEVT_BUTON_PRESSED}));
    button->SetState(Button_Disabled);
    EXPECT_EQ(button->GetState(), Button_Disabled);
    // A number that is no known state is ignored, so the button stays disabled.
    button->SetState(7);
    EXPECT_EQ(button->GetState(), Button_Disabled);
    button->SetState(Button_Normal);
    EXPECT_EQ(button->GetState(), Button_Normal);
}

TEST_F(StdCtrlsTest, SwitchAndProgressBar)
{
    auto toggle = Make<TRuxSwitch>("switch1");
    auto bar = Make<TRuxProgressBar>("bar1");
    Apply(*toggle, R"({"properties":{"value":1,"w":60,"h":24}})");
    Apply(*bar, R"({"properties":{"value":40}})");
    EXPECT_TRUE(ViewOf<TNyvSwitch>(*toggle).isChecked());
    EXPECT_EQ(bar->get_value(), 40);
    EXPECT_EQ(ViewOf<QProgressBar>(*bar).text(), "40");
    EXPECT_EQ(EventsText(), "");
    // The message set the switch to 1 in silence, so this click turns it off and reports 0.
    QTest::mouseClick(&ViewOf<TNyvSwitch>(*toggle), Qt::LeftButton);
    EXPECT_EQ(EventsText(), "/switch1 [stdevent=onchange,autosync=1,event=onChange] {value=0}");

    // Values beyond the range show the nearest end instead of leaving the old value.
    const struct
    {
        const char *Value;
        int32_t Shown;
    } values[] = {{"150", 100}, {"-5", 0}, {"100", 100}, {"0", 0}, {"2147483647", 100}};
    // The values go to the same bar one after another, so each has to replace the last. After
    // "150" shows 100, "-5" must bring it down to 0; if it were ignored, the old 100 would remain
    // and fail the check. The largest 32-bit integer is there to show that the limit holds without
    // overflow.
    for (const auto &v : values) {
        Apply(*bar, QString(R"({"properties":{"value":%1}})").arg(v.Value));
        EXPECT_EQ(bar->get_value(), v.Shown) << v.Value;
    }
}

TEST_F(StdCtrlsTest, MenuIsPlacedByThePositionLayer)
{
    auto menu = Make<TRuxMenu>("menu1");
    // The number -1 for "visible" reads back as Is_Disabled, and the position from the same
    // message still applies.
    Apply(*menu, R"({"properties":{"x":0,"y":0,"w":400,"h":24,"visible":-1}})");
    EXPECT_EQ(menu->Instance()->geometry(), QRect(0, 0, 400, 24));
    EXPECT_EQ(menu->get_visible(), Is_Disabled);
}

// Adds nothing to the fixture; it only gathers the form tests under a suite name of their own.
class FormTest : public StdCtrlsTest
{ };

TEST_F(FormTest, BorderWidthAndBringingToTheFront)
{
    auto second = TRuxForm::CreateForm(&Host, "second", Container.get());
    auto &panel = static_cast<TNyvPanel &>(*Form->Instance());
    EXPECT_EQ(panel.StrokeWidth(), 2);
    Apply(*Form, R"({"properties":{"borderWidth":0,"visible":true}})");
    EXPECT_EQ(panel.frameShape(), QFrame::NoFrame);
    // Raising a widget moves it to the end of its parent's child list, so the last child is the
    // one on top. Showing the first form has lifted it above the second, which was made later.
    EXPECT_EQ(Container->children().last(), &panel);
    // Hiding a form must not change the stacking, so the first form is still last in the list.
    Apply(*second, R"({"properties":{"visible":false}})");
    EXPECT_TRUE(second->Instance()->isHidden());
    EXPECT_EQ(Container->children().last(), &panel);
    // The word "enabled" shows the form just as true does, and showing it brings it to the front.
    Apply(*second, R"({"properties":{"visible":"enabled","borderWidth":3}})");
    EXPECT_FALSE(second->Instance()->isHidden());
    EXPECT_EQ(static_cast<TRuxForm &>(*second).get_borderWidth(), 3);
    EXPECT_EQ(Container->children().last(), second->Instance());
}

TEST_F(FormTest, VisibilityWordsAreAcceptedInBothReadings)
{
    auto &form = static_cast<TRuxForm &>(*Form);
    Apply(form, R"({"properties":{"visible":"disabled","borderWidth":5}})");
    EXPECT_EQ(form.get_visible(), Is_Disabled);
    EXPECT_EQ(form.get_borderWidth(), 5);
    Apply(form, R"({"properties":{"visible":"hidden"}})");
    EXPECT_TRUE(form.Instance()->isHidden());
    EXPECT_TRUE(IO.Events().empty());
}

TEST_F(FormTest, GenericConstructorRefusesAForm)
{
    try {
        // Make passes a parent control, which a form may not have, so the constructor has to
        // throw.
        Make<TRuxForm>("inner");
        FAIL() << "no error";
    } catch (const EQorError &E) {
        EXPECT_EQ(E.Message(), "Invalid use of TRuxForm: a form cannot have a parent UI control.");
    }
}

TEST_F(FormTest, ActiveFormLetsClicksOnItsSurfaceThrough)
{
    Container->show();
    auto below = Make<TRuxButton>("below");
    Apply(*below, R"({"properties":{"x":10,"y":10,"w":80,"h":30},"events":{"onClick":"b.py"}})");
    auto top = TRuxForm::CreateForm(&Host, "top", Container.get());
    Apply(*top, R"({"properties":{"x":0,"y":0,"w":800,"h":600,"visible":true}})");
    auto child = Make<TRuxButton>("child", top.get());
    Apply(*child, R"({"properties":{"x":200,"y":200,"w":80,"h":30},"events":{"onClick":"c.py"}})");
    top->Activate();
    // The point (20, 20) lies on the bare surface of the top form and within the button below,
    // which spans 10 to 90 across and 10 to 40 down. The click must therefore run b.py, while the
    // child button on the top form still takes its own click.
    QTest::mouseClick(top->Instance(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(child->Instance(), Qt::LeftButton);
    EXPECT_EQ(EventsText(), "b.py/below [event=onClick] {}; c.py/child [event=onClick] {}");
}

namespace {
// A plain widget that counts the double clicks it gets.
class TDoubleClickCounter : public QWidget
{
public:
    using QWidget::QWidget;
    int DoubleClicks = 0;

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override { ++DoubleClicks; }
};
} // namespace

// Through the window at the times a window system gives its events, hours after it started:
// the press the surface passes on must keep its time, or the second press is not seen as a
// double click.
TEST_F(FormTest, ADoubleClickOnTheActiveFormsSurfaceReachesWhatLiesBeneath)
{
    // The container owns the counter, so the test does not delete it. It is made before the form
    // so that it lies underneath.
    auto *beneath = new TDoubleClickCounter(Container.get());
    beneath->setGeometry(10, 10, 80, 30);
    beneath->show();
    auto top = TRuxForm::CreateForm(&Host, "top", Container.get());
    Apply(*top, R"({"properties":{"x":0,"y":0,"w":800,"h":600,"visible":true}})");
    top->Activate();
    Container->show();
    // The clicks go through the native window, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Container.get()));
    // Lifts QTest's running mouse time to at least 12,000,000 ms, which is 3 hours 20 minutes.
    // Taking the maximum keeps the time from running backwards if it is already later.
    QTest::lastMouseTimestamp = std::max(QTest::lastMouseTimestamp, 12'000'000);
    // The events are sent to the window, so the point on the form is translated into window
    // coordinates; it falls within the counter's rectangle.
    const QPoint at = top->Instance()->mapTo(Container->window(), QPoint(20, 20));
    QTest::mouseDClick(Container->window()->windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(beneath->DoubleClicks, 1);
}

namespace {
// A picker built on the button base: counts its clicks.
class TPickerProbe : public TButtonTMSControl
{
    RUX_CONTROL(TPickerProbe, "pickerProbe", QPushButton)

public:
    int Clicks = 0;

protected:
    void ButtonClick() override { ++Clicks; }
};
} // namespace

TEST_F(StdCtrlsTest, ButtonBaseOfThePickers)
{
    auto picker = Make<TPickerProbe>("pick1");
    auto &view = ViewOf<QPushButton>(*picker);
    view.resize(80, 30);
    Apply(*picker,
        R"({"properties":{"text":"Choose","textAlign":"right","fontSize":18},)"
        R"("events":{"onSelect":"pick.py"}})");
    EXPECT_EQ(view.text(), "Choose");
    EXPECT_EQ(picker->get_textAlign(), Align_Right);
    EXPECT_EQ(view.font().pixelSize(), 18);
    EXPECT_EQ(picker->UsedEvents().Handler("onSelect"), "pick.py");
    QTest::mouseClick(&view, Qt::LeftButton);
    // Binding "onSelect" again hooks nothing twice.
    Apply(*picker, R"({"events":{"onSelect":"pick.py"}})");
    QTest::mouseClick(&view, Qt::LeftButton);
    // One click before the second binding and one after it make 2; a handler hooked twice would
    // make 3.
    EXPECT_EQ(picker->Clicks, 2);
}

TEST_F(StdCtrlsTest, ButtonsAndCheckBoxesShowTheirTextAlignment)
{
    // Where the red text lies: the mean column of its pixels.
    const auto textColumn = [](QWidget &AView) {
        const QImage image = AView.grab().toImage();
        double sum = 0;
        int count = 0;
        for (int row = 0; row < image.height(); ++row)
            for (int column = 0; column < image.width(); ++column) {
                const QRgb pixel = image.pixel(column, row);
                // The limits are loose enough to count the nearly red pixels at smoothed glyph
                // edges as well as pure red.
                if (qRed(pixel) >= 200 && qGreen(pixel) <= 60 && qBlue(pixel) <= 60) {
                    sum += column;
                    ++count;
                }
            }
        // Without any red pixel the result is -1, which then fails the check that the left column
        // is above 0, so missing text cannot pass as aligned.
        return count > 0 ? sum / count : -1.0;
    };
    auto button = Make<TRuxButton>("btn1");
    auto check = Make<TRuxCheckBox>("check1");
    // The two controls have different types, so both are cast to their common base to share one
    // loop.
    for (TTextyRuxControl *control : {static_cast<TTextyRuxControl *>(button.get()),
             static_cast<TTextyRuxControl *>(check.get())}) {
        SCOPED_TRACE(control->Name().toStdString());
        Apply(*control,
            R"({"properties":{"text":"OK","fontColor":"error","fontSize":16,"w":240,"h":32}})");
        QMap<QString, double> columns;
        for (const char *align : {"left", "center", "right"}) {
            Apply(*control, QString(R"({"properties":{"textAlign":"%1"}})").arg(align));
            columns[align] = textColumn(*control->Instance());
        }
        EXPECT_GT(columns["left"], 0);
        // The gap of 40 columns, out of a width of 240, rules out a shift of a few pixels: with
        // the left text at column 20, the centred one must lie beyond 60.
        EXPECT_LT(columns["left"] + 40, columns["center"]);
        EXPECT_LT(columns["center"] + 40, columns["right"]);
        EXPECT_EQ(control->get_textAlign(), Align_Right);
    }
}
