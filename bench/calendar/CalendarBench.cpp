// The calendar's month view with 1000 tasks (about 32 a day over May 2024, one to three hours
// long at staggered times, so that many overlap): from a "data-init" message arriving as text
// to the month painted. Runs in repetitions; the median, minimum and maximum are reported.
#include "BenchSupport.h"
#include "ORV.Readers.JSON.h"
#include "Ostrel.h"
#include "RUX.Applications.h"
#include "RUX.Calendar.h"
#include "RUX.Controls.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Fills one month calendar over and over with the same generated tasks and times each pass from
// handing over the text to the finished paint. The text is made once; the benchmark function
// builds a form holding the calendar, then loops over load and paint, and with the clock stopped
// checks the task count and empties the dataset. main prepares the environment these steps need,
// runs the benchmark and prints the times stored under its name.
constexpr int TaskCount = 1000;
constexpr int Width = 1920;
constexpr int Height = 1000;

QString DataInitText()
{
    QStringList rows;
    for (int i = 0; i < TaskCount; ++i) {
        const int day = 1 + i % 31;
        // i * 7 % 14 is 0 or 7, so tasks start at 6 or 13 and end by 16, within the same day. For
        // i = 32 the day is 2, the start 06 and the length 3: 06:00 to 09:00.
        const int hour = 6 + (i * 7) % 14;
        const int length = 1 + i % 3;
        rows.append(QString(
            R"("%1": ["Task %1", "What task %1 is about", "2024-05-%2 %3:00:00", "2024-05-%2 %4:00:00", "work", ""])")
                        .arg(i + 1)
                        .arg(day, 2, 10, QLatin1Char('0'))
                        .arg(hour, 2, 10, QLatin1Char('0'))
                        .arg(hour + length, 2, 10, QLatin1Char('0')));
    }
    return QString(
        R"({"datasource": "tasks", "fields": [{"name": "itemTitle"}, {"name": "itemText"}, {"name": "itemStartTime"}, {"name": "itemEndTime"}, {"name": "itemCategory"}, {"name": "itemData"}], "data": {%1}})")
        .arg(rows.join(','));
}

void BM_MonthOf1000TasksDataInitToPainted(benchmark::State &AState)
{
    QWidget container;
    container.resize(Width, Height);
    container.show();
    bench::TBenchHost host;
    TQorDataAwareApplication app(&host, "bench", {Screen_Desktop}, &container);
    bench::LoadItem(app,
        QString(R"({"name": "main", "properties": {"w": %1, "h": %2}})").arg(Width).arg(Height),
        "form");
    bench::LoadItem(app,
        QString(
            R"({"name": "planner", "form": "main", "properties": {"w": %1, "h": %2, "dataSource": "tasks", "date": "2024-05-15", "viewMode": "month"}})")
            .arg(Width)
            .arg(Height),
        "calendar");
    app.Activate();
    QCoreApplication::processEvents();
    TRuxControl *control = nullptr;
    app.FindControl("planner", control);
    // The cast is unchecked and relies on "planner" having been loaded as a "calendar" above. The
    // reference serves all passes.
    TNyvCalendar &calendar = static_cast<TRuxCalendar *>(control)->View();
    const QString text = DataInitText();
    for (auto _ : AState) {
        bench::DataInit(app, text);
        QCoreApplication::processEvents();
        bench::PaintOnce(container);
        AState.PauseTiming();
        if (calendar.TaskCount() != TaskCount)
            AState.SkipWithError("the calendar is incomplete");
        // Emptied outside the timing, so that the next pass starts from a dataset without rows.
        TJSONObject empty;
        empty.Parse(R"({"fields": ["itemTitle"], "data": []})");
        app.data_SET("tasks", empty.TryGetList("fields"), empty.TryGetList("data"), 0);
        QCoreApplication::processEvents();
        AState.ResumeTiming();
    }
}

// Registered under the function's name, which main uses as the key to the times: rename both
// together.
BENCHMARK(BM_MonthOf1000TasksDataInitToPainted)->Apply(bench::Repeated<3, 7>);

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which chooses its platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    benchmark::Initialize(&argc, argv);

    {
        bench::TStationEnvironment station(Width);
        RegisterAllControls();
        bench::TSilentIO io;
        QOR_IO = &io;

        bench::TAggregateReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        auto &month = reporter.Times["BM_MonthOf1000TasksDataInitToPainted"];
        std::printf(
            "\nmonth of 1000 tasks, data-init to painted: median %.2f ms (min %.2f, max %.2f)\n",
            month["median"], month["min"], month["max"]);
        // io ends with this block, so the global pointer is cleared first.
        QOR_IO = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
