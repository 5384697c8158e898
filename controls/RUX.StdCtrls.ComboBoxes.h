// The combo box: free, with the server's items, value, text and editability, or bound to a
// column of a dataset whose rows become its items. A pick from the list and every change of the
// typed text (automatic completion included) go to the server as the auto event "onChange";
// nothing the server or a dataset changes comes back. UI thread only.
#pragma once

#include "RUX.Classes.h"
#include "_RIDU.DAL.h"

#include <QComboBox>

class TRuxComboBox : public TGraphicsTextyTMSControl
{
    RUX_CONTROL(TRuxComboBox, "comboBox", QComboBox)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;

    QString get_text() override;
    void set_text(const QString &AValue) override;
    TRuxTextAlign get_textAlign() override { return Align_Left; }
    void set_textAlign(TRuxTextAlign) override { }
    bool get_editable();
    void set_editable(bool AValue);
    QString get_items();
    void set_items(const QString &AValue);
    int32_t get_value();
    // An index outside the items keeps the selection.
    void set_value(int32_t AValue);
    void set_fontName(const QString &AValue) override;
    // Also the height of the drop-down rows, in pixels.
    void set_fontSize(float AValue) override;
    void set_fontStyle(TFontStyles AValue) override;

    // The drop-down is laid out again for ADropDownCount rows.
    void AdjustComboSize(int32_t ADropDownCount);
    // The fixed height of the drop-down rows; 0 while they take their natural height.
    int32_t DropDownRowHeight() const;

protected:
    bool FCoreMode = false;
    // Runs AChange as a change of the server's (or a dataset's): the view's signals report
    // nothing meanwhile.
    void ServerChange(const std::function<void()> &AChange);

private:
    class TPickWatcher;
    class TRowDelegate;

    bool FSelectingItem = false;
    int FServerChanges = 0;
    TRowDelegate *FRowDelegate = nullptr;

    void HookEdit();
    void ApplyDropDownFont();
    void CtrlSelectingItem();
    void CtrlTextEditing(const QString &AText);
    void CtrlItemSelected(int AItemIndex);
};

class TRuxDataComboBox : public TRuxComboBox, public IDataAwareControl
{
    RUX_CONTROL(TRuxDataComboBox, "comboBox", QComboBox)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    bool GetDataAware() const { return !FDataset.isEmpty(); }

    QString GetDataset() const override { return FDataset; }
    void DataUpdating() override { }
    void DataUpdated() override { }
    // EQorError when an item already shows ARowID.
    void DoAddRow(int32_t ARowID, const TDataset &ADataset) override;
    void DoDeleteRow(int32_t ARowID) override;
    void DoSetFields(const TDataset &ADataset) override;
    void DoUpdateRow(int32_t ARowID, const TDataset &ADataset, const QStringList &AFields) override;
    void UpdateView() override { }

    // The index of the item that shows ARowID; -1 when none does.
    int32_t GetRowIndex(int32_t ARowID);
    int32_t DataColumnIndex() const { return FDataColumnIndex; }

private:
    QString FDatasource;
    QString FDataset;
    QString FDataColumn;
    int32_t FDataColumnIndex = 0;

    void SetRow(int32_t ARow, int32_t ARowID, const TDataset &ADataset);
};
