/*
 * Fills a tab row from the server's properties and reports the tab that becomes current. The page
 * set and the tab set share ReadTabs and TabEvent; they differ in where the QTabBar sits, inside
 * the view for one and the view itself for the other. That is why ReadTabs takes the bar for
 * choosing a tab but a function for replacing the tabs.
 */
#include "RUX.StdCtrls.Tabs.h"

#include "RUX.StdCtrls.h"

void RuxTabs::ReadTabs(QTabBar &ABar, TQorValueReader &AProperties,
    const std::function<void(const QStringList &)> &ASetTabs)
{
    QString text;
    // New tabs come first, because "value" and "text" are checked against the tabs then present.
    if (AProperties.Read("items", text))
        ASetTabs(DecodeList(text));
    int32_t value = 0;
    // With three tabs, 3 is ignored, 2 picks the last and -1 becomes 0.
    if (AProperties.Read("value", value) && value < ABar.count())
        ABar.setCurrentIndex(std::max(0, value));
    // Read after "value", so a matching text has the last word.
    if (AProperties.Read("text", text)) {
        for (int i = 0; i < ABar.count(); ++i) {
            if (SameText(ABar.tabText(i), text)) {
                ABar.setCurrentIndex(i);
                break;
            }
        }
    }
}

QString RuxTabs::Items(const QTabBar &ABar)
{
    QStringList items;
    for (int i = 0; i < ABar.count(); ++i)
        items.append(ABar.tabText(i));
    return EncodeList(items);
}

namespace {
TQorPairs TabEvent(const QTabBar &ABar, int AIndex)
{
    return {{"value", qint64(AIndex)}, {"text", ABar.tabText(AIndex)}};
}
} // namespace

// Page set.

void TTabsTMSControl::CreateInstance(QWidget *AParent)
{
    TGlobalFontyTMSControl::CreateInstance(AParent);
    View().SetAdaptToStyle(true);
    Connect(&View().Bar(), &QTabBar::currentChanged, [this](int AIndex) { CtrlChangeTab(AIndex); });
}

void TTabsTMSControl::ReadState(TQorControlReader &AReader)
{
    TGlobalFontyTMSControl::ReadState(AReader);
    RuxTabs::ReadTabs(View().Bar(), AReader.Properties(),
        [this](const QStringList &ATabs) { View().SetTabs(ATabs); });
    BindEvent(AReader, "onChange");
}

void TTabsTMSControl::CtrlChangeTab(int AIndex)
{
    // Qt reports -1 when the bar has no current tab, for instance after the last one is removed;
    // there is no tab to name then.
    if (AIndex >= 0)
        SendAutoEvent("onChange", TabEvent(View().Bar(), AIndex));
}

// Tab set.

void TTabsRuxControl::CreateInstance(QWidget *AParent)
{
    TGlobalFontyTMSControl::CreateInstance(AParent);
    View().SetAdaptToStyle(true);
    Connect(&View(), &QTabBar::currentChanged, [this](int AIndex) { CtrlChangeTab(AIndex); });
}

void TTabsRuxControl::ReadState(TQorControlReader &AReader)
{
    TGlobalFontyTMSControl::ReadState(AReader);
    RuxTabs::ReadTabs(
        View(), AReader.Properties(), [this](const QStringList &ATabs) { View().SetTabs(ATabs); });
    BindEvent(AReader, "onChange");
}

void TTabsRuxControl::CtrlChangeTab(int AIndex)
{
    // The same -1 of an emptied bar is held back here.
    if (AIndex >= 0)
        SendAutoEvent("onChange", TabEvent(View(), AIndex));
}
