// The task editor: a dialog for one task's title, text, start, end, category and extra data
// with "Delete", "OK" and "Cancel". It is opened without blocking (server messages keep
// arriving) and reports its outcome only through the handler, while it is still open; closed
// any other way (Close, its owner gone) it reports nothing. Tests install an editor factory
// of their own. UI thread only.
#pragma once

#include "widgets/NYV.Calendar.Shared.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QTimeEdit;

// One open editor as its opener holds it; destroying it closes the editor with no outcome.
class INyvTaskEditor
{
public:
    virtual ~INyvTaskEditor() = default;
    virtual void Close() = 0;
};

using TNyvTaskEditorFactory = std::function<std::unique_ptr<INyvTaskEditor>(
    QWidget *AOwner, const TNyvCalendarItemData &AData, TNyvCalendarItemEditHandler AHandler)>;
// Installs the factory of EditTask (an empty one restores the dialog) and returns the old one.
TNyvTaskEditorFactory SetTaskEditorFactory(TNyvTaskEditorFactory AFactory);

// Opens the editor for a copy of AData.
std::unique_ptr<INyvTaskEditor> EditTask(
    QWidget *AOwner, const TNyvCalendarItemData &AData, TNyvCalendarItemEditHandler AEditHandler);

class TCalendarTaskEditor : public QDialog
{
    Q_OBJECT

public:
    TCalendarTaskEditor(QWidget *AOwner, const TNyvCalendarItemData &AData,
        TNyvCalendarItemEditHandler AEditHandler);

    // The editor's fields, for the user and for tests.
    QLineEdit *TitleEdit() const { return FTitle; }
    QPlainTextEdit *TextEdit() const { return FText; }
    QDateEdit *StartDate() const { return FStartDate; }
    QTimeEdit *StartTime() const { return FStartTime; }
    QDateEdit *EndDate() const { return FEndDate; }
    QTimeEdit *EndTime() const { return FEndTime; }
    QLineEdit *CategoryEdit() const { return FCategory; }
    QPlainTextEdit *ExtraDataEdit() const { return FExtraData; }
    QPushButton *DeleteButton() const { return FDelete; }
    QPushButton *OkButton() const { return FOk; }
    QPushButton *CancelButton() const { return FCancel; }

    // Closes without calling the handler.
    void Abandon();

protected:
    void reject() override;

private:
    void LoadData(const TNyvCalendarItemData &AData);
    void SaveData();
    void Finish(TNyvCalendarItemEditAction AAction, int AResult);
    void StartChanged();
    void EndChanged();
    TDateTime StartValue() const;
    TDateTime EndValue() const;

    TNyvCalendarItemData FData;
    TNyvCalendarItemEditHandler FEditHandler;
    bool FUpdating = false;
    bool FFinished = false;
    QLineEdit *FTitle;
    QPlainTextEdit *FText;
    QDateEdit *FStartDate;
    QTimeEdit *FStartTime;
    QDateEdit *FEndDate;
    QTimeEdit *FEndTime;
    QLineEdit *FCategory;
    QPlainTextEdit *FExtraData;
    QPushButton *FDelete;
    QPushButton *FOk;
    QPushButton *FCancel;
};
