/*
 * Fills group boxes, list boxes and a tree from list texts sent by the server and reports the
 * user's choices back. Each ReadState lets its base read first, then takes the items, and only
 * then the value or selection, because indexes and flags refer to the new items. Checked states
 * travel as one flag per item in item order, through a shared pair of helpers. The event handlers
 * build their payload from the view or the item it passes, so no copy of the selection has to be
 * kept in step. The tree differs in connecting its signal late and checking for itself whether
 * events may be sent.
 */
#include "RUX.StdCtrls.Lists.h"

#include "DAX.SysUtils.h"
#include "RUX.StdCtrls.h"
#include "widgets/Zel.FMX.Styles.OwnLooks.h"

#include <QHeaderView>

QString EncodeFlags(const QList<bool> &AFlags)
{
    // The flags follow item order: checked, unchecked, checked becomes a list of 1, 0, 1.
    QList<int32_t> flags;
    for (bool flag : AFlags)
        flags.append(flag ? 1 : 0);
    return EncodeList(flags);
}

void ApplyFlags(const QString &AValue, int ACount, const std::function<void(int, bool)> &ASet)
{
    const QStringList entries = DecodeList(AValue);
    // With three items and the entries "1" and "0", item 0 is checked, item 1 is unchecked and
    // item 2 is left alone.
    for (int i = 0; i < std::min(ACount, int(entries.size())); ++i)
        ASet(i, entries[i] == QLatin1String("1"));
}

namespace {
// The first match wins when several items share a text; -1 means none.
int FindText(const QStringList &AItems, const QString &AText)
{
    for (int i = 0; i < AItems.size(); ++i) {
        if (SameText(AItems[i], AText))
            return i;
    }
    return -1;
}

QStringList ItemTexts(const QListWidget &AList)
{
    QStringList result;
    for (int i = 0; i < AList.count(); ++i)
        result.append(AList.item(i)->text());
    return result;
}
} // namespace

// Group base.

void TGroupTMSControl::CreateInstance(QWidget *AParent)
{
    TGraphicsTextyTMSControl::CreateInstance(AParent);
    // Connected once here for both groups; the virtual CtrlClick lets each one choose what it
    // reports.
    Connect(&View(), &TNyvGroup::ButtonClicked, [this](int AIndex) { CtrlClick(AIndex); });
}

void TGroupTMSControl::ReadState(TQorControlReader &AReader)
{
    TGraphicsTextyTMSControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    QString items;
    if (properties.Read("items", items))
        View().SetItems(DecodeList(items));
    int32_t columns = 1;
    if (properties.Read("colCount", columns))
        View().SetColumns(columns);
    bool readOnly = false;
    if (properties.Read("readOnly", readOnly))
        View().SetLocked(readOnly);
}

// Radio group.

void TRuxRadioGroup::ReadState(TQorControlReader &AReader)
{
    // Items are replaced in here, so the value below is checked against the new count.
    TGroupTMSControl::ReadState(AReader);
    int32_t value = 0;
    if (AReader.Properties().Read("value", value))
        set_value(value);
    BindEvent(AReader, "onChange");
}

QString TRuxRadioGroup::get_text()
{
    const int index = View().ItemIndex();
    // The index is negative while nothing is selected and must not reach at().
    return index < 0 ? QString() : View().Items().at(index);
}

void TRuxRadioGroup::set_text(const QString &AValue)
{
    const int index = FindText(View().Items(), AValue);
    if (index >= 0)
        View().SetItemIndex(index);
}

int32_t TRuxRadioGroup::get_value()
{
    return View().ItemIndex();
}

void TRuxRadioGroup::set_value(int32_t AValue)
{
    // Here -1 passes, the index that get_text treats as no selection; the list box refuses it.
    if (AValue >= -1 && AValue < View().Count())
        View().SetItemIndex(AValue);
}

void TRuxRadioGroup::CtrlClick(int)
{
    // The clicked index is not used. The values come from the view, so the view must have taken
    // over the click before it signals it.
    SendAutoEvent("onChange", {{"value", qint64(get_value())}, {"text", get_text()}});
}

// Check group.

void TRuxCheckGroup::ReadState(TQorControlReader &AReader)
{
    TGroupTMSControl::ReadState(AReader);
    QString selection;
    // The flags apply by position, so they must follow the items of the same message.
    if (AReader.Properties().Read("selection", selection))
        set_selection(selection);
    BindEvent(AReader, "onChange");
}

QString TRuxCheckGroup::get_selection()
{
    QList<bool> flags;
    for (int i = 0; i < View().Count(); ++i)
        flags.append(View().IsChecked(i));
    return EncodeFlags(flags);
}

void TRuxCheckGroup::set_selection(const QString &AValue)
{
    ApplyFlags(AValue, View().Count(),
        [this](int AIndex, bool AChecked) { View().SetChecked(AIndex, AChecked); });
}

void TRuxCheckGroup::CtrlClick(int)
{
    SendAutoEvent("onChange", {{"selection", get_selection()}});
}

// List box.

void TRuxListBox::CreateInstance(QWidget *AParent)
{
    TGlobalTextyTMSControl::CreateInstance(AParent);
    // The signal also passes the previous item, which the handler leaves out. It fires for
    // setCurrentRow as well as for the user's moves.
    Connect(&View(), &QListWidget::currentItemChanged,
        [this](QListWidgetItem *AItem) { CtrlItemSelected(AItem); });
}

void TRuxListBox::ReadState(TQorControlReader &AReader)
{
    TGlobalTextyTMSControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    QString items;
    if (properties.Read("items", items))
        set_items(items);
    int32_t value = 0;
    if (properties.Read("value", value))
        set_value(value);
    BindEvent(AReader, "onChange");
}

QString TRuxListBox::get_text()
{
    const QListWidgetItem *item = View().currentItem();
    return item ? item->text() : QString();
}

void TRuxListBox::set_text(const QString &AValue)
{
    const int index = FindText(ItemTexts(View()), AValue);
    if (index >= 0)
        View().setCurrentRow(index);
}

void TRuxListBox::set_items(const QString &AValue)
{
    QListWidget &list = View();
    // One layout and repaint for the whole list.
    list.setUpdatesEnabled(false);
    // The guard turns updates on again even if filling the list throws; otherwise the list would
    // stay frozen.
    const auto done = qScopeGuard([&] { list.setUpdatesEnabled(true); });
    list.clear();
    for (const QString &entry : DecodeList(AValue)) {
        const bool disabled = entry.startsWith(QLatin1Char('-'));
        // Only the first character counts as a prefix: "-Red" gives a disabled "Red", and "+-5"
        // gives an enabled "-5", which is how a text starting with a minus sign is sent.
        const bool prefixed = disabled || entry.startsWith(QLatin1Char('+'));
        // Passing the list to the constructor appends the item and hands over its ownership.
        auto *item = new QListWidgetItem(prefixed ? entry.mid(1) : entry, &list);
        if (disabled)
            item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
    }
}

int32_t TRuxListBox::get_value()
{
    return View().currentRow();
}

void TRuxListBox::set_value(int32_t AValue)
{
    if (AValue >= 0 && AValue < View().count())
        View().setCurrentRow(AValue);
}

void TRuxListBox::CtrlItemSelected(QListWidgetItem *AItem)
{
    // The current item is null when the list loses it, for example on clear().
    if (!AItem)
        return;
    SendAutoEvent("onChange", {{"text", AItem->text()}, {"value", qint64(View().row(AItem))}});
}

// Checked list box.

void TRuxCheckListBox::CreateInstance(QWidget *AParent)
{
    TGlobalTextyTMSControl::CreateInstance(AParent);
    // itemChanged reports any change to an item's data, flags included, not just its check mark.
    Connect(&View(), &QListWidget::itemChanged, [this] { CtrlItemCheckChanged(); });
}

void TRuxCheckListBox::ReadState(TQorControlReader &AReader)
{
    TGlobalTextyTMSControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    QString text;
    // One variable serves both properties, as it is used only right after a successful read.
    if (properties.Read("items", text))
        set_items(text);
    if (properties.Read("selection", text))
        set_selection(text);
    BindEvent(AReader, "onChange");
}

void TRuxCheckListBox::set_items(const QString &AValue)
{
    QListWidget &list = View();
    list.setUpdatesEnabled(false);
    const auto done = qScopeGuard([&] { list.setUpdatesEnabled(true); });
    list.clear();
    // Entries are taken whole here: a leading "-" or "+" stays part of the text, unlike in
    // TRuxListBox.
    for (const QString &entry : DecodeList(AValue)) {
        auto *item = new QListWidgetItem(entry, &list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Without a check state Qt draws no check box, even for a checkable item. The item is
        // already in the list, so this call and setFlags both raise itemChanged.
        item->setCheckState(Qt::Unchecked);
    }
}

QString TRuxCheckListBox::get_selection()
{
    QList<bool> flags;
    for (int i = 0; i < View().count(); ++i)
        flags.append(View().item(i)->checkState() == Qt::Checked);
    return EncodeFlags(flags);
}

void TRuxCheckListBox::set_selection(const QString &AValue)
{
    ApplyFlags(AValue, View().count(), [this](int AIndex, bool AChecked) {
        View().item(AIndex)->setCheckState(AChecked ? Qt::Checked : Qt::Unchecked);
    });
}

void TRuxCheckListBox::CtrlItemCheckChanged()
{
    // Changes of the server's state happen while events are held back.
    SendAutoEvent("onChange", {{"selection", get_selection()}});
}

// Tree list.

void TRuxListTree::CreateInstance(QWidget *AParent)
{
    TGlobalTextyTMSControl::CreateInstance(AParent);
    Font().SetColor(0xFF000000);
    // Black rows need the tree's own light fill, whatever the style's base colour.
    QPalette colours;
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::AlternateBase, QColor(0xF4, 0xF4, 0xF4));
    SetOwnColours(View(), colours);
}

void TRuxListTree::ReadState(TQorControlReader &AReader)
{
    TGlobalTextyTMSControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    // AsList takes no name and works on the property that Get has just found, so the two calls
    // belong together.
    if (properties.Get("head"))
        SetColumns(properties.AsList(";", List_Values));
    // The nodes are set before the signal is connected below, so filling the tree for the first
    // time reports no focus change.
    if (properties.Get("items"))
        SetNodes(properties.AsList("|", List_Values));
    // The tree reports focus changes only once the server bound a handler to them.
    if (BindEvent(AReader, "onChange") && !FChangeHooked) {
        Connect(&View(), &QTreeWidget::currentItemChanged,
            [this](QTreeWidgetItem *AItem) { CtrlFocusedNodeChanged(AItem); });
        FChangeHooked = true;
    }
}

void TRuxListTree::SetColumns(const QStringList &AColumns)
{
    QTreeWidget &tree = View();
    if (AColumns.isEmpty()) {
        // The tree still needs one column to show its nodes in.
        tree.setColumnCount(1);
        tree.setHeaderLabels({QString()});
        tree.setHeaderHidden(true);
        return;
    }
    tree.setColumnCount(int(AColumns.size()));
    tree.setHeaderLabels(AColumns);
    tree.setHeaderHidden(false);
}

void TRuxListTree::SetNodes(const QStringList &ARows)
{
    QTreeWidget &tree = View();
    tree.clear();
    QTreeWidgetItem *parent = nullptr;
    bool expanded = false;
    for (const QString &row : ARows) {
        QTreeWidgetItem *item = nullptr;
        QString text = row;
        // A "-" row with no top-level row before it has no parent to join, so it becomes top-level
        // itself and keeps the "-" in its text.
        if (!parent || !row.startsWith(QLatin1Char('-'))) {
            item = new QTreeWidgetItem(&tree);
            parent = item;
        } else {
            // Children never become parents, so the tree has two levels; "--x" gives a child with
            // the text "-x".
            item = new QTreeWidgetItem(parent);
            text = row.mid(1);
            // Only the first parent with children opens.
            if (!expanded) {
                // For "A|-A1|B|-B1" this opens A at its first child, while B stays closed.
                parent->setExpanded(true);
                expanded = true;
            }
        }
        // Each cell goes to the column of its position; a row with fewer cells leaves the
        // remaining columns empty.
        const QStringList cells = Explode(text, QStringLiteral(";"), DAX::List_Params);
        for (int i = 0; i < cells.size(); ++i)
            item->setText(i, cells[i]);
    }
}

void TRuxListTree::CtrlFocusedNodeChanged(QTreeWidgetItem *AItem)
{
    // The item is null when the tree loses its current node, as when SetNodes clears it.
    if (!AItem || !CanSendEvents())
        return;
    // Only the text of the first column is sent, so nodes with equal text there look the same to
    // the receiver.
    SendCustomEvent("onChange", {{"value", AItem->text(0)}});
}
