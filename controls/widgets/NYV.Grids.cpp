/*
 * Combines a table view, its model, a filter box and a busy indicator into one grid widget.
 * Columns are named by their real index, which is also the model's column; FOrder maps display
 * positions to real indexes, while FWidths and FSectionHidden are kept by real index. SyncHeader
 * and ApplyWidth carry this state to the header view, again after each model reset. ResizeColumns
 * turns the size modes into widths when the viewport's width changes. The focus is kept as a grid
 * row and a real column, and RestoreFocus puts it back after a reset.
 */
#include "NYV.Grids.h"

#include "Zel.FMX.Controls.h"
#include "widgets/NYV.ImgCtrls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The search glyph of the Bootstrap Icons set ("bi bi-search"), drawn in the current colour.
const char *const SearchIcon
    = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" fill=\"currentColor\" "
      "class=\"bi bi-search\" viewBox=\"0 0 16 16\"><path d=\"M11.742 10.344a6.5 6.5 0 1 "
      "0-1.397 1.398h-.001c.03.04.062.078.098.115l3.85 3.85a1 1 0 0 0 1.415-1.414l-3.85-3.85a1.007 "
      "1.007 0 0 0-.115-.1zM12 6.5a5.5 5.5 0 1 1-11 0 5.5 5.5 0 0 1 11 0z\"/></svg>";

// The width a new column has until SetColumnWidth or ResizeColumns gives it another.
constexpr int DefaultColumnWidth = 64;

} // namespace

// Does not return, so callers such as ValidateIndex can go on as if the value were good.
void GridError(const QString &AMessage, FormatArgs AParams)
{
    throw EGridError(AMessage, AParams);
}

void ValidateIndex(const QString &AOperation, int AIndex, int ACount)
{
    // The message receives the highest valid index, not the count: index 3 with three columns
    // reports 3 and 2.
    if (AIndex < 0 || AIndex >= ACount)
        GridError(QString::fromLatin1(ERR_INDEX_OUT_OF_BOUNDS), {AOperation, AIndex, ACount - 1});
}

int GridFreeWidth(int AWidth, bool AVerticalBarVisible, int ABarWidth)
{
    // Besides the bar, one more pixel is kept free while the bar shows: 300 with a bar of 16
    // leaves 283.
    return AVerticalBarVisible ? AWidth - ABarWidth - 1 : AWidth;
}

// Rounds down, so the stretched columns together do not exceed the free width: (800 - 150) / 3
// gives 216 and leaves 2 pixels over. If the fixed columns need more than there is, the result is
// 0, not a negative width.
int GridStretchWidth(int AFreeWidth, int AFixedWidth, int AStretchCount)
{
    if (AStretchCount <= 0)
        return 0;
    const int share = static_cast<int>(
        std::floor(static_cast<double>(AFreeWidth - AFixedWidth) / AStretchCount));
    return std::max(0, share);
}

// Column adapter.

TNyvGridColumn::TNyvGridColumn(TNyvGrid *AOwner, int ARealIndex)
    : FOwner(AOwner)
    , FRealIndex(ARealIndex)
{ }

// The adapter holds just its owner and a real index, so the index is checked against the current
// column count at the time of use.
void TNyvGridColumn::Check(const char *AOperation) const
{
    ValidateIndex(QString::fromLatin1(AOperation), FRealIndex, FOwner->GetColumnCount());
}

QString TNyvGridColumn::GetCaption() const
{
    Check("get column caption");
    // The caption is the header cell in grid row 0 and can be translated or changed freely; the
    // name used by FindColumn is stored apart from it.
    return FOwner->GetCell(0, FRealIndex);
}

void TNyvGridColumn::SetCaption(const QString &AValue)
{
    Check("set column caption");
    FOwner->SetCell(0, FRealIndex, AValue);
}

QString TNyvGridColumn::GetName() const
{
    Check("get column name");
    return FOwner->Model().ColumnName(FRealIndex);
}

void TNyvGridColumn::SetName(const QString &AValue)
{
    Check("set column name");
    FOwner->Model().SetColumnName(FRealIndex, AValue);
}

int TNyvGridColumn::GetWidth() const
{
    Check("get column width");
    // A column whose section is hidden reports 0, whatever width is stored for it.
    return FOwner->ColumnWidth(FRealIndex);
}

void TNyvGridColumn::SetWidth(int AValue)
{
    Check("set column width");
    FOwner->SetColumnWidth(FRealIndex, AValue);
}

TNyvGridColumnSizeMode TNyvGridColumn::GetSizeMode() const
{
    return FOwner->Model().SizeMode(FRealIndex);
}

void TNyvGridColumn::SetSizeMode(TNyvGridColumnSizeMode AValue)
{
    // Stores the mode and leaves the widths alone; they follow at the next ResizeColumns.
    FOwner->Model().SetSizeMode(FRealIndex, AValue);
}

// Busy indicator.

TNyvBusyIndicator::TNyvBusyIndicator(QWidget *AParent)
    : QWidget(AParent)
{
    // The indicator lies over the grid, so mouse events must pass through to the widgets below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(sizeHint());
    FTimer.setInterval(80);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in 960 ms.
        FStep = (FStep + 1) % 12;
        update();
    });
}

void TNyvBusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0;
    QColor color = palette().color(QPalette::WindowText);
    for (int i = 0; i < 12; ++i) {
        // The spoke at FStep is the faintest with 0.15, and the opacity rises to 1.0 at the spoke
        // before it. At step 3, spoke 3 gives 0 / 11 and spoke 2 gives 11 / 11. Adding 12 keeps
        // the remainder from going negative.
        color.setAlphaF(0.15 + 0.85 * ((i + 12 - FStep) % 12) / 11.0);
        painter.setPen(QPen(color, radius / 5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.85));
        // Twelve turns of 30 degrees close the circle, so the same line is drawn for each spoke.
        painter.rotate(30);
    }
}

void TNyvBusyIndicator::showEvent(QShowEvent *AEvent)
{
    // The timer runs between show and hide, so a hidden indicator causes no repaints.
    FTimer.start();
    QWidget::showEvent(AEvent);
}

void TNyvBusyIndicator::hideEvent(QHideEvent *AEvent)
{
    FTimer.stop();
    QWidget::hideEvent(AEvent);
}

// Grid.

TNyvGrid::TNyvGrid(QWidget *AParent)
    : TNyvLayout(AParent)
    , FGrid(new QTableView(this))
    , FModel(new TNyvGridModel(this))
    , FBusyIndicator(new TNyvBusyIndicator(this))
    , FFilterBox(new QWidget(this))
    , FFilterImage(nullptr)
    , FFilterEdit(new QLineEdit(FFilterBox))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(FFilterBox);
    layout->addWidget(FGrid, 1);

    auto *boxLayout = new QHBoxLayout(FFilterBox);
    boxLayout->setContentsMargins(0, 0, 0, 2);
    boxLayout->setSpacing(0);
    boxLayout->addWidget(FFilterEdit, 1);
    FFilterImage = AddThemedSVGImage(FFilterBox, Qt::AlignRight, QString::fromLatin1(SearchIcon));
    FFilterImage->setContentsMargins(2, 2, 2, 2);
    SetUsed(*FFilterBox, false);
    QObject::connect(FFilterEdit, &QLineEdit::textChanged, this, [this] { OnAdjustFilter(); });

    FGrid->setModel(FModel);
    QHeaderView *header = FGrid->horizontalHeader();
    // Lets a section shrink to width 0, which Reset uses for the key column.
    header->setMinimumSectionSize(0);
    // The header must not size sections by itself, because ResizeColumns hands out the widths.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    FGrid->verticalHeader()->hide();
    FGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FGrid->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    FGrid->setWordWrap(false);
    // Brings the viewport's resize events to eventFilter, where the stretched columns are
    // adjusted.
    FGrid->viewport()->installEventFilter(this);
    // The model reports row then column, the grid's signal takes column then row.
    QObject::connect(FModel, &TNyvGridModel::CellEdited, this,
        [this](int ARow, int ACol) { Q_EMIT CellEditDone(ACol, ARow); });
    // Connected after setModel, so the view has handled the reset itself by the time order, widths
    // and focus are put back.
    QObject::connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
        SyncHeader();
        RestoreFocus();
    });
    // The selection model is created by setModel, so it can be connected only after that call.
    QObject::connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &ACurrent) { CurrentChanged(ACurrent); });
    // The index's column is already the real one, as moving header sections does not change model
    // columns; the view row has to be translated, since hidden rows and the header are left out of
    // the view.
    const auto cellClick = [this](const QModelIndex &AIndex) {
        Q_EMIT CellClick(AIndex.column(), FModel->GridRow(AIndex.row()));
    };
    QObject::connect(FGrid, &QAbstractItemView::clicked, this, cellClick);
    // The second press of a double click arrives as a double click, after which the view
    // reports no click: it is the second click on the cell all the same.
    QObject::connect(FGrid, &QAbstractItemView::doubleClicked, this, cellClick);

    SetUsed(*FBusyIndicator, false);
}

TNyvGrid::~TNyvGrid()
{
    // The view goes before the model it shows; its viewport's events no longer reach this
    // half-destroyed grid.
    FGrid->viewport()->removeEventFilter(this);
    // Deleting a child takes it off its parent's list, so the base destructor does not delete it
    // again.
    delete FGrid;
}

void TNyvGrid::Reset()
{
    // The focus is cleared first, because the model resets below run RestoreFocus, which would
    // otherwise select the old row again.
    FFocusedRow = -1;
    FFocusedColumn = -1;
    SetSelectionMode(TNyvGridSelectionMode::Row);
    QScroller::grabGesture(FGrid->viewport(), QScroller::TouchGesture);
    // The rows go first, so that the old rows are not reshaped to one column before they go.
    SetRowCount(1);
    SetColumnCount(1);
    SetColumnWidth(0, 50);
    UpdateDisplay();
    // Fetched after UpdateDisplay, which replaces the column adapters and would leave an earlier
    // pointer dangling.
    TNyvGridColumn &key = *GetColumn(0);
    key.SetName(QStringLiteral("_id"));
    key.SetCaption(QStringLiteral("_id"));
    // The key column takes no room on screen, but its cells stay in the model for the lookup by
    // key.
    key.SetWidth(0);
}

// Keeps the display order of the columns that remain and appends new ones at the end. The order 0,
// 2, 1 grown to five columns becomes 0, 2, 1, 3, 4; cut to two it becomes 0, 1. The column
// adapters are made anew.
void TNyvGrid::SetColumnCount(int AValue)
{
    AValue = std::max(0, AValue);
    FModel->SetColumnCount(AValue);
    std::vector<int> order;
    for (int real : FOrder) {
        if (real < AValue)
            order.push_back(real);
    }
    // FWidths still has the old size here and so tells where the new columns start; it must be
    // resized after this loop.
    for (int real = static_cast<int>(FWidths.size()); real < AValue; ++real)
        order.push_back(real);
    FOrder = order;
    FWidths.resize(static_cast<size_t>(AValue), DefaultColumnWidth);
    FSectionHidden.resize(static_cast<size_t>(AValue), false);
    SyncHeader();
    RebuildColumns(AValue);
}

void TNyvGrid::RebuildColumns(int AColumnCount)
{
    // Destroys the adapters, so a pointer from GetColumn or GetVisibleColumn must not be kept
    // across a change of the column count or UpdateDisplay.
    FColumnList.clear();
    for (int i = 0; i < AColumnCount; ++i)
        FColumnList.push_back(std::make_unique<TNyvGridColumn>(this, i));
}

void TNyvGrid::UpdateDisplay()
{
    SyncHeader();
    RebuildColumns(GetColumnCount());
}

TNyvGridColumn *TNyvGrid::GetColumn(int AIndex) const
{
    ValidateIndex(QStringLiteral("get column"), AIndex, GetColumnCount());
    return FColumnList[static_cast<size_t>(AIndex)].get();
}

int TNyvGrid::GetVisibleColumnCount() const
{
    int result = 0;
    // Starts at 1, which leaves out the key column 0.
    for (int real = 1; real < GetColumnCount(); ++real) {
        if (FModel->SizeMode(real) != TNyvGridColumnSizeMode::Hidden)
            ++result;
    }
    return result;
}

// Counts along the display order from position 1, skipping hidden columns. With the order 0, 3, 1,
// 2 and column 1 hidden, index 0 gives column 3, index 1 gives column 2, and index 2 gives
// nullptr.
TNyvGridColumn *TNyvGrid::GetVisibleColumn(int AIndex) const
{
    int seen = 0;
    for (int position = 1; position < GetColumnCount(); ++position) {
        const int real = RealIndexAt(position);
        if (real < 0 || FModel->SizeMode(real) == TNyvGridColumnSizeMode::Hidden)
            continue;
        if (seen == AIndex)
            return FColumnList[static_cast<size_t>(real)].get();
        ++seen;
    }
    return nullptr;
}

bool TNyvGrid::FindColumn(const QString &AName, int &AIndex) const
{
    const int found = FModel->FindColumn(AName);
    // AIndex keeps its value when no column has the name.
    if (found < 0)
        return false;
    AIndex = found;
    return true;
}

void TNyvGrid::HideColumn(int AIndex)
{
    // Changes the mode alone: the next ApplyFilter leaves the column out, and the section
    // disappears at the next ResizeColumns.
    GetColumn(AIndex)->SetSizeMode(TNyvGridColumnSizeMode::Hidden);
}

void TNyvGrid::UnhideColumn(int AIndex)
{
    // The column comes back as Stretch even if it was Fixed before it was hidden.
    GetColumn(AIndex)->SetSizeMode(TNyvGridColumnSizeMode::Stretch);
}

// AOldIndex is a real index, ANewIndex a display position. Since the column is taken out before it
// is put in, ANewIndex is its place in the finished order: moving column 1 to 3 turns 0, 1, 2, 3
// into 0, 2, 3, 1.
void TNyvGrid::MoveColumn(int AOldIndex, int ANewIndex)
{
    ValidateIndex(QStringLiteral("move column"), AOldIndex, GetColumnCount());
    ValidateIndex(QStringLiteral("move column"), ANewIndex, GetColumnCount());
    const auto from = std::find(FOrder.begin(), FOrder.end(), AOldIndex);
    FOrder.erase(from);
    FOrder.insert(FOrder.begin() + ANewIndex, AOldIndex);
    SyncHeader();
}

// The inverse of RealIndexAt, found by a search through FOrder; -1 for a column that is not there.
int TNyvGrid::DisplayPosition(int ARealIndex) const
{
    const auto found = std::find(FOrder.begin(), FOrder.end(), ARealIndex);
    return found == FOrder.end() ? -1 : static_cast<int>(found - FOrder.begin());
}

int TNyvGrid::RealIndexAt(int ADisplayPosition) const
{
    if (ADisplayPosition < 0 || ADisplayPosition >= static_cast<int>(FOrder.size()))
        return -1;
    return FOrder[static_cast<size_t>(ADisplayPosition)];
}

int TNyvGrid::ColumnWidth(int ARealIndex) const
{
    if (ARealIndex < 0 || ARealIndex >= static_cast<int>(FWidths.size()))
        return 0;
    return FSectionHidden[static_cast<size_t>(ARealIndex)]
        ? 0
        : FWidths[static_cast<size_t>(ARealIndex)];
}

void TNyvGrid::SetColumnWidth(int ARealIndex, int AValue)
{
    if (ARealIndex < 0 || ARealIndex >= static_cast<int>(FWidths.size()))
        return;
    // A Fixed column keeps this width, while a Stretch column loses it at the next ResizeColumns.
    FWidths[static_cast<size_t>(ARealIndex)] = AValue;
    ApplyWidth(ARealIndex);
}

void TNyvGrid::ApplyWidth(int ARealIndex)
{
    QHeaderView *header = FGrid->horizontalHeader();
    // The header may have fewer sections than the grid has stored widths while the column count is
    // changing.
    if (ARealIndex >= header->count())
        return;
    const size_t real = static_cast<size_t>(ARealIndex);
    header->resizeSection(ARealIndex, std::max(0, FWidths[real]));
    header->setSectionHidden(ARealIndex, FSectionHidden[real]);
}

void TNyvGrid::SyncHeader()
{
    QHeaderView *header = FGrid->horizontalHeader();
    // During the reset raised by FModel->SetColumnCount the header already has the new number of
    // sections while FOrder has the old one, so the smaller count is used.
    const int count = std::min(header->count(), static_cast<int>(FOrder.size()));
    for (int position = 0; position < count; ++position) {
        const int current = header->visualIndex(FOrder[static_cast<size_t>(position)]);
        // Positions are settled from left to right, so a section is fetched from further right and
        // the settled ones stay put. For the order 2, 0, 1 a single move of section 2 to the front
        // is enough.
        if (current != position)
            header->moveSection(current, position);
    }
    for (int real = 0; real < count; ++real)
        ApplyWidth(real);
}

// The first pass sums the fixed widths and counts the stretched columns, the second shares out
// what is left. A viewport of 401 pixels with the bar visible, one Fixed column of 100 and two
// Stretch columns gives (400 - 100) / 2 = 150 each.
void TNyvGrid::ResizeColumns()
{
    ++FResizeCount;
    QScrollBar *bar = FGrid->verticalScrollBar();
    // The viewport's width already leaves out the vertical bar.
    int freeWidth = GridFreeWidth(FGrid->viewport()->width(), bar->isVisible(), 0);
    int fixedWidth = 0;
    int stretched = 0;
    for (int real = 0; real < GetColumnCount(); ++real) {
        switch (FModel->SizeMode(real)) {
        case TNyvGridColumnSizeMode::Stretch:
            ++stretched;
            break;
        case TNyvGridColumnSizeMode::Fixed:
            fixedWidth += ColumnWidth(real);
            FSectionHidden[static_cast<size_t>(real)] = false;
            ApplyWidth(real);
            break;
        case TNyvGridColumnSizeMode::Hidden:
            // The former width is not kept: a hidden column later set to Fixed has width 0 until
            // SetColumnWidth is called.
            FWidths[static_cast<size_t>(real)] = 0;
            FSectionHidden[static_cast<size_t>(real)] = true;
            ApplyWidth(real);
            break;
        default:
            throw EQorAssertion("Strange columns configuration", "NYV.Grids", __LINE__);
        }
    }
    // Without a stretched column the fixed widths stand as they are, and free space at the right
    // stays empty.
    if (stretched == 0)
        return;
    const int width = GridStretchWidth(freeWidth, fixedWidth, stretched);
    for (int real = 0; real < GetColumnCount(); ++real) {
        if (FModel->SizeMode(real) != TNyvGridColumnSizeMode::Stretch)
            continue;
        FWidths[static_cast<size_t>(real)] = width;
        FSectionHidden[static_cast<size_t>(real)] = false;
        ApplyWidth(real);
    }
}

bool TNyvGrid::GetBusy() const
{
    // Reads the indicator's own hidden flag, not isVisible(), so the state is also right while the
    // grid itself is not on screen.
    return !FBusyIndicator->isHidden();
}

void TNyvGrid::SetBusy(bool AValue)
{
    // Calls are not counted: one SetBusy(false) ends the busy state however often it was switched
    // on.
    if (AValue == GetBusy())
        return;
    SetUsed(*FBusyIndicator, AValue);
    if (AValue) {
        CenterBusyIndicator();
        FBusyIndicator->raise();
    } else {
        FBusyIndicator->lower();
    }
}

void TNyvGrid::CenterBusyIndicator()
{
    const QSize size = FBusyIndicator->size();
    // The indicator is in no layout, so it has to be placed by hand when it is shown and when the
    // grid changes its size.
    FBusyIndicator->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

QString TNyvGrid::GetFilter() const
{
    // While the option is off the filter reads as empty, though the edit keeps its text.
    return FOptions.Contains(TNyvGridOption::Filter) ? FFilterEdit->text() : QString();
}

void TNyvGrid::SetFilter(const QString &AValue)
{
    // The edit's textChanged signal runs the filter through OnAdjustFilter. With the option off
    // the text just waits until SetOptions switches the filter on.
    FFilterEdit->setText(AValue);
}

void TNyvGrid::OnAdjustFilter()
{
    if (FOptions.Contains(TNyvGridOption::Filter))
        ApplyFilter(GetFilter());
}

void TNyvGrid::ApplyFilter(const QString &AText)
{
    // The words are searched in the columns visible at this moment; the model expects their real
    // indexes, not display positions.
    std::vector<int> columns;
    for (int i = 0; i < GetVisibleColumnCount(); ++i) {
        if (TNyvGridColumn *column = GetVisibleColumn(i))
            columns.push_back(column->RealIndex());
    }
    FModel->ApplyFilter(AText, columns);
}

void TNyvGrid::SetOptions(TNyvGridOptions AValue)
{
    if (AValue == FOptions)
        return;
    const bool filterWas = FOptions.Contains(TNyvGridOption::Filter);
    // Stored before the calls below, since GetFilter and OnAdjustFilter read the option from here.
    FOptions = AValue;
    const bool filter = FOptions.Contains(TNyvGridOption::Filter);
    SetUsed(*FFilterBox, filter);
    SetCellEditing(!FOptions.Contains(TNyvGridOption::ReadOnly));
    // Rows never stay hidden behind a hidden box, and a shown box filters by its text.
    if (filter != filterWas)
        ApplyFilter(filter ? FFilterEdit->text() : QString());
}

void TNyvGrid::SetCellEditing(bool AEditable)
{
    // The model's flag makes setData refuse a text, and the triggers keep the view from opening an
    // editor at all.
    FModel->SetEditable(AEditable);
    FGrid->setEditTriggers(AEditable
            ? QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed
            : QAbstractItemView::NoEditTriggers);
}

TNyvGridSelectionMode TNyvGrid::GetSelectionMode() const
{
    // The mode is read back from the view and not stored, so NoSelection reports None whatever
    // behaviour is still set.
    if (FGrid->selectionMode() != QAbstractItemView::SingleSelection)
        return TNyvGridSelectionMode::None;
    switch (FGrid->selectionBehavior()) {
    case QAbstractItemView::SelectItems:
        return TNyvGridSelectionMode::Cell;
    case QAbstractItemView::SelectRows:
        return TNyvGridSelectionMode::Row;
    case QAbstractItemView::SelectColumns:
        return TNyvGridSelectionMode::Column;
    }
    return TNyvGridSelectionMode::None;
}

void TNyvGrid::SetSelectionMode(TNyvGridSelectionMode AValue)
{
    switch (AValue) {
    case TNyvGridSelectionMode::None:
        FGrid->setSelectionMode(QAbstractItemView::NoSelection);
        // The selection behaviour keeps its last value here; the other modes set their own and
        // then turn single selection on below.
        return;
    case TNyvGridSelectionMode::Cell:
        FGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
        break;
    case TNyvGridSelectionMode::Row:
        FGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
        break;
    case TNyvGridSelectionMode::Column:
        FGrid->setSelectionBehavior(QAbstractItemView::SelectColumns);
        break;
    }
    FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
}

void TNyvGrid::CurrentChanged(const QModelIndex &ACurrent)
{
    // RestoreFocus moves the current cell itself and must not be taken for the user's choice. An
    // invalid index means that no cell is current, and the remembered focus is kept for the next
    // restore.
    if (FRestoringFocus || !ACurrent.isValid())
        return;
    FFocusedRow = FModel->GridRow(ACurrent.row());
    FFocusedColumn = ACurrent.column();
    Q_EMIT SelectCell(FFocusedColumn, FFocusedRow);
}

// Remembers the cell even if its row is hidden at the moment; the reset that shows the row again
// selects it. SelectCell is sent here on request, because RestoreFocus keeps the view's own change
// silent.
void TNyvGrid::FocusCell(int ACol, int ARow, bool AReport)
{
    FFocusedRow = ARow;
    FFocusedColumn = ACol;
    RestoreFocus();
    if (AReport)
        Q_EMIT SelectCell(FFocusedColumn, FFocusedRow);
}

void TNyvGrid::ClearSelection()
{
    // The remembered column stays; row -1 has no view row, so RestoreFocus clears the selection.
    FFocusedRow = -1;
    RestoreFocus();
}

// Selects the remembered cell in the view if its row is shown and clears the selection otherwise.
// The remembered row and column are not altered, even when another column has to stand in.
void TNyvGrid::RestoreFocus()
{
    FRestoringFocus = true;
    QItemSelectionModel *selection = FGrid->selectionModel();
    const int viewRow = FModel->ViewRow(FFocusedRow);
    int column = std::clamp(FFocusedColumn, 0, std::max(0, GetColumnCount() - 1));
    // The view's current cell sits in a shown column, so the keys move from there.
    for (int position = 0; column < GetColumnCount() && FSectionHidden[static_cast<size_t>(column)]
         && position < GetColumnCount();
         ++position) {
        // Takes the first shown column in display order: with column 0 hidden and the order 0, 2,
        // 1, column 2 is chosen, and the loop ends because that one is not hidden.
        if (!FSectionHidden[static_cast<size_t>(RealIndexAt(position))])
            column = RealIndexAt(position);
    }
    if (FFocusedRow > 0 && viewRow >= 0 && column < GetColumnCount()) {
        const QModelIndex cell = FModel->index(viewRow, column);
        QItemSelectionModel::SelectionFlags flags = QItemSelectionModel::ClearAndSelect;
        // Selecting one cell would mark that cell alone, so row mode has to ask for the whole row.
        if (FGrid->selectionBehavior() == QAbstractItemView::SelectRows)
            flags |= QItemSelectionModel::Rows;
        selection->setCurrentIndex(cell, flags);
        FGrid->scrollTo(cell);
    } else {
        selection->clear();
    }
    FRestoringFocus = false;
}

void TNyvGrid::BeforeApplyStyle()
{
    FFilterEdit->setMinimumHeight(0);
}

void TNyvGrid::ApplyStyle()
{
    const int height = FFilterEdit->sizeHint().height();
    // The 2 extra pixels are the box layout's bottom margin: an edit 24 high gives a box of 26 and
    // an icon of 24 by 24.
    FFilterBox->setFixedHeight(height + 2);
    FFilterImage->setFixedSize(height, height);
}

void TNyvGrid::resizeEvent(QResizeEvent *AEvent)
{
    TNyvLayout::resizeEvent(AEvent);
    CenterBusyIndicator();
}

bool TNyvGrid::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // The viewport changes its width when the window is resized and when the vertical bar
    // comes or goes: the stretched columns follow.
    if (AWatched == FGrid->viewport() && AEvent->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(AEvent);
        // A change of height alone does not affect the columns. The viewport already has its new
        // size when this event arrives, so ResizeColumns reads the right width.
        if (resize->size().width() != resize->oldSize().width())
            ResizeColumns();
    }
    // The event is passed on, so the viewport still handles its own resize.
    return TNyvLayout::eventFilter(AWatched, AEvent);
}
