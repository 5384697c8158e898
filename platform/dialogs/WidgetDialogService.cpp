/*
 * Builds Qt boxes for the dialog interface and translates between its button and type values and
 * Qt's. MessageDialog walks the BUTTONS table to create the requested buttons, remembers which
 * object stands for which value, and looks up the clicked one after the box closes. It calls back
 * before it returns, whereas InputQuery calls back from a signal later.
 */
#include "WidgetDialogService.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <array>

namespace {

struct TButtonInfo
{
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Standard;
};

// The table's order is the order in which buttons are added. The Standard value of the mbAll row
// is not used: MessageDialog makes a button of its own for it, since mbYesToAll already takes
// QMessageBox::YesToAll.
const std::array<TButtonInfo, 12> BUTTONS = {{
    {mbYes, QMessageBox::Yes},
    {mbNo, QMessageBox::No},
    {mbOK, QMessageBox::Ok},
    {mbCancel, QMessageBox::Cancel},
    {mbAbort, QMessageBox::Abort},
    {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},
    {mbAll, QMessageBox::YesToAll},
    {mbNoToAll, QMessageBox::NoToAll},
    {mbYesToAll, QMessageBox::YesToAll},
    {mbHelp, QMessageBox::Help},
    {mbClose, QMessageBox::Close},
}};

QMessageBox::Icon IconOf(TMsgDlgType AType)
{
    switch (AType) {
    case mtWarning:
        return QMessageBox::Warning;
    case mtError:
        return QMessageBox::Critical;
    case mtInformation:
        return QMessageBox::Information;
    case mtConfirmation:
        return QMessageBox::Question;
    case mtCustom:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void TWidgetDialogService::ShowMessage(const QString &AMessage)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), AMessage,
        QMessageBox::Ok, QApplication::activeWindow());
    // Without this Qt guesses the format, and a message containing markup would be rendered
    // instead of shown as written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void TWidgetDialogService::MessageDialog(const QString &AMessage, TMsgDlgType ADialogType,
    TMsgDlgButtons AButtons, TMsgDlgBtn ADefaultButton, const TCloseDialogProc &ACloseDialogProc)
{
    QMessageBox box(IconOf(ADialogType), QApplication::applicationDisplayName(), AMessage,
        QMessageBox::NoButton, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    QList<std::pair<QAbstractButton *, TMsgDlgBtn>> added;
    for (const TButtonInfo &info : BUTTONS) {
        if (!AButtons.Contains(info.Button))
            continue;
        QAbstractButton *button = info.Button == mbAll
            ? box.addButton(QObject::tr("All"), QMessageBox::AcceptRole)
            : box.addButton(info.Standard);
        added.append({button, info.Button});
        if (info.Button == ADefaultButton)
            if (auto *push = qobject_cast<QPushButton *>(button))
                box.setDefaultButton(push);
    }
    // An empty set still yields a button that is known to the lookup below, so pressing it gives
    // mrOk.
    if (added.isEmpty())
        added.append({box.addButton(QMessageBox::Ok), mbOK});
    box.exec();
    TModalResult result = mrNone;
    // Compares button objects because the mbAll button has no standard value. Escape counts as the
    // escape button Qt finds: with mbYes and mbCancel that is Cancel, giving 2. Without a match
    // the result stays mrNone.
    for (const auto &[button, which] : added)
        if (box.clickedButton() == button)
            result = ModalResultOf(which);
    if (ACloseDialogProc)
        ACloseDialogProc(result);
}

void TWidgetDialogService::InputQuery(const QString &ACaption, const QString &APrompt,
    const QString &AValue, const TInputCloseProc &ACloseProc)
{
    // Window-modal and opened without a nested event loop, so server messages keep arriving.
    auto *dialog = new QInputDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(ACaption);
    dialog->setLabelText(APrompt);
    dialog->setTextValue(AValue);
    // One signal covers both ways of closing. The text is passed on cancel too, and is read while
    // the dialog still exists.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, ACloseProc](int AResult) {
        if (ACloseProc)
            ACloseProc(AResult == QDialog::Accepted ? mrOk : mrCancel, dialog->textValue());
    });
    dialog->open();
}
