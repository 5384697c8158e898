// Every registered control type freed while its view is shown and a part of it holds the
// focus: nothing the control installed (event filters, connections, timers) may reach it while
// its destructor runs. A fault here shows as a crash or under the address sanitizer.
#include "ControlsFixture.h"
#include "RUX.Controls.h"

#include <QApplication>
#include <QTest>

class ControlTeardownTest : public ControlsTest
{
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        RegisterAllControls();
        Container->show();
        QApplication::setActiveWindow(Container.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Container.get()));
    }
};

TEST_F(ControlTeardownTest, EveryControlTypeCanBeFreedWhileShownAndFocused)
{
    for (const QString &type : RegisteredControlTypes()) {
        // A form has no parent control; the fixture's own form is freed at its end.
        if (type == "form")
            continue;
        SCOPED_TRACE(type.toStdString());
        CRuxControl controlClass = nullptr;
        ASSERT_TRUE(FindRegisteredControl(type, controlClass));
        std::unique_ptr<TRuxControl> control = controlClass->Create(&Host, "probe", Form.get());
        QWidget *view = control->Instance();
        ASSERT_NE(view, nullptr);
        view->resize(200, 120);
        view->show();
        // The focus on the view's last focusable part, so freeing the control moves it.
        QWidget *focused = view;
        for (QWidget *child : view->findChildren<QWidget *>()) {
            if (child->focusPolicy() != Qt::NoFocus && child->isVisibleTo(view))
                focused = child;
        }
        focused->setFocus();
        QCoreApplication::processEvents();
        control.reset();
        QCoreApplication::processEvents();
        EXPECT_EQ(
            Form->Instance()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).size(),
            0);
    }
}
