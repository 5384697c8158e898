// The pickers: colour, date, time, directory and file. A pick of the user goes to the server as
// "onSelect": colours as AlphaColorToString writes them, dates "yyyy-mm-dd", times "hh:nn:ss",
// folders and files as list texts of quoted paths. The file picker uploads each chosen file on
// the shared uploader thread and reports each upload with the statuses 6, 7 (timed, with the
// percentage), 8 or 105 and the event "onUpload". Dialogs go through PickerDialogs(). UI thread
// only, but for the upload callbacks, which run on the uploader thread.
#pragma once

#include "RUX.StdCtrls.h"
#include "widgets/NYV.Pickers.h"

#include <QDateEdit>
#include <QTimeEdit>

#include <atomic>

// The base of the colour picker: position, visibility and "text".
class TPickerRuxControl : public TPositionedRuxControl
{
public:
    void ReadState(TQorControlReader &AReader) override;
    virtual QString get_text() = 0;
    virtual void set_text(const QString &AValue) = 0;

protected:
    // The auto event "onSelect" with "text".
    void onChange(const QString &AText);
};

class TRuxColorPicker : public TPickerRuxControl
{
    RUX_CONTROL(TRuxColorPicker, "colorPicker", TNyvColorPicker)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    QString get_text() override;
    // EConvertError for a text that is neither a colour nor "default".
    void set_text(const QString &AValue) override;

private:
    void CtrlClick();
    void CtrlColorSelected(TAlphaColor AColor);
};

class TRuxDatePicker : public TGraphicsTextyTMSControl
{
    RUX_CONTROL(TRuxDatePicker, "datePicker", QDateEdit)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    TRuxViewFont Font() override { return TRuxViewFont(&View()); }
    QString get_text() override;
    // A text that is no date keeps the current date and logs a warning.
    void set_text(const QString &AValue) override;
    TDateTime get_value();
    void set_value(TDateTime AValue);

private:
    void CtrlDateSelected();
};

class TRuxTimePicker : public TTextyFMXControl
{
    RUX_CONTROL(TRuxTimePicker, "timePicker", QTimeEdit)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    // "hh:nn:ss".
    QString get_text() override;
    void set_text(const QString &AValue) override;
    TDateTime get_value();
    // Changes the time as the control's own update: it is not reported.
    void set_value(TDateTime AValue);

private:
    void CtrlChange();
};

class TRuxDirectoryPicker : public TButtonTMSControl
{
    RUX_CONTROL(TRuxDirectoryPicker, "directoryPicker", QPushButton)

public:
    void CreateInstance(QWidget *AParent) override;

protected:
    void ButtonClick() override;
};

class TRuxFilePicker : public TButtonTMSControl
{
    RUX_CONTROL(TRuxFilePicker, "filePicker", QPushButton)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    bool GetStatus(int32_t AStatusID, int32_t &AStatusCode, QString &AStatusText,
        int32_t &AStatusProgress) override;

    // ADone of ATotal bytes in percent, rounded half to even; 0 for a total of 0.
    static int32_t UploadPercentage(int64_t ATotal, int64_t ADone);
    int32_t UploadProgress() const { return FUploadProgress; }
    bool Uploading() const { return FUploading; }

protected:
    void ButtonClick() override;

private:
    std::atomic<bool> FUploading {false};
    std::atomic<int32_t> FUploadProgress {0};
    QString f_fileName;
    QString f_cmd;
    bool f_multiSelect = false;
    QString f_uploadTo;
    int32_t f_folderLevel = 0;

    void FilesChosen(const QStringList &AFiles);
    void UploadBegin(const TDataTransferTask &ATask);
    void UploadProgressed(int64_t ATotal, int64_t ADone);
    void UploadEnd(const TDataTransferTask &ATask, bool ASuccess);
};
