// The demo scenario shows the station's whole range: every control type the station registers
// appears in one of the demo's applications, so scripts/run and the end-to-end test meet them all.
#include "ControlsFixture.h"
#include "RUX.Controls.h"
#include "SampleServerProcess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

class DemoCoverageTest : public ControlsTest
{ };

TEST_F(DemoCoverageTest, EveryRegisteredControlTypeAppearsInTheDemo)
{
    QFile file(SampleServerProcess::demoScenario());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList used;
    for (const QJsonValue &app : QJsonDocument::fromJson(file.readAll())["apps"].toArray()) {
        if (!app["layout"]["forms"].toArray().isEmpty())
            used << "form";
        for (const QJsonValue &item : app["layout"]["objects"].toArray())
            used << item["type"].toString();
    }
    RegisterAllControls();
    QStringList missing;
    for (const QString &type : RegisteredControlTypes()) {
        if (!used.contains(type))
            missing << type;
    }
    EXPECT_TRUE(missing.isEmpty()) << missing.join(", ").toStdString();
    for (const QString &type : used) {
        CRuxControl found = nullptr;
        EXPECT_TRUE(FindRegisteredControl(type, found))
            << type.toStdString() << " is not registered";
    }
}

} // namespace
