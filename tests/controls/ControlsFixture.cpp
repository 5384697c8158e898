/*
 * Builds the surroundings of a control test and feeds JSON text to controls. SetUp goes from the
 * log and the core to the channel, the container and the form, and TearDown releases them in
 * exactly the reverse order.
 */
#include "ControlsFixture.h"

#include "RUX.StdCtrls.h"

QString PairsText(const TQorPairs &APairs)
{
    QStringList parts;
    for (const TQorPair &pair : APairs)
        parts.append(pair.Name + "=" + pair.Value.toString());
    return parts.join(",");
}

void ControlsTest::SetUp()
{
    // Captured first and released last, so lines written while the core starts or stops are caught
    // too.
    Log = std::make_unique<TLogCapture>();
    InitRuxCore();
    QOR_IO = &IO;
    Container = std::make_unique<QWidget>();
    Container->resize(800, 600);
    Host.Container = Container.get();
    Form = TRuxForm::CreateForm(&Host, "main", Container.get());
    Form->Instance()->resize(800, 600);
}

void ControlsTest::TearDown()
{
    Form.reset();
    Container.reset();
    QOR_IO = nullptr;
    DoneRuxCore();
    Log.reset();
}

namespace {
template<typename AReadFn>
void ReadItem(const QString &AItem, AReadFn ARead)
{
    TJSONObject item;
    item.Parse(AItem);
    // The reader works on item through a pointer, so item has to live until ARead returns.
    TJSONControlReader reader(&item);
    ARead(reader);
}
} // namespace

void ControlsTest::Apply(TRuxControl &AControl, const QString &AItem)
{
    ReadItem(AItem, [&](TJSONControlReader &AReader) { AControl.ApplyState(AReader); });
}

void ControlsTest::Load(TRuxControl &AControl, const QString &AItem)
{
    ReadItem(AItem, [&](TJSONControlReader &AReader) { AControl.LoadState(AReader); });
}

QStringList ControlsTest::Warnings() const
{
    QStringList result;
    for (const QString &line : Log->Lines()) {
        if (line.contains("WARNING:") || line.contains("ERROR:"))
            result.append(line);
    }
    return result;
}
