/*
 * Drives the real widget dialogs without a user. Message dialogs block their caller, so the click
 * is queued before the call and carried out by the dialog's own event loop. The input dialog
 * returns at once instead, so the test finds it among the open windows, edits it and closes it
 * itself.
 */
#include "dialogs/WidgetDialogService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Clicks the button with AText in the message box once it is shown.
void ClickWhenShown(const QString &AText, QString *AShownText)
{
    // A timer of zero fires when events are next processed, which is inside the open dialog. This
    // must therefore be called before the dialog, and AShownText has to stay valid until then.
    QTimer::singleShot(0, [AText, AShownText] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *AShownText = box->text();
        // Button texts may hold an ampersand that marks the shortcut key; it is removed before
        // comparing.
        for (QAbstractButton *button : box->buttons())
            if (button->text().remove('&') == AText)
                button->click();
    });
}

TEST(WidgetDialogs, MessageDialogPassesTheChosenButton)
{
    TWidgetDialogService service;
    QString shown;
    ClickWhenShown("No", &shown);
    // The start value differs from the expected answer, so a callback that was not run is noticed.
    TModalResult result = -1;
    service.MessageDialog("Quit <b>now</b>?", mtConfirmation, {mbYes, mbNo}, mbYes,
        [&result](TModalResult AResult) { result = AResult; });
    // Can be checked right away because the callback has run by the time MessageDialog returns.
    // The answer is mrNo although mbYes was the default.
    EXPECT_EQ(result, mrNo);
    EXPECT_EQ(shown, "Quit <b>now</b>?");
}

TEST(WidgetDialogs, ShowMessageReturnsWhenClosed)
{
    TWidgetDialogService service;
    QString shown;
    ClickWhenShown("OK", &shown);
    service.ShowMessage("Saved");
    EXPECT_EQ(shown, "Saved");
}

TEST(WidgetDialogs, InputQueryReturnsAtOnceAndReportsHowItWasClosed)
{
    TWidgetDialogService service;
    struct Case
    {
        const char *Name;
        bool Accept;
        TModalResult Result;
    };
    const Case cases[] = {{"ok", true, mrOk}, {"cancel", false, mrCancel}};
    for (const Case &c : cases) {
        TModalResult result = -1;
        QString text;
        service.InputQuery(
            "Set fields", "Values = ", "a; b", [&](TModalResult AResult, const QString &AValue) {
                result = AResult;
                text = AValue;
            });
        EXPECT_EQ(result, -1) << c.Name << ": nothing before it is closed";
        QInputDialog *dialog = nullptr;
        // Only a visible input dialog counts, so one closed in an earlier round is not picked up.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *input = qobject_cast<QInputDialog *>(widget); input && input->isVisible())
                dialog = input;
        ASSERT_NE(dialog, nullptr) << c.Name;
        EXPECT_EQ(dialog->windowTitle(), "Set fields");
        EXPECT_EQ(dialog->labelText(), "Values = ");
        EXPECT_EQ(dialog->textValue(), "a; b");
        // The edited text reaches the callback on cancel as well as on accept, so callers must
        // look at the result before they use the value.
        dialog->setTextValue("c; d");
        if (c.Accept)
            dialog->accept();
        else
            dialog->reject();
        EXPECT_EQ(result, c.Result) << c.Name;
        EXPECT_EQ(text, "c; d") << c.Name;
        // No event loop is running here, so pending deletions are carried out by hand before the
        // next round opens its dialog.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(WidgetDialogs, ButtonsGiveTheirModalResults)
{
    EXPECT_EQ(ModalResultOf(mbOK), mrOk);
    EXPECT_EQ(ModalResultOf(mbYes), mrYes);
    EXPECT_EQ(ModalResultOf(mbCancel), mrCancel);
    EXPECT_EQ(ModalResultOf(mbYesToAll), mrYesToAll);
}

} // namespace
