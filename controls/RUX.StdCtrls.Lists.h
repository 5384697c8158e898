// The group, list and tree controls: radio group, check group, list box, checked list box and
// tree list. Items arrive as list texts, selections as lists of "0"/"1" flags; the user's
// choices go to the server as "onChange" (auto, the tree list's custom). The views hold all
// state. UI thread only.
#pragma once

#include "RUX.Classes.h"
#include "widgets/NYV.Groups.h"

#include <QListWidget>
#include <QTreeWidget>

// Flag lists of selections: 1 for a checked item, 0 for an unchecked one.
QString EncodeFlags(const QList<bool> &AFlags);
// Entry i of the list text AValue checks item i when it is exactly "1" and unchecks it
// otherwise; entries beyond ACount are ignored, items beyond the entries keep their state.
void ApplyFlags(const QString &AValue, int ACount, const std::function<void(int, bool)> &ASet);

// The base of both groups: "items", "colCount" and "readOnly".
class TGroupTMSControl : public TGraphicsTextyTMSControl
{
    RUX_VIEW(TNyvGroup)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;

protected:
    virtual void CtrlClick(int AIndex) = 0;
};

class TRuxRadioGroup : public TGroupTMSControl
{
    RUX_CONTROL(TRuxRadioGroup, "radioGroup", TNyvRadioGroup)

public:
    void ReadState(TQorControlReader &AReader) override;
    // The selected item's text; empty when none is selected.
    QString get_text() override;
    // Selects the first item of that text, without regard to case; no match changes nothing.
    void set_text(const QString &AValue) override;
    int32_t get_value();
    // An index outside the items keeps the selection.
    void set_value(int32_t AValue);

protected:
    void CtrlClick(int AIndex) override;
};

class TRuxCheckGroup : public TGroupTMSControl
{
    RUX_CONTROL(TRuxCheckGroup, "checkGroup", TNyvCheckGroup)

public:
    void ReadState(TQorControlReader &AReader) override;
    QString get_selection();
    void set_selection(const QString &AValue);

protected:
    void CtrlClick(int AIndex) override;
};

class TRuxListBox : public TGlobalTextyTMSControl
{
    RUX_CONTROL(TRuxListBox, "listBox", QListWidget)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    QString get_text() override;
    void set_text(const QString &AValue) override;
    // "-" before an item's text disables it, "+" enables it; either prefix is dropped.
    void set_items(const QString &AValue);
    int32_t get_value();
    void set_value(int32_t AValue);

private:
    void CtrlItemSelected(QListWidgetItem *AItem);
};

class TRuxCheckListBox : public TGlobalTextyTMSControl
{
    RUX_CONTROL(TRuxCheckListBox, "checkListBox", QListWidget)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    void set_items(const QString &AValue);
    QString get_selection();
    void set_selection(const QString &AValue);

private:
    void CtrlItemCheckChanged();
};

class TRuxListTree : public TGlobalTextyTMSControl
{
    RUX_CONTROL(TRuxListTree, "listTree", QTreeWidget)

public:
    void CreateInstance(QWidget *AParent) override;
    void ReadState(TQorControlReader &AReader) override;
    // One titled column per entry with the header shown; none gives one untitled column and
    // no header.
    void SetColumns(const QStringList &AColumns);
    // Rows "A;1|-A1;2|B": a "-" makes a child of the last top-level row; cells split at ";".
    void SetNodes(const QStringList &ARows);

private:
    bool FChangeHooked = false;
    void CtrlFocusedNodeChanged(QTreeWidgetItem *AItem);
};
