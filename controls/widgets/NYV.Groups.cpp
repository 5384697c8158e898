/*
 * Builds a group box from a list of texts: SetItems makes the buttons through NewButton, which
 * each subclass supplies, wires their clicks and event filter, and leaves their placing to
 * Arrange. A button's position in FButtons is the item index used by the signal, the lookups and
 * the layout. The subclasses add reading and setting of the checked state.
 */
#include "NYV.Groups.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QRadioButton>

TNyvGroup::TNyvGroup(QWidget *AParent)
    : QGroupBox(AParent)
    , FLayout(new QGridLayout(this))
{ }

QStringList TNyvGroup::Items() const
{
    QStringList result;
    for (const QAbstractButton *button : FButtons)
        result.append(button->text());
    return result;
}

// The old buttons are deleted first, so pointers obtained from Button() before the call must not
// be used after it.
void TNyvGroup::SetItems(const QStringList &AItems)
{
    qDeleteAll(FButtons);
    FButtons.clear();
    for (const QString &text : AItems) {
        QAbstractButton *button = NewButton(text);
        button->setParent(this);
        const int index = int(FButtons.size());
        // The index can be captured by value because the list is only ever rebuilt as a whole.
        // setChecked does not emit clicked, which keeps changes made by code silent.
        connect(button, &QAbstractButton::clicked, this,
            [this, index] { Q_EMIT ButtonClicked(index); });
        button->installEventFilter(this);
        FButtons.append(button);
    }
    // The new buttons still have their default focus policy, so the current lock state is applied
    // again.
    SetLocked(FLocked);
    Arrange();
}

void TNyvGroup::SetColumns(int AValue)
{
    FColumns = std::clamp(AValue, 1, 16);
    Arrange();
}

void TNyvGroup::SetLocked(bool AValue)
{
    FLocked = AValue;
    for (QAbstractButton *button : FButtons) {
        button->setFocusPolicy(AValue ? Qt::NoFocus : Qt::StrongFocus);
    }
}

bool TNyvGroup::eventFilter(QObject *AWatched, QEvent *AEvent)
{
    // A locked group shows its state but its buttons take no input.
    if (FLocked) {
        switch (AEvent->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            break;
        }
    }
    return QGroupBox::eventFilter(AWatched, AEvent);
}

void TNyvGroup::Arrange()
{
    for (QAbstractButton *button : FButtons)
        FLayout->removeWidget(button);
    // Column by column: the first rows fill the first column.
    const int count = int(FButtons.size());
    // Rounds up: 5 items in 2 columns give (5 + 1) / 2 = 3 rows, so items 0 to 2 land in column 0
    // and items 3 and 4 in column 1.
    const int rows = std::max(1, (count + FColumns - 1) / FColumns);
    for (int i = 0; i < count; ++i) {
        FLayout->addWidget(FButtons[i], i % rows, i / rows);
        FButtons[i]->show();
    }
}

// Radio group.

QAbstractButton *TNyvRadioGroup::NewButton(const QString &AText)
{
    // Buttons of one parent exclude each other.
    return new QRadioButton(AText);
}

int TNyvRadioGroup::ItemIndex() const
{
    for (int i = 0; i < Count(); ++i) {
        if (Button(i)->isChecked())
            return i;
    }
    return -1;
}

void TNyvRadioGroup::SetItemIndex(int AValue)
{
    // Without items the range is -1 to -1, so any value ends up as a clear that finds nothing
    // checked.
    const int index = std::clamp(AValue, -1, Count() - 1);
    if (index >= 0) {
        Button(index)->setChecked(true);
        return;
    }
    const int current = ItemIndex();
    if (current < 0)
        return;
    // An exclusive button cannot be unchecked by itself.
    QAbstractButton *button = Button(current);
    button->setAutoExclusive(false);
    button->setChecked(false);
    button->setAutoExclusive(true);
}

// Check group.

QAbstractButton *TNyvCheckGroup::NewButton(const QString &AText)
{
    return new QCheckBox(AText);
}

bool TNyvCheckGroup::IsChecked(int AIndex) const
{
    // Button() gives null outside the list, so a bad index reads as unchecked.
    QAbstractButton *button = Button(AIndex);
    return button && button->isChecked();
}

void TNyvCheckGroup::SetChecked(int AIndex, bool AValue)
{
    if (QAbstractButton *button = Button(AIndex))
        button->setChecked(AValue);
}
