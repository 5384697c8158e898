// Time from a ui-layout of 1000 controls (10 forms, each with 33 labels, 33 text edits and 33
// buttons) arriving as text to the tree built, ordered, activated and painted once; against a
// plain Qt program that creates and paints the same 1000 widgets, in the same run, with the
// ratio of the medians at the end. The station's default log is installed as the station
// installs it (debug output and log file, both at debug): its debug output goes to stderr, so
// run with 2>/dev/null. Five repetitions of 20 layouts each; median, min and max.
#include "ORV.Readers.JSON.h"
#include "Ostrel.Environment.h"
#include "Ostrel.IO.h"
#include "Ostrel.h"
#include "RUX.Applications.h"
#include "RUX.IO.h"
#include "RUX.StdCtrls.h"
#include "UI.Main.h"
#include "UI.Shared.h"
#include "Zel.Logging.h"
#include "device/ScreenService.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr int FormCount = 10;
constexpr int EachKind = 33;
constexpr int Width = 1920;
constexpr int Height = 1000;

struct TItem
{
    QString Name;
    QString Type;
    QString Form;
    QRect Bounds;
    QString Text;
};

// The 1000 items: forms side by side, their children in a grid of three columns.
std::vector<TItem> Items()
{
    std::vector<TItem> items;
    const int formWidth = Width / FormCount;
    for (int f = 0; f < FormCount; ++f) {
        const QString form = QString("form%1").arg(f);
        items.push_back({form, "form", "", QRect(f * formWidth, 0, formWidth, Height), ""});
        const char *kinds[] = {"label", "textEdit", "button"};
        for (int i = 0; i < EachKind; ++i) {
            for (int k = 0; k < 3; ++k) {
                const QString name = QString("%1_%2_%3").arg(form).arg(kinds[k]).arg(i);
                items.push_back({name, kinds[k], form,
                    QRect(4 + k * (formWidth / 3), 4 + i * 29, formWidth / 3 - 8, 25),
                    QString("%1 %2").arg(kinds[k]).arg(i)});
            }
        }
    }
    return items;
}

QString LayoutMessage(const std::vector<TItem> &AItems)
{
    QStringList forms;
    QStringList objects;
    for (const TItem &item : AItems) {
        const QString properties
            = QString(R"("properties": {"x": %1, "y": %2, "w": %3, "h": %4%5})")
                  .arg(item.Bounds.x())
                  .arg(item.Bounds.y())
                  .arg(item.Bounds.width())
                  .arg(item.Bounds.height())
                  .arg(item.Text.isEmpty() ? "" : QString(R"(, "text": "%1")").arg(item.Text));
        if (item.Type == "form")
            forms.append(QString(R"({"name": "%1", %2})").arg(item.Name, properties));
        else
            objects.append(QString(R"({"name": "%1", "type": "%2", "form": "%3", %4})")
                               .arg(item.Name, item.Type, item.Form, properties));
    }
    return QString(R"({"message": "ui-layout", "forms": [%1], "objects": [%2]})")
        .arg(forms.join(','), objects.join(','));
}

void Paint(QWidget &AContainer)
{
    QImage image(AContainer.size(), QImage::Format_ARGB32_Premultiplied);
    AContainer.render(&image);
    benchmark::DoNotOptimize(image.constBits());
}

class TBenchHost : public IQorApplicationHost
{
public:
    TQorMessageVersion GetVersion() override { return TQorMessageVersion::QOR3; }
    bool IsOurCommContext() override { return false; }
    IRuxMessageContext *MessageContext() override { return nullptr; }
};

class TSilentIO : public IQorIO
{
public:
    void SendEvent(const QString &, const QString &, const TQorPairs &, const TQorPairs &,
        const TQorPairs &, const TQorPairs &) override
    { }
    void PostEvent(const QString &, const QString &, const TQorPairs &, const TQorPairs &,
        const TQorPairs &, const TQorPairs &) override
    { }
};

// The station client's part of a layout message: forms first, then objects, then the tab
// order, Activate and UpdateData.
void HandleLayout(TQorDataAwareApplication &AApp, const QString &AText)
{
    TJSONObject message;
    message.Parse(AText);
    for (const bool forms : {true, false}) {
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
    AApp.AdjustTabOrder();
    AApp.Activate();
    AApp.UpdateData();
}

void BM_ApplicationLayout(benchmark::State &AState)
{
    const QString text = LayoutMessage(Items());
    QWidget container;
    container.resize(Width, Height);
    container.show();
    TBenchHost host;
    TQorDataAwareApplication app(&host, "bench", {Screen_Desktop}, &container);
    for (auto _ : AState) {
        HandleLayout(app, text);
        Paint(container);
        AState.PauseTiming();
        if (app.GetControlCount() != FormCount * (1 + 3 * EachKind))
            AState.SkipWithError("the tree is incomplete");
        app.Clear();
        AState.ResumeTiming();
    }
}

void BM_PlainWidgets(benchmark::State &AState)
{
    const std::vector<TItem> items = Items();
    QWidget container;
    container.resize(Width, Height);
    container.show();
    for (auto _ : AState) {
        std::map<QString, QWidget *> forms;
        for (const TItem &item : items) {
            QWidget *widget = nullptr;
            if (item.Type == "form") {
                auto *frame = new QFrame(&container);
                frame->setLineWidth(2);
                widget = frame;
                forms[item.Name] = frame;
            } else if (item.Type == "label") {
                widget = new QLabel(item.Text, forms[item.Form]);
            } else if (item.Type == "textEdit") {
                widget = new QLineEdit(item.Text, forms[item.Form]);
            } else {
                widget = new QPushButton(item.Text, forms[item.Form]);
            }
            widget->setObjectName(item.Name);
            widget->setGeometry(item.Bounds);
            widget->show();
        }
        Paint(container);
        AState.PauseTiming();
        qDeleteAll(container.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
        AState.ResumeTiming();
    }
}

double MinOf(const std::vector<double> &AValues)
{
    return *std::min_element(AValues.begin(), AValues.end());
}
double MaxOf(const std::vector<double> &AValues)
{
    return *std::max_element(AValues.begin(), AValues.end());
}

void Repeated(benchmark::internal::Benchmark *ABenchmark)
{
    ABenchmark->Unit(benchmark::kMillisecond)
        ->Iterations(20)
        ->Repetitions(5)
        ->ComputeStatistics("min", MinOf)
        ->ComputeStatistics("max", MaxOf)
        ->UseRealTime();
}

BENCHMARK(BM_ApplicationLayout)->Apply(Repeated);
BENCHMARK(BM_PlainWidgets)->Apply(Repeated);

// The console output plus the median, min and max of each benchmark, for the ratio.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &ARuns) override
    {
        ConsoleReporter::ReportRuns(ARuns);
        for (const Run &R : ARuns) {
            if (R.run_type == Run::RT_Aggregate)
                Times[R.run_name.function_name][R.aggregate_name] = R.GetAdjustedRealTime();
        }
    }
    std::map<std::string, std::map<std::string, double>> Times;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir root;
    qputenv("QOR_ROOT", root.path().toUtf8());
    InitRuxIO();
    InitOstrelIO();
    InitOstrelEnvironment({},
        std::make_unique<TFixedScreenService>(
            QSizeF(Width, 1080), 1.0f, TScreenOrientation::Landscape));
    InitRuxCore();
    RegisterStdCtrls();
    TSilentIO io;
    QOR_IO = &io;
    InitLogging();
    InitUIMain(); // the station's default log

    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto &ours = reporter.Times["BM_ApplicationLayout"];
    auto &plain = reporter.Times["BM_PlainWidgets"];
    if (ours["median"] > 0 && plain["median"] > 0) {
        std::printf("\napplication %.1f ms [%.1f - %.1f], plain Qt %.1f ms [%.1f - %.1f] (median "
                    "[min - max] of 5 repetitions), ratio of the medians %.2f (target <= 1.5)\n",
            ours["median"], ours["min"], ours["max"], plain["median"], plain["min"], plain["max"],
            ours["median"] / plain["median"]);
    }

    DoneLogging();
    QOR_IO = nullptr;
    DoneRuxCore();
    DoneOstrelEnvironment();
    DoneOstrelIO();
    DoneRuxIO();
    benchmark::Shutdown();
    return 0;
}
