#include "dialogs/WidgetDialogService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Clicks the button with AText in the message box once it is shown.
void ClickWhenShown(const QString &AText, QString *AShownText)
{
    QTimer::singleShot(0, [AText, AShownText] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *AShownText = box->text();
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
    TModalResult result = -1;
    service.MessageDialog("Quit <b>now</b>?", mtConfirmation, {mbYes, mbNo}, mbYes,
        [&result](TModalResult AResult) { result = AResult; });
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

TEST(WidgetDialogs, ButtonsGiveTheirModalResults)
{
    EXPECT_EQ(ModalResultOf(mbOK), mrOk);
    EXPECT_EQ(ModalResultOf(mbYes), mrYes);
    EXPECT_EQ(ModalResultOf(mbCancel), mrCancel);
    EXPECT_EQ(ModalResultOf(mbYesToAll), mrYesToAll);
}

} // namespace
