/*
 * Runs station code inside a benchmark program and condenses the measurements. TStation brings up
 * the log, then the environment, then the controls; layout and dataset texts can then be parsed
 * and handed to an application, and a widget painted into an image. WithRange adds the extremes to
 * a benchmark's statistics, and TAggregateReporter collects the aggregates into its maps as the
 * runs are reported.
 */
#include "BenchSupport.h"

#include "ORV.Readers.JSON.h"
#include "Ostrel.Environment.h"
#include "Ostrel.IO.h"
#include "RUX.Controls.h"
#include "RUX.Core.h"
#include "RUX.IO.h"
#include "UI.Main.h"
#include "UI.Shared.h"
#include "Zel.Logging.h"
#include "device/ScreenService.h"

#include <QImage>
#include <QWidget>

#include <sys/resource.h>

#include <algorithm>

namespace bench {

TStat Stat(std::vector<double> AValues)
{
    // Without this return, front() and the index n / 2 - 1 would reach outside an empty vector.
    if (AValues.empty())
        return {};
    std::sort(AValues.begin(), AValues.end());
    const size_t n = AValues.size();
    // The sorted samples 1, 2, 4, 9 give the median (2 + 4) / 2 = 3; 1, 2, 9 give 2.
    return {n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2, AValues.front(),
        AValues.back()};
}

// Dereferences the iterator found, so it needs at least one value; MaxOf does too.
double MinOf(const std::vector<double> &AValues)
{
    return *std::min_element(AValues.begin(), AValues.end());
}

double MaxOf(const std::vector<double> &AValues)
{
    return *std::max_element(AValues.begin(), AValues.end());
}

benchmark::internal::Benchmark *WithRange(benchmark::internal::Benchmark *ABenchmark)
{
    return ABenchmark->ComputeStatistics("min", MinOf)->ComputeStatistics("max", MaxOf);
}

void TAggregateReporter::ReportRuns(const std::vector<Run> &ARuns)
{
    ConsoleReporter::ReportRuns(ARuns);
    for (const Run &run : ARuns) {
        // Single repetitions go to the console only.
        if (run.run_type != Run::RT_Aggregate)
            continue;
        // The key leaves out the benchmark's arguments: variants of one function share an entry,
        // and the last one reported stays.
        const std::string &name = run.run_name.function_name;
        Times[name][run.aggregate_name] = run.GetAdjustedRealTime();
        for (const auto &[counter, value] : run.counters)
            Counters[name][run.aggregate_name][counter] = value.value;
    }
}

void LoadItem(TQorDataAwareApplication &AApp, const QString &AItem, const QString &AType)
{
    TJSONObject item;
    item.Parse(AItem);
    QString name;
    item.ReadString("name", name);
    TJSONControlReader reader(&item);
    AApp.LoadState(name, AType, reader);
}

void LoadLayout(TQorDataAwareApplication &AApp, const QString &AText)
{
    TJSONObject message;
    message.Parse(AText);
    for (const bool forms : {true, false}) {
        // A missing list gives null, which ends the inner loop before its first step.
        TJSONObject *items = message.TryGetList(forms ? "forms" : "objects");
        for (int i = 0; items && i < items->ItemCount(); ++i) {
            TJSONObject &item = items->Items(i).ToObject();
            QString name;
            QString type = "form";
            item.ReadString("name", name);
            if (!forms)
                item.ReadString("type", type);
            TJSONControlReader reader(&item);
            AApp.LoadState(name, type, reader);
        }
    }
}

void DataInit(TQorDataAwareApplication &AApp, const QString &AText)
{
    TJSONObject message;
    message.Parse(AText);
    QString name;
    message.ReadString("datasource", name);
    // AddDataset appends without looking for the same name, and lookups return the first match, so
    // the old dataset has to go first.
    AApp.DeleteDataset(name);
    AApp.AddDataset(name, message.TryGetList("fields"), message.TryGetObject("data"));
}

void PaintOnce(QWidget &AWidget)
{
    QImage image(AWidget.size(), QImage::Format_ARGB32_Premultiplied);
    AWidget.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

double PeakMB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes: 204800 becomes 200.
    return double(usage.ru_maxrss) / 1024.0;
}

TStationEnvironment::TStationEnvironment(int AScreenWidth)
{
    qputenv("QOR_ROOT", FRoot.path().toUtf8());
    InitRuxIO();
    InitOstrelIO();
    InitOstrelEnvironment({},
        std::make_unique<TFixedScreenService>(
            QSizeF(AScreenWidth, 1080), 1.0f, TScreenOrientation::Landscape));
    InitRuxCore();
}

TStationEnvironment::~TStationEnvironment()
{
    // The body runs before FRoot is destroyed, so the temporary folder still exists while these
    // layers shut down.
    DoneRuxCore();
    DoneOstrelEnvironment();
    DoneOstrelIO();
    DoneRuxIO();
}

TStation::TLogging::TLogging()
{
    InitLogging();
}

TStation::TLogging::~TLogging()
{
    DoneLogging();
}

TStation::TStation(bool ADefaultLog)
{
    // The members are constructed by now, so the log and the environment are already up.
    RegisterAllControls();
    if (ADefaultLog)
        InitUIMain();
}

} // namespace bench
