/*
 * Checks how property messages in JSON change a control's view and what its getters report
 * afterwards. Most tests apply messages to the label that the fixture makes and then read the Qt
 * widget behind it: geometry, visibility, palette, font and alignment. The later ones use a radio
 * button and two small probe classes to reach the layers' fallbacks, which either log an error and
 * go on or fail an assertion.
 */
#include "ControlsFixture.h"
#include "RUX.StdCtrls.h"

#include <QApplication>

class AdaptersTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        Container->show();
        Label = Make<TRuxLabel>("label1");
    }
    void TearDown() override
    {
        // The control goes while the base fixture that made it is still set up.
        Label.reset();
        ControlsTest::TearDown();
    }
    QWidget &View() const { return *Label->Instance(); }
    // isEnabled() would also be false under a disabled parent. Qt sets this attribute when the
    // widget itself is disabled by an explicit call, so the helper reports the view's own state.
    bool OwnEnabled() const { return !View().testAttribute(Qt::WA_ForceDisabled); }

    std::unique_ptr<TRuxLabel> Label;
};

TEST_F(AdaptersTest, PositionAndSize)
{
    Apply(*Label, R"({"properties":{"x":10,"y":20,"w":300,"h":40}})");
    EXPECT_EQ(View().geometry(), QRect(10, 20, 300, 40));
    EXPECT_EQ(Label->get_x(), 10);
    // A message changes only the properties it names: x moves to 11 while 20, 300 and 40 stay.
    Apply(*Label, R"({"properties":{"x":11}})");
    EXPECT_EQ(View().geometry(), QRect(11, 20, 300, 40));
    Apply(*Label, R"({"events":{}})");
    Apply(*Label, R"({})");
    EXPECT_EQ(View().geometry(), QRect(11, 20, 300, 40));
}

TEST_F(AdaptersTest, VisibleValues)
{
    // Value is pasted into the message as raw JSON, so entries with inner quotes arrive as strings
    // and the others as numbers or booleans. Hidden and Enabled are independent: -1 shows the view
    // but disables it.
    struct TCase
    {
        QString Value;
        bool Hidden;
        bool Enabled;
    } cases[] = {
        {"false", true, false},
        {"0", true, false},
        {"\"hidden\"", true, false},
        {"\"False\"", true, false},
        {"-1", false, false},
        {"\"Disabled\"", false, false},
        {"true", false, true},
        {"1", false, true},
        {"\"visible\"", false, true},
        {"\"enabled\"", false, true},
        {"\"TRUE\"", false, true},
    };
    for (const TCase &c : cases) {
        for (bool startHidden : {false, true}) {
            View().setVisible(!startHidden);
            // The previous round may have left the view disabled, which would hide whether this
            // message did it.
            View().setEnabled(true);
            Apply(*Label, QString(R"({"properties":{"visible":%1}})").arg(c.Value));
            EXPECT_EQ(View().isHidden(), c.Hidden) << c.Value.toStdString();
            // Hiding disables only a view that was shown.
            EXPECT_EQ(OwnEnabled(), c.Hidden ? startHidden : c.Enabled) << c.Value.toStdString();
        }
    }
}

TEST_F(AdaptersTest, HidingAVisibleViewDisablesItFirst)
{
    QStringList order;
    struct TWatch : QObject
    {
        QStringList *Order;
        bool eventFilter(QObject *AObject, QEvent *AEvent) override
        {
            auto *widget = static_cast<QWidget *>(AObject);
            // Qt delivers this event inside the setEnabled call, so isHidden() tells whether
            // hiding had already happened at that moment.
            if (AEvent->type() == QEvent::EnabledChange)
                Order->append(
                    widget->isHidden() ? "disabled while hidden" : "disabled while shown");
            if (AEvent->type() == QEvent::Hide)
                Order->append("hidden");
            // False passes the event on, so that the view still reacts as usual.
            return false;
        }
    } watch;
    watch.Order = &order;
    View().installEventFilter(&watch);
    Apply(*Label, R"({"properties":{"visible":0}})");
    View().removeEventFilter(&watch);
    EXPECT_EQ(order, QStringList({"disabled while shown", "hidden"}));
    EXPECT_EQ(Label->get_visible(), Is_Hidden);
}

TEST_F(AdaptersTest, VisibleTwoIsRefusedByTheReader)
{
    try {
        Apply(*Label, R"({"properties":{"visible":2}})");
        // FAIL returns from the test rather than throwing, so the handler below cannot mistake it
        // for the expected error.
        FAIL() << "no error";
    } catch (const EQorError &E) {
        EXPECT_EQ(E.Message(), "Invalid visibility value: 2");
    }
}

TEST_F(AdaptersTest, FontColorErrorAndDefault)
{
    // Read before any message is applied, as the reference for the return to the style's colour.
    const QColor styleColor = View().palette().color(QPalette::WindowText);
    Apply(*Label, R"({"properties":{"fontColor":"error"}})");
    EXPECT_EQ(View().palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_FALSE(Label->GetStyledSettings().Contains(TStyledSetting::FontColor));
    Apply(*Label, R"({"properties":{"fontColor":"default"}})");
    EXPECT_EQ(View().palette().color(QPalette::WindowText), styleColor);
    EXPECT_TRUE(Label->GetStyledSettings().Contains(TStyledSetting::FontColor));
    Apply(*Label, R"({"properties":{"fontColor":"#00ff00"}})");
    EXPECT_EQ(View().palette().color(QPalette::WindowText), QColor(0, 255, 0));
    // "Default" keeps the colour for the font layer but still lets the own colour show.
    Apply(*Label, R"({"properties":{"fontColor":"Default"}})");
    // Spelling decides here: "default" above brought the style's colour back after red, while
    // "Default" leaves the green showing.
    EXPECT_EQ(View().palette().color(QPalette::WindowText), QColor(0, 255, 0));
}

TEST_F(AdaptersTest, ServerFontPartsShowInsteadOfTheStyles)
{
    Apply(*Label, R"({"properties":{"fontSize":14}})");
    // The server's size is in pixels, hence pixelSize() and not pointSize().
    EXPECT_EQ(View().font().pixelSize(), 14);
    EXPECT_FALSE(Label->GetStyledSettings().Contains(TStyledSetting::Size));
    EXPECT_TRUE(Label->GetStyledSettings().Contains(TStyledSetting::Family));
    Apply(*Label, R"({"properties":{"fontStyle":"bold underline","fontName":"Serif"}})");
    EXPECT_TRUE(View().font().bold());
    EXPECT_TRUE(View().font().underline());
    EXPECT_FALSE(View().font().italic());
    EXPECT_EQ(View().font().family(), "Serif");
    EXPECT_EQ(View().font().pixelSize(), 14);
    EXPECT_EQ(Label->get_fontStyle(), TFontStyles({fsBold, fsUnderline}));
    // A later application font change leaves the server's size alone.
    QWidget &view = View();
    // Qt passes a parent's font down only for the parts a child has not set itself, so 30 points
    // must not replace the 14 pixels.
    view.parentWidget()->setFont(QFont("Monospace", 30));
    EXPECT_EQ(view.font().pixelSize(), 14);
}

TEST_F(AdaptersTest, TextAndTextAlign)
{
    struct TCase
    {
        QString Value;
        TRuxTextAlign Align;
    } cases[] = {
        {"CENTER", Align_Center},
        {"middle", Align_Center},
        {"right", Align_Right},
        {"Left", Align_Left},
        {"", Align_Left},
    };
    for (const TCase &c : cases) {
        Apply(*Label, QString(R"({"properties":{"text":"hi","textAlign":"%1"}})").arg(c.Value));
        EXPECT_EQ(Label->get_textAlign(), c.Align) << c.Value.toStdString();
    }
    EXPECT_EQ(static_cast<QLabel &>(View()).text(), "hi");
    // Setting the horizontal alignment must keep the vertical centring, so this is checked after
    // all the cases have run.
    EXPECT_TRUE(static_cast<QLabel &>(View()).alignment() & Qt::AlignVCenter);
}

TEST_F(AdaptersTest, TextAccessorsThatAreNotOverriddenLogAnError)
{
    auto radio = Make<TRuxRadioButton>("radio1");
    // Drops what making the control may have logged, so that the count below covers this message
    // alone.
    Log->Sink->Clear();
    Apply(*radio, R"({"properties":{"textAlign":"center","text":"pick"}})");
    EXPECT_EQ(static_cast<QRadioButton *>(radio->Instance())->text(), "pick");
    const QStringList lines = Warnings();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("ERROR: TRuxRadioButton.set_textAlign MUST BE overriden."))
        << lines[0].toStdString();
    EXPECT_EQ(radio->get_textAlign(), Align_Left);
    // The getter logs a line of its own, so the log is read again here instead of using the copy
    // in lines.
    EXPECT_TRUE(Warnings().last().endsWith("TRuxRadioButton.get_textAlign MUST BE overriden."));
}

TEST_F(AdaptersTest, GraphicsFontLayerLeavesTheColourOnDefault)
{
    auto radio = Make<TRuxRadioButton>("radio1");
    Apply(*radio, R"({"properties":{"fontColor":"error","fontSize":20}})");
    EXPECT_EQ(radio->get_fontColor(), 0xFFFF0000u);
    EXPECT_EQ(radio->Instance()->font().pixelSize(), 20);
    Apply(*radio, R"({"properties":{"fontColor":"default"}})");
    // Unlike the label, whose palette went back to the style, this control still reports the
    // opaque red, 0xFFFF0000, that "error" gave it.
    EXPECT_EQ(radio->get_fontColor(), 0xFFFF0000u);
}

namespace {
// A list-like control whose text accessors are left to the layer.
class TListProbe : public TGlobalTextyTMSControl
{
    RUX_CONTROL(TListProbe, "listProbe", QLabel)

public:
    // Only the font is supplied. A font property therefore works, while text falls through to the
    // layer's own accessors.
    TRuxViewFont Font() override { return TRuxViewFont(Instance()); }
};

// A font layer whose accessors nobody supplies.
class TBareFonty : public TFontyRuxControl
{
    // Has no Font() override, unlike the probe above, so the first font property runs into the
    // assertion.
    RUX_CONTROL(TBareFonty, "bareFonty", QLabel)
};
} // namespace

TEST_F(AdaptersTest, TextOnAControlWithoutTextAccessorsChangesNothing)
{
    auto list = Make<TListProbe>("list1");
    Log->Sink->Clear();
    // Both properties travel in one message to show that the refused text does not stop the font
    // name from being applied.
    Apply(*list, R"({"properties":{"text":"a;b","fontName":"Serif"}})");
    EXPECT_EQ(static_cast<QLabel *>(list->Instance())->text(), "");
    EXPECT_EQ(list->Instance()->font().family(), "Serif");
    ASSERT_EQ(Warnings().size(), 1);
    EXPECT_TRUE(Warnings()[0].endsWith("ERROR: TListProbe.set_text MUST BE overriden."));
    EXPECT_EQ(list->get_text(), "");
}

TEST_F(AdaptersTest, FontLayerWithoutAccessorsFailsTheAssertion)
{
    auto bare = Make<TBareFonty>("bare1");
    try {
        Apply(*bare, R"({"properties":{"fontName":"Serif"}})");
        FAIL() << "no error";
    } catch (const EQorAssertion &E) {
        // Only the beginning is compared, so the test does not depend on what follows the unit
        // name.
        EXPECT_TRUE(E.Message().startsWith("Assertion failure: Font adapter is not assigned "
                                           "(RUX.Classes"))
            << E.Message().toStdString();
    }
}
