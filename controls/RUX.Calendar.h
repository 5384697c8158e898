// The server's "calendar" control: a calendar whose tasks are the rows of a named dataset (row
// id = task ID; columns "itemTitle", "itemText", "itemStartTime", "itemEndTime", "itemCategory",
// "itemData"). The server sets the shown date, view, orientation and simple commands; a click
// on a task goes back as "onClick", every outcome of the task editor as "onDataChange". Edits
// show only when the server answers with the dataset: a dataset message replaces the tasks.
// UI thread only.
#pragma once

#include "RUX.Classes.RowReplace.h"
#include "RUX.Classes.h"
#include "_RIDU.DAL.h"
#include "widgets/NYV.Calendar.Frame.h"

class TRuxCalendar : public TPositionedRuxControl, public IDataAwareControl
{
    RUX_CONTROL(TRuxCalendar, "calendar", TNyvCalendar)

public:
    void CreateInstance(QWidget *AParent) override;
    // "orientation" other than "vertical" or "horizontal" raises ECalendarError; "date" that is
    // no date-time raises the reader's error.
    void ReadState(TQorControlReader &AReader) override;

    // IDataAwareControl.
    QString GetDataset() const override { return f_dataset; }
    void DataUpdating() override { }
    void DataUpdated() override;
    // A missing column raises the table's error.
    void DoAddRow(int32_t ARowID, const TDataset &ADataset) override;
    void DoDeleteRow(int32_t ARowID) override;
    // A new dataset begins: the rows that follow replace the tasks.
    void DoSetFields(const TDataset &ADataset) override;
    void DoUpdateRow(int32_t ARowID, const TDataset &ADataset, const QStringList &AFields) override;
    void UpdateView() override;

    // The published readings.
    TDateTime get_date() const;
    QString get_viewMode() const;
    QString get_orientation() const;
    QString get_titleFormat() const;
    QString get_headerFormats() const { return QString(); }

    // The date-time of a task cell: "dd.MM.yyyy" with an optional "hh:mm:ss", or
    // "yyyy-mm-dd hh:nn:ss" (or its date alone); false for anything else.
    static bool ReadTaskTime(const QString &AText, TDateTime &AValue);

private:
    void FillTask(TNyvCalendarItem &ATask, int32_t ARowID, const TDataset &ADataset);
    TDateTime TimeCell(int32_t ARowID, const TDataset &ADataset, const QString &AColumn) const;
    void EndReplace();
    void OnItemClick(TNyvCalendarItem *AItem);
    void OnDataChange(const TNyvCalendarItemData &AData, TNyvCalendarDataAction AAction);

    QString f_dataset;
    QString f_cmd;
    TRowReplacement FReplacement;
};

// Registers the calendar control.
void RegisterCalendar();
