// The adapter layers between the control base and the concrete controls: position, size and
// visibility; font; text and text alignment; for the three kinds of view they drive.
#pragma once

#include "ORV.Readers.h"
#include "RUX.Core.h"
#include "Zel.Types.h"
#include "rtl/UITypes.h"

#include <QFont>
#include <QPalette>

// The font parts that the active style supplies instead of the control's text settings.
enum class TStyledSetting : int32_t { Family, Size, Style, FontColor, Other };
using TStyledSettings = TSet<TStyledSetting>;
inline constexpr TStyledSettings AllStyledSettings = {TStyledSetting::Family, TStyledSetting::Size,
    TStyledSetting::Style, TStyledSetting::FontColor, TStyledSetting::Other};

// The control's own font: used for each part the styled settings leave to it.
struct TTextSettings
{
    QString Family;
    float Size = 12;
    TFontStyles Style;
    TAlphaColor FontColor = 0xFF000000;
};

// The font of a view as its widget carries it: family, pixel size and style in the widget's
// own font, the colour in the text roles of its own palette.
class TRuxViewFont
{
public:
    explicit TRuxViewFont(QWidget *AView)
        : FView(AView)
    { }
    TAlphaColor Color() const;
    void SetColor(TAlphaColor AValue);
    QString Family() const;
    void SetFamily(const QString &AValue);
    float Size() const;
    void SetSize(float AValue);
    TFontStyles Style() const;
    void SetStyle(TFontStyles AValue);

private:
    QWidget *FView;
};

// The palette roles that carry text colours.
void SetTextColor(QPalette &APalette, TAlphaColor AColor);
TAlphaColor TextColorOf(const QPalette &APalette);
// Applies the styles to AFont.
void SetFontStyles(QFont &AFont, TFontStyles AStyles);
TFontStyles FontStylesOf(const QFont &AFont);

// Any view: position, size and visibility.
class TPositionedRuxControl : public TRuxControl
{
public:
    void ReadState(TQorControlReader &AReader) override;

    virtual int32_t get_x();
    virtual int32_t get_y();
    virtual int32_t get_h();
    virtual int32_t get_tabOrder();
    virtual TRuxVisibility get_visible();
    virtual int32_t get_w();
    virtual void set_x(int32_t AValue);
    virtual void set_y(int32_t AValue);
    virtual void set_h(int32_t AValue);
    virtual void set_tabOrder(int32_t AValue);
    virtual void set_visible(TRuxVisibility AValue);
    virtual void set_w(int32_t AValue);
};

class IRuxFont
{
public:
    virtual ~IRuxFont() = default;
    virtual TAlphaColor get_fontColor() = 0;
    virtual QString get_fontName() = 0;
    virtual float get_fontSize() = 0;
    virtual TFontStyles get_fontStyle() = 0;
    virtual void set_fontColor(TAlphaColor AValue) = 0;
    virtual void set_fontName(const QString &AValue) = 0;
    virtual void set_fontSize(float AValue) = 0;
    virtual void set_fontStyle(TFontStyles AValue) = 0;
};

// Adds the font properties; every layer below supplies the accessors.
class TFontyRuxControl : public TPositionedRuxControl, public IRuxFont
{
public:
    void ReadState(TQorControlReader &AReader) override;

    TAlphaColor get_fontColor() override;
    QString get_fontName() override;
    float get_fontSize() override;
    TFontStyles get_fontStyle() override;
    void set_fontColor(TAlphaColor AValue) override;
    void set_fontName(const QString &AValue) override;
    void set_fontSize(float AValue) override;
    void set_fontStyle(TFontStyles AValue) override;

private:
    IRuxFont *FFontAdapter = nullptr;
    IRuxFont &FontAdapter();
};

// Adds the text and its alignment.
class TTextyRuxControl : public TFontyRuxControl
{
public:
    void ReadState(TQorControlReader &AReader) override;

    virtual QString get_text() = 0;
    virtual TRuxTextAlign get_textAlign() = 0;
    virtual void set_text(const QString &AValue) = 0;
    virtual void set_textAlign(TRuxTextAlign AValue) = 0;
};

// Views with text settings (label, button, edit, check box): the server's font parts show
// instead of the style's once it sets them.
class TTextyFMXControl : public TTextyRuxControl
{
public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;

    TStyledSettings GetStyledSettings() const { return FStyledSettings; }
    void SetStyledSettings(TStyledSettings AValue);
    const TTextSettings &TextSettings() const { return FTextSettings; }

    TAlphaColor get_fontColor() override;
    QString get_fontName() override;
    float get_fontSize() override;
    TFontStyles get_fontStyle() override;
    void set_fontColor(TAlphaColor AValue) override;
    void set_fontName(const QString &AValue) override;
    void set_fontSize(float AValue) override;
    void set_fontStyle(TFontStyles AValue) override;

    QString get_text() override;
    TRuxTextAlign get_textAlign() override;
    void set_text(const QString &AValue) override;
    void set_textAlign(TRuxTextAlign AValue) override;

protected:
    // Puts the text settings on the view for the parts the style does not supply.
    void ApplyTextSettings();

private:
    TStyledSettings FStyledSettings = AllStyledSettings;
    TTextSettings FTextSettings;
    TRuxTextAlign FTextAlign = Align_Left;
};

// The error lines of text accessors that a concrete control must override.
namespace RuxClasses {
QString MissingText(const TRuxControl &AControl);
TRuxTextAlign MissingTextAlign(const TRuxControl &AControl);
void MissingSetText(const TRuxControl &AControl);
void MissingSetTextAlign(const TRuxControl &AControl);
} // namespace RuxClasses

// The font accessors through the view's own font (Font(): the view's widget font unless a layer
// overrides it), written once for every adapter layer whose view carries its font itself.
template<typename TBase>
class TViewFontRuxControl : public TBase
{
public:
    virtual TRuxViewFont Font() { return TRuxViewFont(&this->TRuxControl::View()); }

    TAlphaColor get_fontColor() override { return Font().Color(); }
    QString get_fontName() override { return Font().Family(); }
    float get_fontSize() override { return Font().Size(); }
    TFontStyles get_fontStyle() override { return Font().Style(); }
    void set_fontColor(TAlphaColor AValue) override { Font().SetColor(AValue); }
    void set_fontName(const QString &AValue) override { Font().SetFamily(AValue); }
    void set_fontSize(float AValue) override { Font().SetSize(AValue); }
    void set_fontStyle(TFontStyles AValue) override { Font().SetStyle(AValue); }
};

// Text accessors that log the override the concrete control is missing.
template<typename TBase>
class TMissingTextRuxControl : public TBase
{
public:
    QString get_text() override { return RuxClasses::MissingText(*this); }
    TRuxTextAlign get_textAlign() override { return RuxClasses::MissingTextAlign(*this); }
    void set_text(const QString &) override { RuxClasses::MissingSetText(*this); }
    void set_textAlign(TRuxTextAlign) override { RuxClasses::MissingSetTextAlign(*this); }
};

// Views with a graphics font of their own (radio button, button-based pickers).
class TGraphicsTextyTMSControl
    : public TMissingTextRuxControl<TViewFontRuxControl<TTextyRuxControl>>
{ };

// Views with an appearance font and no text of their own (progress bar).
class TGlobalFontyTMSControl : public TViewFontRuxControl<TFontyRuxControl>
{ };

// Views with an appearance font whose text accessors the concrete control supplies (lists).
class TGlobalTextyTMSControl : public TMissingTextRuxControl<TViewFontRuxControl<TTextyRuxControl>>
{ };
