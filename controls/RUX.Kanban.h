// The server's "kanban" control: a board whose cards are the rows of a named dataset, each in
// the column its "itemCol" names (counted from 1) and ordered along the "itemNext" links; every
// card the user moves goes to the server as "onMove" with its links before and after. A dataset
// message replaces the cards: cards whose rows it lacks are removed. UI thread only.
#pragma once

#include "RUX.Classes.RowReplace.h"
#include "RUX.Classes.h"
#include "_RIDU.DAL.h"
#include "widgets/NYV.Kanban.h"

class TRuxKanban : public TPositionedRuxControl, public IDataAwareControl
{
    RUX_CONTROL(TRuxKanban, "kanban", TNyvKanbanBoard)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;

    // IDataAwareControl.
    QString GetDataset() const override { return f_dataset; }
    void DataUpdating() override { }
    void DataUpdated() override;
    // A row whose column is unusable (empty, no number, 0 or beyond the board's columns, or no
    // columns yet) or whose record number is 0 or below is logged as a warning and changes
    // nothing. A missing column or an "itemNext" that is no integer raises before anything
    // changes.
    void DoAddRow(int32_t ARowID, const TDataset &ADataset) override;
    void DoDeleteRow(int32_t ARowID) override;
    // A new dataset begins: the rows that follow replace the cards.
    void DoSetFields(const TDataset &ADataset) override;
    void DoUpdateRow(int32_t ARowID, const TDataset &ADataset, const QStringList &AFields) override;
    void UpdateView() override;

private:
    struct TRowCells
    {
        QString Title;
        QString Text;
        int32_t Next = 0;
        int32_t Col = -1;
    };

    // The row's cells, or false (with the warning) when the row cannot stand on the board.
    bool ReadRow(int32_t ARowID, const TDataset &ADataset, TRowCells &ACells) const;
    void SetItem(TNyvKanbanItem &AItem, int32_t ARowID, const TRowCells &ACells);
    void FillRow(int32_t ARowID, const TDataset &ADataset, bool AMayAdd);
    void EndReplace();
    void OnItemMove(TNyvKanbanItem *AItem, const TNyvKanbanItemData &AOldLinkedData,
        const TNyvKanbanItemData &ANewLinkedData);

    QString f_dataset;
    TRowReplacement FReplacement;
};

// Registers the kanban control.
void RegisterKanban();
