/*
 * Applies server properties to a widget through stacked layers: position, font, text and styled
 * settings. Each ReadState runs its base first, so bounds and visibility are settled before the
 * font, and the font before the text. Properties that a message lacks leave the current state as
 * it is. TRuxViewFont works straight on the view's font and palette, whereas TTextyFMXControl
 * keeps FTextSettings and FStyledSettings and rebuilds the view's look from the two after a
 * change. Text and alignment find their target by trying the widget kinds in turn.
 */
#include "RUX.Classes.h"

#include "Zel.Logging.h"
#include "widgets/Zel.FMX.Styles.OwnLooks.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

#include <cmath>

namespace {
// The first byte is the alpha; with 00 there the colour would be fully transparent.
constexpr TAlphaColor OpaqueRed = 0xFFFF0000;

void RaiseFontAdapterMissing()
{
    throw EQorAssertion("Font adapter is not assigned", "RUX.Classes", __LINE__);
}

// QFont refuses pixel sizes of zero or less, hence the floor of 1. Halves round away from zero:
// 12.5 gives 13, and 0.4 rounds to 0 and is raised to 1.
int32_t PixelSizeOf(float ASize)
{
    return std::max(1, static_cast<int32_t>(std::lround(ASize)));
}

// Like the two casts below, this gives null for a widget of another kind, which lets callers test
// one kind after the other.
QLabel *AsLabel(QWidget &AView)
{
    return qobject_cast<QLabel *>(&AView);
}
QLineEdit *AsEdit(QWidget &AView)
{
    return qobject_cast<QLineEdit *>(&AView);
}
QAbstractButton *AsButton(QWidget &AView)
{
    return qobject_cast<QAbstractButton *>(&AView);
}
} // namespace

// Font helpers.

void SetTextColor(QPalette &APalette, TAlphaColor AColor)
{
    // fromRgba keeps the alpha byte, which the plain QColor constructor for an RGB value would
    // drop.
    const QColor color = QColor::fromRgba(AColor);
    // Widgets take their text colour from different roles: labels from WindowText, line edits from
    // Text, push buttons from ButtonText. Setting all three lets one call serve them all.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        APalette.setColor(role, color);
}

// One role is enough for a palette filled by SetTextColor, since the three are equal there. Where
// they differ, the WindowText colour is the answer.
TAlphaColor TextColorOf(const QPalette &APalette)
{
    return APalette.color(QPalette::WindowText).rgba();
}

// All four flags are written, the false ones too, so each counts as explicitly set in the font. An
// empty style set therefore turns an inherited bold off instead of letting it through.
void SetFontStyles(QFont &AFont, TFontStyles AStyles)
{
    AFont.setBold(AStyles.Contains(fsBold));
    AFont.setItalic(AStyles.Contains(fsItalic));
    AFont.setUnderline(AStyles.Contains(fsUnderline));
    AFont.setStrikeOut(AStyles.Contains(fsStrikeOut));
}

TFontStyles FontStylesOf(const QFont &AFont)
{
    TFontStyles result;
    if (AFont.bold())
        result.Include(fsBold);
    if (AFont.italic())
        result.Include(fsItalic);
    if (AFont.underline())
        result.Include(fsUnderline);
    if (AFont.strikeOut())
        result.Include(fsStrikeOut);
    return result;
}

TAlphaColor TRuxViewFont::Color() const
{
    return TextColorOf(FView->palette());
}

void TRuxViewFont::SetColor(TAlphaColor AValue)
{
    // The palette starts empty and receives the text roles alone, so the view's other colours are
    // not handed over as its own.
    QPalette colours;
    SetTextColor(colours, AValue);
    SetOwnColours(*FView, colours);
}

QString TRuxViewFont::Family() const
{
    return FView->font().family();
}

void TRuxViewFont::SetFamily(const QString &AValue)
{
    // A fresh font has just the family marked as set. Starting from FView->font() would also hand
    // over the size and style that the view merely inherits.
    QFont font;
    font.setFamily(AValue);
    SetOwnFont(*FView, font);
}

// A font set in points reports a pixel size of -1, so the point size is returned then. The unit
// thus depends on how the font was set, while SetSize writes pixels.
float TRuxViewFont::Size() const
{
    const QFont font = FView->font();
    return font.pixelSize() > 0 ? float(font.pixelSize()) : float(font.pointSizeF());
}

void TRuxViewFont::SetSize(float AValue)
{
    QFont font;
    font.setPixelSize(PixelSizeOf(AValue));
    SetOwnFont(*FView, font);
}

TFontStyles TRuxViewFont::Style() const
{
    return FontStylesOf(FView->font());
}

void TRuxViewFont::SetStyle(TFontStyles AValue)
{
    QFont font;
    SetFontStyles(font, AValue);
    SetOwnFont(*FView, font);
}

// Position layer.

void TPositionedRuxControl::ReadState(TQorControlReader &AReader)
{
    TRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    // The bounds reach the view in one step, as set_x, set_y, set_w and set_h would leave them:
    // every single move or resize of a shown view works out what to repaint.
    QWidget &view = View();
    QRect bounds = view.geometry();
    // Moving an edge keeps the size and setting the size keeps the top left corner, so the four
    // properties do not disturb each other. From x 10, y 20, w 100, h 30, a message with x 50 and
    // w 200 gives 50, 20, 200, 30.
    if (properties.Get("x"))
        bounds.moveLeft(properties.AsInteger());
    if (properties.Get("y"))
        bounds.moveTop(properties.AsInteger());
    if (properties.Get("w"))
        bounds.setWidth(properties.AsInteger());
    if (properties.Get("h"))
        bounds.setHeight(properties.AsInteger());
    if (bounds != view.geometry())
        view.setGeometry(bounds);
    // Visibility follows the bounds, so a view that gets shown here appears at its new place.
    if (properties.Get("visible"))
        set_visible(properties.AsVisibility());
}

int32_t TPositionedRuxControl::get_x()
{
    return View().x();
}

int32_t TPositionedRuxControl::get_y()
{
    return View().y();
}

int32_t TPositionedRuxControl::get_h()
{
    return View().height();
}

int32_t TPositionedRuxControl::get_w()
{
    return View().width();
}

int32_t TPositionedRuxControl::get_tabOrder()
{
    return 0;
}

// The setters for x, y, w and h change one value and take its partner from the view. An equal
// value returns without touching the view.
void TPositionedRuxControl::set_x(int32_t AValue)
{
    if (AValue != get_x())
        View().move(AValue, View().y());
}

void TPositionedRuxControl::set_y(int32_t AValue)
{
    if (AValue != get_y())
        View().move(View().x(), AValue);
}

void TPositionedRuxControl::set_h(int32_t AValue)
{
    if (AValue != get_h())
        View().resize(View().width(), AValue);
}

void TPositionedRuxControl::set_w(int32_t AValue)
{
    if (AValue != get_w())
        View().resize(AValue, View().height());
}

void TPositionedRuxControl::set_tabOrder(int32_t) { }

TRuxVisibility TPositionedRuxControl::get_visible()
{
    QWidget &view = View();
    // Hidden must be tested first: set_visible also disables a view that it hides, and the flag
    // below would then report Is_Disabled. isHidden concerns the view's own state, so a view
    // inside a hidden parent is not reported as hidden for that reason.
    if (view.isHidden())
        return Is_Hidden;
    // The view's own enabled flag, whatever its parents are.
    return view.testAttribute(Qt::WA_ForceDisabled) ? Is_Disabled : Is_Visible;
}

void TPositionedRuxControl::set_visible(TRuxVisibility AValue)
{
    QWidget &view = View();
    switch (AValue) {
    case Is_Hidden:
        // A view is disabled on its way to hidden, while one already hidden keeps its enabled
        // flag. The other two cases set the flag explicitly, so nothing of this lingers once the
        // view is shown again.
        if (!view.isHidden())
            view.setEnabled(false);
        view.hide();
        break;
    case Is_Disabled:
        view.show();
        view.setEnabled(false);
        break;
    case Is_Visible:
        view.show();
        view.setEnabled(true);
        break;
    }
}

// Font layer.

IRuxFont &TFontyRuxControl::FontAdapter()
{
    // Every font getter and setter of this layer passes here, so a control that uses them without
    // an adapter gets an EQorAssertion instead of a null access.
    if (!FFontAdapter)
        RaiseFontAdapterMissing();
    return *FFontAdapter;
}

TAlphaColor TFontyRuxControl::get_fontColor()
{
    return FontAdapter().get_fontColor();
}
QString TFontyRuxControl::get_fontName()
{
    return FontAdapter().get_fontName();
}
float TFontyRuxControl::get_fontSize()
{
    return FontAdapter().get_fontSize();
}
TFontStyles TFontyRuxControl::get_fontStyle()
{
    return FontAdapter().get_fontStyle();
}
void TFontyRuxControl::set_fontColor(TAlphaColor AValue)
{
    FontAdapter().set_fontColor(AValue);
}
void TFontyRuxControl::set_fontName(const QString &AValue)
{
    FontAdapter().set_fontName(AValue);
}
void TFontyRuxControl::set_fontSize(float AValue)
{
    FontAdapter().set_fontSize(AValue);
}
void TFontyRuxControl::set_fontStyle(TFontStyles AValue)
{
    FontAdapter().set_fontStyle(AValue);
}

void TFontyRuxControl::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    if (properties.Get("fontName"))
        set_fontName(properties.AsString());
    if (properties.Get("fontSize"))
        set_fontSize(float(properties.AsInteger()));
    if (properties.Get("fontStyle"))
        set_fontStyle(properties.AsFontStyle());
    // The value is taken as text first because two words, matched without regard to case, stand
    // beside the real colours. Other values are read as a colour.
    if (properties.Get("fontColor")) {
        const QString text = properties.AsString();
        if (SameText(text, "default")) {
            // The style's colour stays (text views bring it back through their styled
            // settings).
        } else if (SameText(text, "error")) {
            set_fontColor(OpaqueRed);
        } else {
            set_fontColor(properties.AsColor());
        }
    }
}

// Text layer.

void TTextyRuxControl::ReadState(TQorControlReader &AReader)
{
    TFontyRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    if (properties.Get("text"))
        set_text(properties.AsString());
    if (properties.Get("textAlign")) {
        // The words are matched without regard to case, and any other word leaves the alignment as
        // it was.
        const QString text = properties.AsString();
        if (SameText(text, "left"))
            set_textAlign(Align_Left);
        else if (SameText(text, "center"))
            set_textAlign(Align_Center);
        else if (SameText(text, "right"))
            set_textAlign(Align_Right);
    }
}

// Text-settings layer.

void TTextyFMXControl::CreateInstance(QWidget *AParent)
{
    TTextyRuxControl::CreateInstance(AParent);
    // The settings start from the font and colour the view has at creation. The getters can thus
    // answer before anything is set, and a part taken from the style later has a usable value to
    // apply.
    const QFont font = View().font();
    FTextSettings.Family = font.family();
    FTextSettings.Size = font.pixelSize() > 0 ? float(font.pixelSize()) : float(font.pointSizeF());
    FTextSettings.Style = FontStylesOf(font);
    FTextSettings.FontColor = TextColorOf(View().palette());
}

void TTextyFMXControl::ReadState(TQorControlReader &AReader)
{
    TTextyRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    // The base call has passed the values on; what remains is to decide which parts still follow
    // the style. A part in the set follows it, a part taken out uses FTextSettings. Working on a
    // copy applies the changed flags in one go.
    TStyledSettings styled = FStyledSettings;
    if (properties.Get("fontName"))
        styled.Exclude(TStyledSetting::Family);
    if (properties.Get("fontSize"))
        styled.Exclude(TStyledSetting::Size);
    if (properties.Get("fontStyle"))
        styled.Exclude(TStyledSetting::Style);
    if (properties.Get("fontColor")) {
        // Going back to the default leaves the stored FontColor in place; it is merely no longer
        // applied.
        if (properties.AsString() == QLatin1String("default"))
            styled.Include(TStyledSetting::FontColor);
        else
            styled.Exclude(TStyledSetting::FontColor);
    }
    SetStyledSettings(styled);
}

void TTextyFMXControl::SetStyledSettings(TStyledSettings AValue)
{
    FStyledSettings = AValue;
    ApplyTextSettings();
}

// Font and palette are built from nothing rather than from the view's current ones, so a part that
// has returned to the style carries no trace of its earlier value. If Size alone is out of the set
// and stored as 14, the font holds 14 pixels and nothing else, and the palette stays empty.
void TTextyFMXControl::ApplyTextSettings()
{
    QWidget &view = View();
    QFont font; // nothing resolved: every part left to the style is inherited
    if (!FStyledSettings.Contains(TStyledSetting::Family))
        font.setFamily(FTextSettings.Family);
    if (!FStyledSettings.Contains(TStyledSetting::Size))
        font.setPixelSize(PixelSizeOf(FTextSettings.Size));
    if (!FStyledSettings.Contains(TStyledSetting::Style))
        SetFontStyles(font, FTextSettings.Style);
    ReplaceOwnFont(view, font);
    QPalette palette;
    if (!FStyledSettings.Contains(TStyledSetting::FontColor))
        SetTextColor(palette, FTextSettings.FontColor);
    ReplaceOwnColours(view, palette);
}

// The font getters of this layer answer from the stored settings, not from the view. For a part
// that follows the style, the answer can differ from what is drawn.
TAlphaColor TTextyFMXControl::get_fontColor()
{
    return FTextSettings.FontColor;
}
QString TTextyFMXControl::get_fontName()
{
    return FTextSettings.Family;
}
float TTextyFMXControl::get_fontSize()
{
    return FTextSettings.Size;
}
TFontStyles TTextyFMXControl::get_fontStyle()
{
    return FTextSettings.Style;
}

void TTextyFMXControl::set_fontColor(TAlphaColor AValue)
{
    FTextSettings.FontColor = AValue;
    ApplyTextSettings();
}

// While Family is in FStyledSettings the name is stored without visible effect; it shows once
// Family is taken out, as ReadState does. Colour and style behave alike.
void TTextyFMXControl::set_fontName(const QString &AValue)
{
    FTextSettings.Family = AValue;
    ApplyTextSettings();
}

void TTextyFMXControl::set_fontSize(float AValue)
{
    // Unlike the other font setters, this one takes its part out of the style itself, so the new
    // size shows at once.
    FStyledSettings.Exclude(TStyledSetting::Size);
    FTextSettings.Size = AValue;
    ApplyTextSettings();
}

void TTextyFMXControl::set_fontStyle(TFontStyles AValue)
{
    FTextSettings.Style = AValue;
    ApplyTextSettings();
}

// The text is read from the widget, so what a user typed into a line edit is included. A view of
// none of the three kinds gives an empty string, and set_text does nothing on it.
QString TTextyFMXControl::get_text()
{
    QWidget &view = View();
    if (QLabel *label = AsLabel(view))
        return label->text();
    if (QAbstractButton *button = AsButton(view))
        return button->text();
    if (QLineEdit *edit = AsEdit(view))
        return edit->text();
    return QString();
}

void TTextyFMXControl::set_text(const QString &AValue)
{
    QWidget &view = View();
    if (QLabel *label = AsLabel(view))
        label->setText(AValue);
    else if (QAbstractButton *button = AsButton(view))
        button->setText(AValue);
    else if (QLineEdit *edit = AsEdit(view))
        edit->setText(AValue);
}

TRuxTextAlign TTextyFMXControl::get_textAlign()
{
    QWidget &view = View();
    if (QLabel *label = AsLabel(view))
        return _TTextAlign::AsRuxTextAlign(label->alignment());
    if (QLineEdit *edit = AsEdit(view))
        return _TTextAlign::AsRuxTextAlign(edit->alignment());
    // Buttons and other views answer with the alignment last stored by set_textAlign.
    return FTextAlign;
}

void TTextyFMXControl::set_textAlign(TRuxTextAlign AValue)
{
    FTextAlign = AValue;
    QWidget &view = View();
    // setAlignment replaces both directions, so the vertical bits are carried over: a label
    // aligned top and left becomes top and centre. For other views the property is looked up
    // first, because setProperty on an undeclared name would just attach a dynamic property.
    const Qt::Alignment horizontal = _TRuxTextAlign::AsTextAlign(AValue);
    if (QLabel *label = AsLabel(view))
        label->setAlignment((label->alignment() & Qt::AlignVertical_Mask) | horizontal);
    else if (QLineEdit *edit = AsEdit(view))
        edit->setAlignment((edit->alignment() & Qt::AlignVertical_Mask) | horizontal);
    else if (view.metaObject()->indexOfProperty("textAlignment") >= 0)
        // Buttons and check boxes align their text themselves.
        view.setProperty("textAlignment", QVariant::fromValue(horizontal));
}

// Text accessors a concrete control must override.

QString RuxClasses::MissingText(const TRuxControl &AControl)
{
    // A control without its own accessor logs an error under its class name and carries on:
    // getters answer with empty text or Align_Left, setters drop the value.
    __err("%s.get_text MUST BE overriden.", AControl.ClassName());
    return QString();
}

TRuxTextAlign RuxClasses::MissingTextAlign(const TRuxControl &AControl)
{
    __err("%s.get_textAlign MUST BE overriden.", AControl.ClassName());
    return Align_Left;
}

void RuxClasses::MissingSetText(const TRuxControl &AControl)
{
    __err("%s.set_text MUST BE overriden.", AControl.ClassName());
}

void RuxClasses::MissingSetTextAlign(const TRuxControl &AControl)
{
    __err("%s.set_textAlign MUST BE overriden.", AControl.ClassName());
}
