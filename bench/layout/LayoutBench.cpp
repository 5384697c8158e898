// Time from a ui-layout of 1000 controls (10 forms, each with 33 labels, 33 text edits and 33
// buttons) arriving as text to the tree built, ordered, activated and painted once; against a
// plain Qt program that creates and paints the same 1000 widgets, in the same run, with the
// ratio of the medians at the end. The station's default log is installed as the station
// installs it (debug output and log file, both at debug): its debug output goes to stderr, so
// run with 2>/dev/null. Five repetitions of 20 layouts each, the repetitions of the two in an
// interleaved order (so that both meet the same load); median, min and max.
#include "BenchSupport.h"
#include "ORV.Readers.JSON.h"
#include "Ostrel.h"
#include "RUX.Applications.h"
#include "RUX.StdCtrls.h"
#include "UI.Main.h"
#include "UI.Shared.h"
#include "Zel.Logging.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <vector>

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

// The station client's part of a layout message: forms first, then objects, then the tab
// order, Activate and UpdateData.
void HandleLayout(TQorDataAwareApplication &AApp, const QString &AText)
{
    bench::LoadLayout(AApp, AText);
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
    bench::TBenchHost host;
    TQorDataAwareApplication app(&host, "bench", {Screen_Desktop}, &container);
    for (auto _ : AState) {
        HandleLayout(app, text);
        bench::PaintOnce(container);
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
        bench::PaintOnce(container);
        AState.PauseTiming();
        qDeleteAll(container.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly));
        AState.ResumeTiming();
    }
}

BENCHMARK(BM_ApplicationLayout)->Apply(bench::Repeated<20, 5>);
BENCHMARK(BM_PlainWidgets)->Apply(bench::Repeated<20, 5>);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    // The machine's load drifts: the station's and the plain program's repetitions interleave
    // unless the command line says otherwise.
    std::vector<char *> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());

    {
        bench::TStationEnvironment station(Width);
        RegisterStdCtrls();
        bench::TSilentIO io;
        QOR_IO = &io;
        InitLogging();
        InitUIMain(); // the station's default log

        bench::TAggregateReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        auto &ours = reporter.Times["BM_ApplicationLayout"];
        auto &plain = reporter.Times["BM_PlainWidgets"];
        if (ours["median"] > 0 && plain["median"] > 0) {
            std::printf("\napplication %.1f ms [%.1f - %.1f], plain Qt %.1f ms [%.1f - %.1f] "
                        "(median [min - max] of 5 repetitions), ratio of the medians %.2f (target "
                        "<= 1.5)\n",
                ours["median"], ours["min"], ours["max"], plain["median"], plain["min"],
                plain["max"], ours["median"] / plain["median"]);
        }

        DoneLogging();
        QOR_IO = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
