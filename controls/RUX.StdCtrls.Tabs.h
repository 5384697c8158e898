// The page set and the tab set: "items" as the tab texts, "value" and "text" choose the active
// tab, and the user's pick of a tab goes to the server as the auto event "onChange" with
// "value" and "text". UI thread only.
#pragma once

#include "RUX.Classes.h"
#include "widgets/NYV.Tabs.h"

// What both controls do to their tab row.
namespace RuxTabs {
// "items", then "value" (below the tab count; a negative one picks the first tab), then "text"
// (the first tab of that text without regard to case).
void ReadTabs(QTabBar &ABar, TQorValueReader &AProperties,
    const std::function<void(const QStringList &)> &ASetTabs);
QString Items(const QTabBar &ABar);
} // namespace RuxTabs

class TTabsTMSControl : public TGlobalFontyTMSControl
{
    RUX_VIEW(TNyvPageSet)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    TRuxViewFont Font() override { return TRuxViewFont(&View().Bar()); }
    QString get_items() { return RuxTabs::Items(View().Bar()); }
    int32_t get_value() { return View().Bar().currentIndex(); }
    QString get_text() { return View().Bar().tabText(get_value()); }

private:
    void CtrlChangeTab(int AIndex);
};

class TTabsRuxControl : public TGlobalFontyTMSControl
{
    RUX_VIEW(TNyvTabSet)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    TRuxViewFont Font() override { return TRuxViewFont(&View()); }
    QString get_items() { return RuxTabs::Items(View()); }
    int32_t get_value() { return View().currentIndex(); }
    QString get_text() { return View().tabText(get_value()); }

private:
    void CtrlChangeTab(int AIndex);
};

class TRuxPageSet : public TTabsTMSControl
{
    RUX_CONTROL(TRuxPageSet, "pageSet", TNyvPageSet)
};

class TRuxTabSet : public TTabsRuxControl
{
    RUX_CONTROL(TRuxTabSet, "tabSet", TNyvTabSet)
};
