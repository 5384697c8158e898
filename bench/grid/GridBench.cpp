// A data-init of 100,000 rows x 10 columns from message text to the first painted grid, and a
// filter of one word over those rows, against a plain Qt program showing the same table (a
// QTableView over a minimal table model filled by RapidJSON, filtered by a
// QSortFilterProxyModel). Each side runs in a child process of its own so that its peak memory
// can be told; the parent prints medians, minima and maxima side by side with the ratios.
#include "BenchSupport.h"
#include "ORV.Readers.JSON.h"
#include "Ostrel.h"
#include "RUX.Applications.h"
#include "RUX.Controls.h"
#include "RUX.GridCtrls.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Without a "--side=" option the program acts as the parent: it starts its own binary twice
// through Spawn, one side after the other, and prints the comparison. With the option it is a
// child, and RunSide registers and runs that side's benchmarks on one lazily built window that
// they share. Results travel back through a temporary file: TAggregateReporter writes a line per
// aggregate, Spawn reads the lines into a map and PrintRow looks them up by benchmark and
// statistic name. The names used in registration and in the printing code therefore have to agree.
extern char **environ;

namespace {

constexpr int RowCount = 100000;
constexpr int ColumnCount = 10;
// GridLayout repeats this width and height as literal numbers, so a change here has to be made
// there too, or the two windows no longer show the same area.
constexpr int Width = 1200;
constexpr int Height = 800;
// Neither word occurs in Words, so a match can only come from the cells where DataInitText plants
// it.
const char *const FilterWords[] = {"zulu", "yankee"};
const char *const Words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
    "hotel", "india", "juliet", "kilo", "lima", "mike"};
constexpr int WordCount = sizeof Words / sizeof Words[0];

// The message as the server sends it: one member per row, keyed by the record number.
std::string DataInitText()
{
    std::string text = R"({"message":"data-init","datasource":"orders","fields":[)";
    char cell[64];
    for (int c = 0; c < ColumnCount; ++c) {
        std::snprintf(cell, sizeof cell, "%s{\"name\":\"f%d\"}", c ? "," : "", c);
        text += cell;
    }
    text += R"(],"data":{)";
    for (int r = 1; r <= RowCount; ++r) {
        std::snprintf(cell, sizeof cell, "%s\"%d\":[", r > 1 ? "," : "", r);
        text += cell;
        for (int c = 0; c < ColumnCount; ++c) {
            // The unsigned product wraps by definition, so the words look mixed yet each process
            // builds the same text. For r = 1, c = 0 mix is 2654435761: modulo 13 gives 3,
            // "delta", and shifted right by 8 it gives 11, "lima", so the cell reads "delta lima
            // 10".
            const unsigned mix = static_cast<unsigned>(r) * 2654435761u + c * 40503u;
            // Two rare words for the filter: about one row in a hundred holds each.
            const char *first = c == 7 && r % 97 == 0 ? "zulu"
                : c == 3 && r % 89 == 0               ? "yankee"
                                                      : Words[mix % WordCount];
            std::snprintf(cell, sizeof cell, "%s\"%s %s %d\"", c ? "," : "", first,
                Words[(mix >> 8) % WordCount], r * 10 + c);
            text += cell;
        }
        text += "]";
    }
    text += "}}";
    return text;
}

// The text is built on the first call and kept until the process ends, so later calls cost nothing
// and the reference stays valid.
const std::string &Text()
{
    static const std::string text = DataInitText();
    return text;
}

// The station's side.

const QString GridLayout = R"({"forms": [{"name": "main", "properties": {"w": 1200, "h": 800}}],
    "objects": [{"name": "orders", "type": "grid", "form": "main", "properties": {"x": 0,
    "y": 0, "w": 1200, "h": 800, "dataSource": "orders", "searchEnabled": true}}]})";

// The application is given plain pointers to Host and Container. It is declared last so that it is
// destroyed before them.
struct TStation
{
    QWidget Container;
    bench::TBenchHost Host;
    std::unique_ptr<TQorDataAwareApplication> App;

    TStation()
    {
        Container.resize(Width, Height);
        Container.show();
        App = std::make_unique<TQorDataAwareApplication>(
            &Host, "bench", TQorScreenTypes {Screen_Desktop}, &Container);
        bench::LoadLayout(*App, GridLayout);
        App->Activate();
    }
    void DataInit(const QString &AText) { bench::DataInit(*App, AText); }
    // The cast is unchecked: it relies on GridLayout defining "orders" as a grid. The name or type
    // must not be changed in one place alone.
    TNyvGrid &Grid()
    {
        TRuxControl *control = nullptr;
        App->FindControl("orders", control);
        return static_cast<TRuxDataGrid *>(control)->GetInstance();
    }
};

// Built on first use rather than at program start, because its widget needs the QApplication that
// RunSide creates. The station benchmarks share this one instance, so each finds the data the one
// before it left.
TStation &Station()
{
    static TStation station;
    return station;
}

void BM_StationLoad(benchmark::State &AState)
{
    // The conversion to UTF-16 is done before the loop and stays out of the measured time.
    const QString text = QString::fromStdString(Text());
    TStation &station = Station();
    for (auto _ : AState) {
        station.DataInit(text);
        bench::PaintOnce(station.Container);
        AState.PauseTiming();
        // The grid counts one row more than the data has, so a full load gives 100,001. The check
        // runs with the clock stopped.
        if (station.Grid().RowCount() != RowCount + 1)
            AState.SkipWithError("the grid is incomplete");
        AState.ResumeTiming();
    }
}

// The load without the message text: a parsed message to the first painted grid (the
// dataset and the grid's rows).
void BM_StationRows(benchmark::State &AState)
{
    const QString text = QString::fromStdString(Text());
    TStation &station = Station();
    for (auto _ : AState) {
        AState.PauseTiming();
        auto message = std::make_unique<TJSONObject>();
        message->Parse(text);
        // The dataset and rows of the previous round are removed while the clock is stopped, so
        // that the timed part builds them anew.
        station.App->DeleteDataset("orders");
        station.Grid().Reset();
        AState.ResumeTiming();
        station.App->AddDataset(
            "orders", message->TryGetList("fields"), message->TryGetObject("data"));
        bench::PaintOnce(station.Container);
        AState.PauseTiming();
        // The message stays alive until the grid is painted, and freeing its tree is kept out of
        // the time.
        message.reset();
        AState.ResumeTiming();
    }
}

// The share of the load that the station's JSON model takes: text to message object.
void BM_StationParse(benchmark::State &AState)
{
    const QString text = QString::fromStdString(Text());
    for (auto _ : AState) {
        // The object lives inside the loop body, so destroying the tree counts as part of each
        // iteration, unlike in BM_StationRows.
        TJSONObject message;
        message.Parse(text);
        benchmark::DoNotOptimize(message.ItemCount());
    }
}

void BM_StationFilter(benchmark::State &AState)
{
    TStation &station = Station();
    // Loads the rows when no earlier benchmark has left them, for instance when only this one is
    // selected on the command line. This happens before the timed loop.
    if (station.Grid().RowCount() != RowCount + 1)
        station.DataInit(QString::fromStdString(Text()));
    int turn = 0;
    for (auto _ : AState) {
        // Alternating the words gives each iteration after the first a filter that differs from
        // the one in force.
        station.Grid().SetFilter(QString::fromLatin1(FilterWords[turn++ % 2]));
        bench::PaintOnce(station.Container);
    }
    AState.SetLabel(QString("%1 rows shown").arg(station.Grid().Model().rowCount()).toStdString());
}

// The plain Qt program.

class TPlainModel : public QAbstractTableModel
{
public:
    // The table is flat, so a valid parent has no children; a view or proxy may ask for them.
    int rowCount(const QModelIndex &AParent = {}) const override
    {
        return AParent.isValid() ? 0 : static_cast<int>(Rows.size());
    }
    int columnCount(const QModelIndex &AParent = {}) const override
    {
        return AParent.isValid() ? 0 : static_cast<int>(Columns.size());
    }
    // The proxy's filter reads the display role by default, so this one branch serves both
    // painting and filtering. Indexes are not checked against the bounds and must belong to the
    // current rows.
    QVariant data(const QModelIndex &AIndex, int ARole) const override
    {
        if (ARole != Qt::DisplayRole)
            return {};
        return Rows[static_cast<size_t>(AIndex.row())][static_cast<size_t>(AIndex.column())];
    }
    QVariant headerData(int ASection, Qt::Orientation AOrientation, int ARole) const override
    {
        if (AOrientation == Qt::Horizontal && ARole == Qt::DisplayRole)
            return Columns[static_cast<size_t>(ASection)];
        // Row headers fall through to the base class, which numbers them from 1.
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    }
    // Expects text of the shape DataInitText makes, with string cells only. The reset calls
    // enclose the whole change, so the proxy and view discard their old indexes and read the new
    // rows afterwards. Member names are ignored: rows keep the order of the text, so record 1
    // becomes row 0.
    void Load(const std::string &AText)
    {
        beginResetModel();
        rapidjson::Document document;
        document.Parse(AText.c_str(), AText.size());
        Columns.clear();
        Rows.clear();
        for (const auto &field : document["fields"].GetArray())
            Columns.push_back(QString::fromUtf8(field["name"].GetString()));
        const auto &data = document["data"];
        Rows.reserve(data.MemberCount());
        for (auto member = data.MemberBegin(); member != data.MemberEnd(); ++member) {
            std::vector<QString> row;
            row.reserve(Columns.size());
            // Each cell is copied into a QString, because the parsed document is gone when Load
            // returns.
            for (const auto &cell : member->value.GetArray())
                row.push_back(QString::fromUtf8(cell.GetString(), cell.GetStringLength()));
            Rows.push_back(std::move(row));
        }
        endResetModel();
    }

    std::vector<QString> Columns;
    // Each inner list must be as long as Columns, since data() indexes it by column without a
    // check.
    std::vector<std::vector<QString>> Rows;
};

// Each member refers to the one declared before it, so the reverse order of destruction takes down
// the view first, then the proxy, then the model.
struct TPlain
{
    TPlainModel Model;
    QSortFilterProxyModel Proxy;
    QTableView View;

    TPlain()
    {
        Proxy.setSourceModel(&Model);
        // A key column of -1 makes the filter search all columns. With the default, column 0,
        // neither filter word would match a row, as they stand in columns 7 and 3.
        Proxy.setFilterKeyColumn(-1);
        Proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        View.setModel(&Proxy);
        View.horizontalHeader()->setStretchLastSection(true);
        View.resize(Width, Height);
        View.show();
    }
};

TPlain &Plain()
{
    static TPlain plain;
    return plain;
}

void BM_PlainLoad(benchmark::State &AState)
{
    TPlain &plain = Plain();
    for (auto _ : AState) {
        // The UTF-8 text goes in as it is; decoding it to QString happens cell by cell inside Load
        // and belongs to the measured time.
        plain.Model.Load(Text());
        bench::PaintOnce(plain.View);
    }
}

void BM_PlainFilter(benchmark::State &AState)
{
    TPlain &plain = Plain();
    // This counts the source rows, not the proxy's, so a filter still in force does not cause
    // another load.
    if (plain.Model.Rows.size() != RowCount)
        plain.Model.Load(Text());
    int turn = 0;
    for (auto _ : AState) {
        plain.Proxy.setFilterFixedString(QString::fromLatin1(FilterWords[turn++ % 2]));
        bench::PaintOnce(plain.View);
    }
    AState.SetLabel(QString("%1 rows shown").arg(plain.Proxy.rowCount()).toStdString());
}

// Only aggregates are reported, not the single repetitions. PrintRow needs "median", "min" and
// "max", and the library does not compute the last two by itself.
void Register(const char *AName, void (*AFunction)(benchmark::State &))
{
    bench::Repeated<1, 7>(
        benchmark::RegisterBenchmark(AName, AFunction)->ReportAggregatesOnly(true));
}

// Keeps "name aggregate = ms" lines for the parent's summary.
class TAggregateReporter : public benchmark::ConsoleReporter
{
public:
    explicit TAggregateReporter(std::FILE *AOut)
        : FOut(AOut)
    { }
    void ReportRuns(const std::vector<Run> &ARuns) override
    {
        ConsoleReporter::ReportRuns(ARuns);
        for (const Run &run : ARuns) {
            // Spawn accepts only lines of exactly three parts split at spaces, so neither name may
            // contain one. The bare function name leaves out suffixes such as the repetition
            // count, which keeps the keys as plain as "BM_StationLoad".
            if (FOut && run.run_type == Run::RT_Aggregate)
                std::fprintf(FOut, "%s %s %.3f\n", run.run_name.function_name.c_str(),
                    run.aggregate_name.c_str(), run.GetAdjustedRealTime());
        }
    }

private:
    // Not owned: RunSide opens and closes it. When it is null the console table still appears and
    // no lines are written.
    std::FILE *FOut;
};

int RunSide(int argc, char **argv, const std::string &ASide, const char *AResults)
{
    QApplication qtApp(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Optional so that the plain side never creates the station's environment, which would
    // otherwise count in its memory.
    std::optional<bench::TStationEnvironment> environment;
    // Declared outside the branch because QOR_IO points to it until the teardown below.
    bench::TSilentIO io;
    if (ASide == "station") {
        environment.emplace(1920);
        RegisterAllControls();
        QOR_IO = &io;
        Register("BM_StationLoad", BM_StationLoad);
        Register("BM_StationParse", BM_StationParse);
        Register("BM_StationRows", BM_StationRows);
        Register("BM_StationFilter", BM_StationFilter);
    } else {
        Register("BM_PlainLoad", BM_PlainLoad);
        Register("BM_PlainFilter", BM_PlainFilter);
    }
    std::FILE *out = std::fopen(AResults, "w");
    TAggregateReporter reporter(out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (out)
        std::fclose(out);
    if (ASide == "station") {
        // The station is a static object and would outlive this function's locals. Its application
        // is therefore destroyed here, while the QApplication, the IO object and the environment
        // still exist.
        Station().App.reset();
        QOR_IO = nullptr;
        environment.reset();
    }
    benchmark::Shutdown();
    return 0;
}

struct TSideResult
{
    // Keyed by benchmark and statistic, as in "BM_StationLoad median"; the values are
    // milliseconds.
    std::map<std::string, double> Figures;
    long PeakKilobytes = 0;
};

TSideResult Spawn(const char *AProgram, const std::string &ASide, int argc, char **argv)
{
    TSideResult result;
    char results[] = "/tmp/grid-bench-XXXXXX";
    // mkstemp creates the file and writes its final name into the array. The descriptor is closed
    // at once because the child opens the file by name.
    const int fd = mkstemp(results);
    if (fd >= 0)
        close(fd);
    std::vector<std::string> args
        = {AProgram, "--side=" + ASide, std::string("--results=") + results};
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    // The pointers lead into the strings of args, which must not be changed or resized before the
    // spawn. The list has to end with a null pointer.
    std::vector<char *> raw;
    for (std::string &arg : args)
        raw.push_back(arg.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    // A failed start returns an empty result, which is later printed as zeros.
    if (posix_spawn(&pid, AProgram, nullptr, nullptr, raw.data(), environ) != 0)
        return result;
    int status = 0;
    rusage usage {};
    // Waits for the child to end, so the two sides never compete for the processor, and returns
    // the usage of this child. Linux gives ru_maxrss in kilobytes.
    wait4(pid, &status, 0, &usage);
    result.PeakKilobytes = usage.ru_maxrss;
    QFile file(QString::fromLatin1(results));
    if (file.open(QIODevice::ReadOnly)) {
        while (!file.atEnd()) {
            const QList<QByteArray> parts = file.readLine().trimmed().split(' ');
            if (parts.size() == 3)
                result.Figures[parts[0].toStdString() + " " + parts[1].toStdString()]
                    = parts[2].toDouble();
        }
    }
    file.remove();
    return result;
}

void PrintRow(const char *ALabel, TSideResult &AStation, const char *AOurs, TSideResult &APlain,
    const char *ATheirs, const char *AGoal)
{
    // The lookup inserts 0 for a name that is absent, which is why the results are passed as
    // non-const. A benchmark left out by a filter prints as 0.0.
    const auto figure = [](TSideResult &ASide, const std::string &AName, const char *AStat) {
        return ASide.Figures[AName + " " + AStat];
    };
    const double ours = figure(AStation, AOurs, "median");
    const double theirs = figure(APlain, ATheirs, "median");
    std::printf("%-22s station %8.1f ms (%.1f-%.1f)   plain Qt %8.1f ms (%.1f-%.1f)   ratio %.2f"
                "   goal %s\n",
        ALabel, ours, figure(AStation, AOurs, "min"), figure(AStation, AOurs, "max"), theirs,
        figure(APlain, ATheirs, "min"), figure(APlain, ATheirs, "max"),
        theirs > 0 ? ours / theirs : 0.0, AGoal);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to be set before a QApplication exists. The children inherit it through environ, and a
    // platform chosen by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::string side;
    const char *results = nullptr;
    // Everything but the program's own two options is collected here, so benchmark flags given to
    // the parent reach both children.
    std::vector<char *> rest = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--side=", 0) == 0)
            side = arg.substr(7);
        else if (arg.rfind("--results=", 0) == 0)
            results = argv[i] + 10;
        else
            rest.push_back(argv[i]);
    }
    int restCount = static_cast<int>(rest.size());
    if (!side.empty())
        return RunSide(restCount, rest.data(), side, results);

    // readlink adds no terminator, so the zeroed buffer and the byte held back keep the path a
    // proper string. The full path is needed because posix_spawn does not search PATH.
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    std::printf("data-init of %d rows x %d columns, text of %.1f MB\n", RowCount, ColumnCount,
        Text().size() / 1e6);
    TSideResult station = Spawn(self, "station", restCount, rest.data());
    TSideResult plain = Spawn(self, "plain", restCount, rest.data());
    std::printf("\nmedian (min-max) of 7 repetitions\n");
    PrintRow("load to first paint", station, "BM_StationLoad", plain, "BM_PlainLoad", "<= 2x");
    // This figure and the next come from benchmarks of their own, not from inside the load, so
    // they need not add up to it.
    std::printf("%-22s station %8.1f ms (%.1f-%.1f) of the load\n", "  of it JSON parse",
        station.Figures["BM_StationParse median"], station.Figures["BM_StationParse min"],
        station.Figures["BM_StationParse max"]);
    std::printf("%-22s station %8.1f ms (%.1f-%.1f) of the load\n", "  of it dataset+grid",
        station.Figures["BM_StationRows median"], station.Figures["BM_StationRows min"],
        station.Figures["BM_StationRows max"]);
    PrintRow(
        "filter of one word", station, "BM_StationFilter", plain, "BM_PlainFilter", "<= 100 ms");
    // Kilobytes are divided by 1024 here, so 512,000 prints as 500.0 MB, while the text size above
    // uses millions of bytes.
    std::printf("peak memory            station %8.1f MB   plain Qt %8.1f MB\n",
        station.PeakKilobytes / 1024.0, plain.PeakKilobytes / 1024.0);
    return 0;
}
