#include "ControlsFixture.h"
#include "RUX.Controls.h"

namespace {

// The server's type names in the registry's order: the basic unit's 28 types, then the media,
// grid, advanced, kanban, image, calendar and device units.
const QStringList RegistryTable = {
    "form",
    "button",
    "label",
    "textEdit",
    "memo",
    "checkBox",
    "comboBox",
    "radioButton",
    "menu",
    "switch",
    "colorPicker",
    "directoryPicker",
    "filePicker",
    "datePicker",
    "timePicker",
    "numberEdit",
    "radioGroup",
    "moneyEdit",
    "pageSet",
    "tabSet",
    "progressBar",
    "trackBar",
    "rangeBar",
    "checkListBox",
    "checkGroup",
    "listBox",
    "listTree",
    "qrLabel",
    "image",
    "imageControl",
    "video",
    "mediaPlayer",
    "grid",
    "signature",
    "richTextEditor",
    "pdfViewer",
    "kanban",
    "imageButton",
    "buttonImage",
    "calendar",
    "camera",
    "phoneCall",
};

} // namespace

class RegistryOrderTest : public ControlsTest
{ };

TEST_F(RegistryOrderTest, EveryUnitRegistersItsTypesAtTheirPlaceInTheTable)
{
    ASSERT_EQ(RegistryTable.size(), 42);
    RegisterAllControls();
    const QStringList registered = RegisteredControlTypes();
    // The table's rows whose types are built, in the table's order: unbuilt ones are absent.
    QStringList expected;
    for (const QString &type : RegistryTable) {
        if (registered.contains(type))
            expected.append(type);
    }
    for (const QString &type : registered)
        EXPECT_TRUE(RegistryTable.contains(type)) << type.toStdString() << " is not in the table";
    EXPECT_EQ(registered, expected);
}
