/*
 * Opens a window-modal dialog that edits a copy of one task and hands the result to a callback.
 * EditTask builds the dialog, or calls an installed factory instead, and returns a handle whose
 * destruction abandons the dialog. The controls are loaded from the copy once, and only OK writes
 * them back to it. OK, Cancel, Delete and Esc all end in Finish, which reports one outcome and
 * closes; Abandon closes with no report.
 */
#include "NYV.Calendar.Editor.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Modal results of the editor's buttons.
constexpr int RESULT_OK = 1;
// Cancel and Esc close with 2, while an abandoned dialog closes through QDialog::reject with
// QDialog::Rejected, which is 0.
constexpr int RESULT_CANCEL = 2;
constexpr int RESULT_DELETE = 7;

QDate DateOfValue(TDateTime AValue)
{
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(AValue, year, month, day);
    return QDate(year, month, day);
}

// Milliseconds are dropped, so a task confirmed without changes still comes back cut to whole
// seconds.
QTime TimeOfValue(TDateTime AValue)
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    DecodeTime(AValue, hour, minute, second, msec);
    return QTime(hour, minute, second);
}

// A value counts days, with the time as a fraction: noon adds 0.5 to the whole number of the date.
TDateTime ValueOf(const QDate &ADate, const QTime &ATime)
{
    return EncodeDate(ADate.year(), ADate.month(), ADate.day())
        + EncodeTime(ATime.hour(), ATime.minute(), ATime.second(), 0);
}

// The dialog behind an editor handle: closing the handle abandons a dialog still open.
class TDialogEditor : public INyvTaskEditor
{
public:
    explicit TDialogEditor(TCalendarTaskEditor *ADialog)
        : FDialog(ADialog)
    { }
    ~TDialogEditor() override { Close(); }
    void Close() override
    {
        // The dialog deletes itself after closing, which empties the QPointer; closing the handle
        // then does nothing.
        if (FDialog)
            FDialog->Abandon();
    }

private:
    QPointer<TCalendarTaskEditor> FDialog;
};

// The static is created on first use and starts empty, which makes EditTask open the dialog.
TNyvTaskEditorFactory &Factory()
{
    static TNyvTaskEditorFactory factory;
    return factory;
}

} // namespace

TNyvTaskEditorFactory SetTaskEditorFactory(TNyvTaskEditorFactory AFactory)
{
    TNyvTaskEditorFactory old = std::move(Factory());
    Factory() = std::move(AFactory);
    return old;
}

// The caller must keep the returned handle for as long as the editor should stay open, because
// dropping it closes the dialog at once. The handler runs later, from the event loop, so whatever
// it captures must live until then.
std::unique_ptr<INyvTaskEditor> EditTask(
    QWidget *AOwner, const TNyvCalendarItemData &AData, TNyvCalendarItemEditHandler AEditHandler)
{
    if (Factory())
        return Factory()(AOwner, AData, std::move(AEditHandler));
    auto *dialog = new TCalendarTaskEditor(AOwner, AData, std::move(AEditHandler));
    // Window-modal without a nested loop: the server's messages keep arriving.
    dialog->open();
    return std::make_unique<TDialogEditor>(dialog);
}

TCalendarTaskEditor::TCalendarTaskEditor(
    QWidget *AOwner, const TNyvCalendarItemData &AData, TNyvCalendarItemEditHandler AEditHandler)
    : QDialog(AOwner ? AOwner->window() : nullptr,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , FData(AData)
    , FEditHandler(std::move(AEditHandler))
    , FTitle(new QLineEdit)
    , FText(new QPlainTextEdit)
    , FStartDate(new QDateEdit)
    , FStartTime(new QTimeEdit)
    , FEndDate(new QDateEdit)
    , FEndTime(new QTimeEdit)
    , FCategory(new QLineEdit)
    , FExtraData(new QPlainTextEdit)
    , FDelete(new QPushButton(QStringLiteral("Delete")))
    , FOk(new QPushButton(QStringLiteral("OK")))
    , FCancel(new QPushButton(QStringLiteral("Cancel")))
{
    // Nothing here deletes the dialog by hand: closing it schedules its deletion, and the parent
    // window deletes it if that goes first.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Edit Task Item"));
    setWindowModality(Qt::WindowModal);
    resize(403, 345);
    FText->setFixedHeight(50);
    FExtraData->setFixedHeight(50);
    for (QDateEdit *edit : {FStartDate, FEndDate}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    for (QTimeEdit *edit : {FStartTime, FEndTime})
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));

    auto *grid = new QGridLayout;
    // Without a second widget the first one spans columns 1 and 2, so that it lines up with the
    // date and time pairs. Adding to the layouts also gives the widgets their parent.
    const auto row = [&](int ARow, const QString &ALabel, QWidget *AFirst, QWidget *ASecond) {
        grid->addWidget(new QLabel(ALabel), ARow, 0, Qt::AlignTop);
        if (ASecond) {
            grid->addWidget(AFirst, ARow, 1);
            grid->addWidget(ASecond, ARow, 2);
        } else {
            grid->addWidget(AFirst, ARow, 1, 1, 2);
        }
    };
    row(0, QStringLiteral("Title:"), FTitle, nullptr);
    row(1, QStringLiteral("Text:"), FText, nullptr);
    row(2, QStringLiteral("Start:"), FStartDate, FStartTime);
    row(3, QStringLiteral("End:"), FEndDate, FEndTime);
    row(4, QStringLiteral("Category:"), FCategory, nullptr);
    row(5, QStringLiteral("Extra Data:"), FExtraData, nullptr);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FDelete);
    buttons->addStretch(1);
    buttons->addWidget(FOk);
    buttons->addWidget(FCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(buttons);
    FOk->setDefault(true);

    // Loading comes before the connections, so filling start and end one after the other cannot
    // make them correct each other.
    LoadData(FData);
    connect(FStartDate, &QDateEdit::dateChanged, this, [this] { StartChanged(); });
    connect(FStartTime, &QTimeEdit::timeChanged, this, [this] { StartChanged(); });
    connect(FEndDate, &QDateEdit::dateChanged, this, [this] { EndChanged(); });
    connect(FEndTime, &QTimeEdit::timeChanged, this, [this] { EndChanged(); });
    connect(FOk, &QPushButton::clicked, this, [this] {
        SaveData();
        Finish(TNyvCalendarItemEditAction::Confirm, RESULT_OK);
    });
    connect(FCancel, &QPushButton::clicked, this,
        [this] { Finish(TNyvCalendarItemEditAction::Cancel, RESULT_CANCEL); });
    connect(FDelete, &QPushButton::clicked, this,
        [this] { Finish(TNyvCalendarItemEditAction::Delete, RESULT_DELETE); });
}

void TCalendarTaskEditor::LoadData(const TNyvCalendarItemData &AData)
{
    FUpdating = true;
    FTitle->setText(AData.Title);
    FText->setPlainText(AData.Text);
    FStartDate->setDate(DateOfValue(AData.StartTime));
    FStartTime->setTime(TimeOfValue(AData.StartTime));
    FEndDate->setDate(DateOfValue(AData.EndTime));
    FEndTime->setTime(TimeOfValue(AData.EndTime));
    FCategory->setText(AData.Category);
    FExtraData->setPlainText(AData.Data);
    FUpdating = false;
}

void TCalendarTaskEditor::SaveData()
{
    FData.Title = FTitle->text();
    FData.Text = FText->toPlainText();
    FData.StartTime = StartValue();
    FData.EndTime = EndValue();
    FData.Category = FCategory->text();
    FData.Data = FExtraData->toPlainText();
}

TDateTime TCalendarTaskEditor::StartValue() const
{
    return ValueOf(FStartDate->date(), FStartTime->time());
}

TDateTime TCalendarTaskEditor::EndValue() const
{
    return ValueOf(FEndDate->date(), FEndTime->time());
}

// Keeps the end from falling before the start, changing as little as possible: first the end's
// date, then its time if that was not enough. With 14:00 to 15:00 on one day, moving the start
// date two days on moves only the end date; setting the start to 16:00 instead makes the end 16:00
// too. The task's length is not kept.
void TCalendarTaskEditor::StartChanged()
{
    if (FUpdating)
        return;
    // Setting the end fires EndChanged, which the flag silences; otherwise it could pull the start
    // back while the end is half corrected.
    FUpdating = true;
    if (EndValue() < StartValue())
        FEndDate->setDate(FStartDate->date());
    if (EndValue() < StartValue())
        FEndTime->setTime(FStartTime->time());
    FUpdating = false;
}

// The mirror of StartChanged: an end set before the start pulls the start back, date first.
void TCalendarTaskEditor::EndChanged()
{
    if (FUpdating)
        return;
    FUpdating = true;
    if (StartValue() > EndValue())
        FStartDate->setDate(FEndDate->date());
    if (StartValue() > EndValue())
        FStartTime->setTime(FEndTime->time());
    FUpdating = false;
}

// Cancel and Delete pass FData as it was loaded, since only the OK button calls SaveData first.
void TCalendarTaskEditor::Finish(TNyvCalendarItemEditAction AAction, int AResult)
{
    if (FFinished)
        return;
    // Set before the handler runs, so that an Esc or a second click arriving meanwhile cannot
    // report another outcome.
    FFinished = true;
    // The handler runs while the editor is still open; then the button's result closes it.
    if (FEditHandler)
        FEditHandler(FData, AAction);
    done(AResult);
}

void TCalendarTaskEditor::reject()
{
    // Esc is Cancel.
    if (!FFinished)
        Finish(TNyvCalendarItemEditAction::Cancel, RESULT_CANCEL);
}

void TCalendarTaskEditor::Abandon()
{
    FFinished = true;
    FEditHandler = nullptr;
    // Calls the base class directly, because the override does nothing once FFinished is set and
    // the dialog would stay open.
    QDialog::reject();
}
