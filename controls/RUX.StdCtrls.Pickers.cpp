/*
 * Turns picks made in dialogs and date or time edits into server events, and applies the server's
 * values to the same views. The colour, directory and file pickers open a dialog and act in its
 * callback only when the user accepted; the date and time pickers listen to their edit's change
 * signal. The file picker goes further: it reports the pick, queues one upload per file and
 * follows each upload through begin, progress and end. Those callbacks share two atomic fields
 * with GetStatus, which supplies the text and percentage of the timed status.
 */
#include "RUX.StdCtrls.Pickers.h"

#include "RUX.Statuses.h"
#include "Zel.Logging.h"
#include "dialogs/PickerDialogs.h"

#include <cmath>

namespace {
QDate ToQDate(TDateTime AValue)
{
    return ToQDateTime(AValue).date();
}

TDateTime FromQDate(const QDate &AValue)
{
    // The first moment of the day stands for the date, so the result carries no time the user did
    // not choose.
    return FromQDateTime(AValue.startOfDay());
}

QTime ToQTime(TDateTime AValue)
{
    return ToQDateTime(AValue).time();
}

TDateTime FromQTime(const QTime &AValue)
{
    // QDateTime needs some date to carry the time; TimeOf takes it off again, so which day is used
    // does not matter. 06:00 comes out as 0.25 of a day.
    return TimeOf(FromQDateTime(QDateTime(QDate(2000, 1, 1), AValue)));
}

// Copies the transfer's parameters into the pair list that the status calls take.
TQorPairs PairsOf(const TDataTransferParams &AParams)
{
    TQorPairs pairs;
    for (const auto &[name, value] : AParams)
        pairs.append({name, value});
    return pairs;
}
} // namespace

// Picker base.

void TPickerRuxControl::ReadState(TQorControlReader &AReader)
{
    TPositionedRuxControl::ReadState(AReader);
    QString text;
    if (AReader.Properties().Read("text", text))
        set_text(text);
}

void TPickerRuxControl::onChange(const QString &AText)
{
    SendAutoEvent("onSelect", {{"text", AText}});
}

// Colour picker.

void TRuxColorPicker::CreateInstance(QWidget *AParent)
{
    TPickerRuxControl::CreateInstance(AParent);
    // Opaque black: the top byte is the alpha.
    View().SetSelectedColor(0xFF000000);
    Connect(&View(), &QToolButton::clicked, [this] { CtrlClick(); });
}

void TRuxColorPicker::ReadState(TQorControlReader &AReader)
{
    TPickerRuxControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    // Read after "text", so "color" wins when a message carries both.
    if (properties.Get("color"))
        View().SetSelectedColor(properties.AsColor());
    BindEvent(AReader, "onSelect");
}

QString TRuxColorPicker::get_text()
{
    return AlphaColorToString(View().SelectedColor());
}

void TRuxColorPicker::set_text(const QString &AValue)
{
    View().SetSelectedColor(StrToAlphaColor(AValue));
}

void TRuxColorPicker::CtrlClick()
{
    // fromRgba keeps the alpha of the current colour, which a plain QColor made from the number
    // would drop. A cancelled dialog leaves the colour as it was and sends nothing.
    PickerDialogs().SelectColor(&View(), Context(), QColor::fromRgba(View().SelectedColor()),
        [this](bool AAccepted, const QColor &AColor) {
            if (AAccepted)
                RuxGuarded([&] { CtrlColorSelected(AColor.rgba()); });
        });
}

// Only the user's pick comes through here. The server's colours go straight to SetSelectedColor
// and so never reach onChange.
void TRuxColorPicker::CtrlColorSelected(TAlphaColor AColor)
{
    View().SetSelectedColor(AColor);
    onChange(AlphaColorToString(AColor));
}

// Date picker.

void TRuxDatePicker::CreateInstance(QWidget *AParent)
{
    TGraphicsTextyTMSControl::CreateInstance(AParent);
    QDateEdit &edit = View();
    Font().SetColor(0xFF000000);
    edit.setCalendarPopup(true);
    edit.setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit.setReadOnly(false);
    // Set before the signal is connected, so the starting date does not reach CtrlDateSelected.
    edit.setDate(QDate::currentDate());
    Connect(&edit, &QDateEdit::dateChanged, [this] { CtrlDateSelected(); });
}

void TRuxDatePicker::ReadState(TQorControlReader &AReader)
{
    TGraphicsTextyTMSControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    QDateEdit &edit = View();
    if (properties.Get("min"))
        edit.setMinimumDate(ToQDate(properties.AsDate()));
    if (properties.Get("max"))
        edit.setMaximumDate(ToQDate(properties.AsDate()));
    // The text once more, now inside the bounds of the same message.
    QString text;
    if (properties.Read("text", text))
        set_text(text);
    // Comes last, after the bounds and the text, so "value" decides when a message has both.
    if (properties.Get("value"))
        set_value(properties.AsDate());
    BindEvent(AReader, "onSelect");
}

QString TRuxDatePicker::get_text()
{
    return DateToStr(get_value());
}

void TRuxDatePicker::set_text(const QString &AValue)
{
    // The lenient reading would make a date of any text ("soon" gives 2000-01-01).
    const bool isDate = QDate::fromString(AValue.left(10), QStringLiteral("yyyy-MM-dd")).isValid()
        && (AValue.size() == 10 || AValue[10] == QLatin1Char(' '));
    const TDateTime date = isDate ? StrToDate(AValue) : 0;
    // Zero marks a refused text, so a text that StrToDate itself turns into 0 keeps the current
    // date too.
    if (date == 0) {
        __warn("Invalid date \"%s\" for control %s: the date is kept", AValue, Name());
        return;
    }
    set_value(date);
}

TDateTime TRuxDatePicker::get_value()
{
    return FromQDate(View().date());
}

void TRuxDatePicker::set_value(TDateTime AValue)
{
    View().setDate(ToQDate(AValue));
}

void TRuxDatePicker::CtrlDateSelected()
{
    SendAutoEvent("onSelect", {{"text", get_text()}});
}

// Time picker.

void TRuxTimePicker::CreateInstance(QWidget *AParent)
{
    TTextyFMXControl::CreateInstance(AParent);
    QTimeEdit &edit = View();
    edit.setDisplayFormat(QStringLiteral("hh:mm"));
    // The current time to the minute: seconds the edit does not show are not reported.
    const QTime now = QTime::currentTime();
    edit.setTime(QTime(now.hour(), now.minute()));
    Connect(&edit, &QTimeEdit::timeChanged, [this] { CtrlChange(); });
}

void TRuxTimePicker::ReadState(TQorControlReader &AReader)
{
    TTextyFMXControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    if (properties.Get("value"))
        set_value(properties.AsTime());
    BindEvent(AReader, "onSelect");
}

QString TRuxTimePicker::get_text()
{
    return TimeToStr(get_value());
}

void TRuxTimePicker::set_text(const QString &AValue)
{
    set_value(StrToTime(AValue));
}

TDateTime TRuxTimePicker::get_value()
{
    return FromQTime(View().time());
}

void TRuxTimePicker::set_value(TDateTime AValue)
{
    // setTime emits timeChanged before it returns, so CtrlChange runs while this state is held and
    // stays silent. The guard releases the state on every way out, an exception included; a state
    // left behind would silence the user's later changes.
    BeginUpdate(tcsUpdating);
    const auto done = qScopeGuard([this] { EndUpdate(tcsUpdating); });
    View().setTime(ToQTime(AValue));
}

void TRuxTimePicker::CtrlChange()
{
    // Changes made while any update state is held are the server's or the control's own.
    if (!ControlState().IsEmpty())
        return;
    SendAutoEvent("onSelect", {{"text", get_text()}});
}

// Directory picker.

void TRuxDirectoryPicker::CreateInstance(QWidget *AParent)
{
    TButtonTMSControl::CreateInstance(AParent);
    // Both sides take the height, which makes the button a square just wide enough for the dots.
    View().resize(View().height(), View().height());
    View().setText(QStringLiteral("..."));
}

void TRuxDirectoryPicker::ButtonClick()
{
    // The folder goes out as a list of one, in the same form as the file picker's: /data/in
    // becomes ['/data/in'].
    PickerDialogs().SelectDirectory(&View(), Context(), QStringLiteral("Select directory"),
        [this](bool AAccepted, const QString &AFolder) {
            if (AAccepted)
                RuxGuarded([&] {
                    SendAutoEvent("onSelect",
                        {{"items", QLatin1Char('[') + EncodeItem(AFolder) + QLatin1Char(']')}});
                });
        });
}

// File picker.

void TRuxFilePicker::CreateInstance(QWidget *AParent)
{
    TButtonTMSControl::CreateInstance(AParent);
    View().resize(View().height(), View().height());
    View().setText(QStringLiteral("..."));
}

void TRuxFilePicker::ReadState(TQorControlReader &AReader)
{
    TButtonTMSControl::ReadState(AReader);
    TQorValueReader &properties = AReader.Properties();
    // These values wait in fields until files are chosen; FilesChosen takes the upload target and
    // the folder level from them at that moment, so a later message affects later picks only.
    properties.Read("fileName", f_fileName);
    properties.Read("multiSelect", f_multiSelect);
    properties.Read("uploadTo", f_uploadTo);
    properties.Read("folderLevel", f_folderLevel);
    properties.Read("_cmd", f_cmd);
    BindEvent(AReader, "onStatus");
    BindEvent(AReader, "onUpload");
}

void TRuxFilePicker::ButtonClick()
{
    PickerDialogs().OpenFiles(
        &View(), Context(), f_multiSelect, [this](bool AAccepted, const QStringList &AFiles) {
            // An accepted dialog without files counts as no pick: neither an event nor an upload
            // follows.
            if (AAccepted && !AFiles.isEmpty())
                RuxGuarded([&] { FilesChosen(AFiles); });
        });
}

// One "onSelect" names all the files and goes out before the first task is queued. Then each file
// gets a task of its own, whose callbacks lead to UploadBegin, UploadProgressed and UploadEnd.
void TRuxFilePicker::FilesChosen(const QStringList &AFiles)
{
    FireUserEvent("onSelect", {{"items", EncodeList(AFiles)}});
    for (const QString &file : AFiles) {
        AddUploadTask(
            f_uploadTo, file, f_folderLevel,
            [this](const TDataTransferTask &ATask) { UploadBegin(ATask); },
            [this](const TDataTransferTask &, int64_t ATotal, int64_t ADone, bool &) {
                UploadProgressed(ATotal, ADone);
            },
            [this](const TDataTransferTask &ATask, bool ASuccess) { UploadEnd(ATask, ASuccess); },
            {{QStringLiteral("fileName"), file}});
    }
}

int32_t TRuxFilePicker::UploadPercentage(int64_t ATotal, int64_t ADone)
{
    // A total of 0 or less would make the division meaningless.
    if (ATotal <= 0)
        return 0;
    // The division is done in double, since whole numbers would give 0 until the very end. 1 of 8
    // bytes is 12.5 and gives 12; 3 of 8 is 37.5 and gives 38.
    return int32_t(std::nearbyint(double(ADone) / double(ATotal) * 100));
}

void TRuxFilePicker::UploadBegin(const TDataTransferTask &ATask)
{
    const TQorPairs params = PairsOf(ATask.Params);
    PostStatusEx(STATUS_UPLOAD, STATUS_TEXT_UPLOAD, 0, params);
    // Reset before the timed status starts, so its first report cannot show the percentage the
    // previous file ended with.
    FUploadProgress = 0;
    FUploading = true;
    StartTimedStatus(STATUS_UPLOADING, params);
}

void TRuxFilePicker::UploadProgressed(int64_t ATotal, int64_t ADone)
{
    // Only stores the number. The timed status fetches it through GetStatus, so the count of
    // progress calls does not set the count of messages.
    FUploadProgress = UploadPercentage(ATotal, ADone);
}

void TRuxFilePicker::UploadEnd(const TDataTransferTask &ATask, bool ASuccess)
{
    const TQorPairs params = PairsOf(ATask.Params);
    // The flag falls and the timed status stops before the outcome is posted, on success and
    // failure alike.
    FUploading = false;
    StopTimedStatus(STATUS_UPLOADING);
    // A failed upload ends with its error status; "onUpload" is for files that arrived.
    if (!ASuccess) {
        PostStatusEx(ERROR_UPLOAD_FAILED, STATUS_TEXT_UPLOAD_FAILED, 0, params);
        return;
    }
    FireUserEvent("onUpload", {{"uploadTo", f_uploadTo}, {"fileName", ATask.LocalPath}});
    PostStatusEx(STATUS_UPLOADED, STATUS_TEXT_UPLOADED, 100, params);
}

bool TRuxFilePicker::GetStatus(
    int32_t AStatusID, int32_t &AStatusCode, QString &AStatusText, int32_t &AStatusProgress)
{
    // Only the running upload is answered here; other statuses belong to the base.
    if (AStatusID != STATUS_UPLOADING)
        return TButtonTMSControl::GetStatus(AStatusID, AStatusCode, AStatusText, AStatusProgress);
    AStatusCode = STATUS_UPLOADING;
    // The atomic is read once and the text is built from that copy, so number and text agree even
    // if the uploader thread stores a new percentage in between.
    AStatusProgress = FUploadProgress;
    AStatusText = UploadingStatusText(AStatusProgress);
    return true;
}
