/*
 * Connects a QComboBox to the server, either with items sent as a list or with one item for each
 * row of a dataset. Two pieces of state decide what the view's signals report. A counter of
 * running server changes silences them altogether, and a flag set by the pick watcher keeps a pick
 * from being reported as typing before its own event goes out. The data-bound class stores the row
 * id as item data and finds items by it, so rows can come and go in any order. The binding has to
 * be read before the base class reads its properties, because it decides whether those apply.
 */
#include "RUX.StdCtrls.ComboBoxes.h"

#include "RUX.StdCtrls.h"
#include "widgets/Zel.FMX.Styles.OwnLooks.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTimer>

// Marks what the user does to pick an entry (a click or Enter in the drop-down, arrows or the
// wheel on the box) before the box changes its text, so that the text change that the pick
// causes is not reported as typing.
class TRuxComboBox::TPickWatcher : public QObject
{
public:
    TPickWatcher(TRuxComboBox &AControl, QObject *AParent)
        : QObject(AParent)
        , FControl(AControl)
    { }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override
    {
        if (IsPick(AWatched, AEvent))
            RuxGuarded([this] { FControl.CtrlSelectingItem(); });
        // The event is only observed; false lets it go on to the box or the drop-down.
        return false;
    }

private:
    TRuxComboBox &FControl;

    bool IsPick(QObject *AWatched, QEvent *AEvent) const
    {
        // The watcher sits on the box, the list and the list's viewport, so anything other than
        // the box belongs to the drop-down.
        const bool onBox = AWatched == &FControl.View();
        switch (AEvent->type()) {
        case QEvent::MouseButtonRelease:
            // A click on the box itself merely opens the list, and the wheel over the open list
            // merely scrolls it.
            return !onBox;
        case QEvent::Wheel:
            return onBox;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(AEvent)->key();
            // In the open list the arrows move the highlight and Enter picks; on the closed box
            // the arrows change the entry at once.
            if (!onBox)
                return key == Qt::Key_Return || key == Qt::Key_Enter;
            return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp
                || key == Qt::Key_PageDown;
        }
        default:
            return false;
        }
    }
};

// Rows of the drop-down with a fixed height once the server sets a font size.
class TRuxComboBox::TRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int Height = 0;

    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(AOption, AIndex);
        if (Height > 0)
            size.setHeight(Height);
        return size;
    }
};

// Free combo box.

void TRuxComboBox::CreateInstance(QWidget *AParent)
{
    TGraphicsTextyTMSControl::CreateInstance(AParent);
    QComboBox &box = View();
    box.setInsertPolicy(QComboBox::NoInsert);
    // A child of the box and freed with it; FRowDelegate merely refers to it.
    FRowDelegate = new TRowDelegate(&box);
    box.setItemDelegate(FRowDelegate);
    // Owned by the control's context, so the filter goes before the view is freed and never
    // sees the half-destroyed control. Installed after the drop-down's own filters, so it sees
    // the pick first.
    auto *watcher = new TPickWatcher(*this, Context());
    box.view()->installEventFilter(watcher);
    box.view()->viewport()->installEventFilter(watcher);
    box.installEventFilter(watcher);
    // Qt emits activated for the user's choices, not for setCurrentIndex calls, and also when the
    // same entry is picked again.
    Connect(&box, &QComboBox::activated, [this](int AIndex) { CtrlItemSelected(AIndex); });
    AdjustComboSize(8);
}

void TRuxComboBox::ReadState(TQorControlReader &AReader)
{
    ServerChange([&] {
        TGraphicsTextyTMSControl::ReadState(AReader);
        // In core mode the items come from the dataset, so "editable", "items" and "value" of the
        // message are ignored.
        if (!FCoreMode) {
            TQorValueReader &properties = AReader.Properties();
            bool editable = false;
            if (properties.Read("editable", editable))
                set_editable(editable);
            QString items;
            if (properties.Read("items", items))
                set_items(items);
            int32_t value = -1;
            // Read after the items, because set_value checks the index against the new count. A
            // value of -1 is skipped.
            if (properties.Read("value", value) && value != -1)
                set_value(value);
        }
    });
    BindEvent(AReader, "onChange");
}

void TRuxComboBox::ServerChange(const std::function<void()> &AChange)
{
    // A counter and not a flag, because the calls nest: set_items inside ReadState raises it from
    // 1 to 2, and leaving set_items must not end the outer silence. The guard lowers it even when
    // AChange throws.
    ++FServerChanges;
    const auto done = qScopeGuard([this] { --FServerChanges; });
    AChange();
}

QString TRuxComboBox::get_text()
{
    return View().currentText();
}

void TRuxComboBox::set_text(const QString &AValue)
{
    QComboBox &box = View();
    ServerChange([&] {
        // An editable box shows the text even if no item matches; otherwise a text without a match
        // changes nothing. The first match is then selected, which also brings in the item's own
        // spelling.
        if (box.isEditable())
            box.setEditText(AValue);
        for (int i = 0; i < box.count(); ++i) {
            if (SameText(box.itemText(i), AValue)) {
                box.setCurrentIndex(i);
                return;
            }
        }
    });
}

bool TRuxComboBox::get_editable()
{
    return View().isEditable();
}

void TRuxComboBox::set_editable(bool AValue)
{
    QComboBox &box = View();
    // Leaving early when nothing changes keeps HookEdit from connecting the same line edit twice.
    if (AValue == box.isEditable())
        return;
    ServerChange([&] { box.setEditable(AValue); });
    // Each switch to editable gives the box a new line edit and completer, so both must be set up
    // anew.
    if (AValue)
        HookEdit();
}

void TRuxComboBox::HookEdit()
{
    QComboBox &box = View();
    box.setInsertPolicy(QComboBox::NoInsert);
    // Completion fills in the rest of the first matching item as the user types.
    if (QCompleter *completer = box.completer()) {
        completer->setCompletionMode(QCompleter::InlineCompletion);
        completer->setCaseSensitivity(Qt::CaseInsensitive);
    }
    Connect(box.lineEdit(), &QLineEdit::textChanged,
        [this](const QString &AText) { CtrlTextEditing(AText); });
}

QString TRuxComboBox::get_items()
{
    QStringList items;
    for (int i = 0; i < View().count(); ++i)
        items.append(View().itemText(i));
    return EncodeList(items);
}

void TRuxComboBox::set_items(const QString &AValue)
{
    QComboBox &box = View();
    ServerChange([&] {
        box.setCurrentIndex(-1);
        box.clear();
        box.addItems(DecodeList(AValue));
        // The box would select its first new item by itself.
        box.setCurrentIndex(-1);
    });
    AdjustComboSize(8);
}

int32_t TRuxComboBox::get_value()
{
    return View().currentIndex();
}

void TRuxComboBox::set_value(int32_t AValue)
{
    QComboBox &box = View();
    // This rejects -1 as well, so the selection cannot be cleared here.
    if (AValue < 0 || AValue >= box.count())
        return;
    ServerChange([&] { box.setCurrentIndex(AValue); });
}

void TRuxComboBox::set_fontName(const QString &AValue)
{
    TGraphicsTextyTMSControl::set_fontName(AValue);
    ApplyDropDownFont();
}

void TRuxComboBox::set_fontSize(float AValue)
{
    TGraphicsTextyTMSControl::set_fontSize(AValue);
    // The fraction is cut off, so 13.7 gives rows of 13 pixels; below 1 the result is 0 and rows
    // keep their natural height. FRowDelegate exists only after CreateInstance.
    FRowDelegate->Height = int(AValue);
    ApplyDropDownFont();
}

void TRuxComboBox::set_fontStyle(TFontStyles AValue)
{
    TGraphicsTextyTMSControl::set_fontStyle(AValue);
    ApplyDropDownFont();
}

void TRuxComboBox::ApplyDropDownFont()
{
    // The drop-down is a window of its own and takes no font from the box.
    ReplaceOwnFont(*View().view(), OwnFont(View()));
    View().view()->doItemsLayout();
}

int32_t TRuxComboBox::DropDownRowHeight() const
{
    return FRowDelegate ? FRowDelegate->Height : 0;
}

void TRuxComboBox::AdjustComboSize(int32_t ADropDownCount)
{
    View().setMaxVisibleItems(0);
    View().setMaxVisibleItems(ADropDownCount);
}

void TRuxComboBox::CtrlSelectingItem()
{
    // Set before the event reaches the view, so the text change that follows within the same event
    // finds it. The zero timer fires only once that event is done.
    FSelectingItem = true;
    // A gesture that picks nothing must not silence later typing.
    QTimer::singleShot(0, Context(), [this] { FSelectingItem = false; });
}

void TRuxComboBox::CtrlTextEditing(const QString &AText)
{
    if (FSelectingItem || FServerChanges > 0)
        return;
    // The index is -1 for typed text, even when the text equals an item.
    SendAutoEvent("onChange", {{"text", AText}, {"value", qint64(-1)}});
}

void TRuxComboBox::CtrlItemSelected(int AItemIndex)
{
    // Clears the flag on every way out, including the early return, so typing right after a pick
    // is reported.
    const auto done = qScopeGuard([this] { FSelectingItem = false; });
    if (FServerChanges > 0)
        return;
    SendAutoEvent(
        "onChange", {{"text", View().itemText(AItemIndex)}, {"value", qint64(AItemIndex)}});
}

// Data combo box.

void TRuxDataComboBox::CreateInstance(QWidget *AParent)
{
    TRuxComboBox::CreateInstance(AParent);
    View().setEditable(false);
}

void TRuxDataComboBox::ReadState(TQorControlReader &AReader)
{
    // Preset to the current binding for messages without "dataSource".
    QString binding = FDatasource;
    AReader.Properties().Read("dataSource", binding);
    // Must be set before the call below, which reads it.
    FCoreMode = !binding.isEmpty();
    TRuxComboBox::ReadState(AReader);
    if (binding.isEmpty() || binding == FDatasource)
        return;
    FDatasource = binding;
    // "orders/name" gives the dataset "orders" and the column "name"; "orders" alone leaves the
    // column empty, and index 0 is used. Only the first slash splits.
    const qsizetype slash = binding.indexOf(QLatin1Char('/'));
    FDataset = slash < 0 ? binding : binding.left(slash);
    FDataColumn = slash < 0 ? QString() : binding.mid(slash + 1);
    FDataColumnIndex = 0;
}

int32_t TRuxDataComboBox::GetRowIndex(int32_t ARowID)
{
    return View().findData(ARowID);
}

void TRuxDataComboBox::DoAddRow(int32_t ARowID, const TDataset &ADataset)
{
    // Checked before anything is added, so a duplicate id leaves the list as it was.
    if (GetRowIndex(ARowID) >= 0)
        RaiseQorError("Cannot add row #%d to the dataset \"%s\": the row already exists",
            {ARowID, ADataset.Name()});
    ServerChange([&] {
        QComboBox &box = View();
        const int selected = box.currentIndex();
        box.addItem(QString());
        // The box would select the first row by itself.
        box.setCurrentIndex(selected);
    });
    AdjustComboSize(8);
    // The new item is the last one, so items stand in the order in which their rows were added.
    SetRow(View().count() - 1, ARowID, ADataset);
}

void TRuxDataComboBox::DoDeleteRow(int32_t ARowID)
{
    const int32_t row = GetRowIndex(ARowID);
    // An unknown id is ignored. Items after a removed one move up by one index, which is why rows
    // are looked up by id each time.
    if (row >= 0)
        ServerChange([&] { View().removeItem(row); });
}

void TRuxDataComboBox::DoSetFields(const TDataset &ADataset)
{
    // This drops the items together with their row ids, so the rows have to be added again.
    ServerChange([&] { View().clear(); });
    FDataColumnIndex = 0;
    // A negative index for an unknown column becomes 0, the first column.
    if (!FDataColumn.isEmpty())
        FDataColumnIndex = std::max(0, ADataset.ColumnIndex(FDataColumn));
}

void TRuxDataComboBox::DoUpdateRow(int32_t ARowID, const TDataset &ADataset, const QStringList &)
{
    const int32_t row = GetRowIndex(ARowID);
    if (row >= 0)
        SetRow(row, ARowID, ADataset);
}

void TRuxDataComboBox::SetRow(int32_t ARow, int32_t ARowID, const TDataset &ADataset)
{
    ServerChange([&] {
        // Stored under the default role, the one findData searches in GetRowIndex.
        View().setItemData(ARow, ARowID);
        View().setItemText(ARow, ADataset.GetCell(ARowID, FDataColumnIndex));
    });
}
