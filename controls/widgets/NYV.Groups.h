// The radio group and the check group: a group box with one radio button or check box per item,
// laid out column by column in 1 to 16 columns. Locked groups show their state but take no
// clicks. Clicks of the user are signalled; changes made by code are not. UI thread only.
#pragma once

#include <QAbstractButton>
#include <QGroupBox>
#include <QList>
#include <QStringList>

class QGridLayout;

class TNyvGroup : public QGroupBox
{
    Q_OBJECT

public:
    explicit TNyvGroup(QWidget *AParent = nullptr);

    QStringList Items() const;
    void SetItems(const QStringList &AItems);
    int Count() const { return int(FButtons.size()); }
    QAbstractButton *Button(int AIndex) const { return FButtons.value(AIndex); }
    int Columns() const { return FColumns; }
    // Kept within 1 to 16.
    void SetColumns(int AValue);
    bool Locked() const { return FLocked; }
    void SetLocked(bool AValue);

Q_SIGNALS:
    void ButtonClicked(int AIndex);

protected:
    virtual QAbstractButton *NewButton(const QString &AText) = 0;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    QGridLayout *FLayout;
    QList<QAbstractButton *> FButtons;
    int FColumns = 1;
    bool FLocked = false;

    void Arrange();
};

class TNyvRadioGroup : public TNyvGroup
{
    Q_OBJECT

public:
    using TNyvGroup::TNyvGroup;
    // -1 when no item is selected.
    int ItemIndex() const;
    // Clamped to -1 .. Count() - 1; -1 clears the selection.
    void SetItemIndex(int AValue);

protected:
    QAbstractButton *NewButton(const QString &AText) override;
};

class TNyvCheckGroup : public TNyvGroup
{
    Q_OBJECT

public:
    using TNyvGroup::TNyvGroup;
    bool IsChecked(int AIndex) const;
    void SetChecked(int AIndex, bool AValue);

protected:
    QAbstractButton *NewButton(const QString &AText) override;
};
