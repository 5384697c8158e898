// Test main for every test program: starts a QApplication on the offscreen platform (unless a
// real display is asked for) so that widgets, timers and queued calls work in every layer.
#include "media/MediaBackendChoice.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ChooseMediaBackend();
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
