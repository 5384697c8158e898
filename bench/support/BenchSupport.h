// What the benchmark programs share: the median and range of repeated samples, the registration
// of a benchmark with its range over repetitions, a reporter that keeps the aggregates for the
// closing table, a widget painted once, the process's peak memory, a silent host and QOR_IO, and
// the station's environment on a temporary root with a fixed desktop screen. UI thread only.
#pragma once

#include "Ostrel.h"
#include "RUX.Applications.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class QWidget;

namespace bench {

struct TStat
{
    double Median = 0, Min = 0, Max = 0;
};

// The median (of the middle two for an even count), minimum and maximum; all 0 for none.
TStat Stat(std::vector<double> AValues);

// Statistics of a benchmark's repetitions, for ComputeStatistics.
double MinOf(const std::vector<double> &AValues);
double MaxOf(const std::vector<double> &AValues);

// Adds the minimum and maximum of the repetitions to a benchmark's median and mean.
benchmark::internal::Benchmark *WithRange(benchmark::internal::Benchmark *ABenchmark);

// AIterations per repetition, ARepetitions repetitions with their range, real time in
// milliseconds: BENCHMARK(BM_X)->Apply(bench::Repeated<3, 7>).
template<int AIterations, int ARepetitions>
void Repeated(benchmark::internal::Benchmark *ABenchmark)
{
    WithRange(ABenchmark->Unit(benchmark::kMillisecond)
                  ->Iterations(AIterations)
                  ->Repetitions(ARepetitions))
        ->UseRealTime();
}

// The console output, and each benchmark's aggregates ("median", "min", "max", ...) kept by
// function name: of its real time in the benchmark's unit, and of each of its counters.
class TAggregateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &ARuns) override;

    std::map<std::string, std::map<std::string, double>> Times;
    std::map<std::string, std::map<std::string, std::map<std::string, double>>> Counters;
};

// Loads one layout item (a JSON text with "name" and "properties") of type AType into AApp, as
// the station client loads the items of a ui-layout.
void LoadItem(TQorDataAwareApplication &AApp, const QString &AItem, const QString &AType);

// Loads the forms, then the objects of a ui-layout text into AApp (no more of the message's
// handling than that).
void LoadLayout(TQorDataAwareApplication &AApp, const QString &AText);

// The station client's handling of a data-init text: the dataset it names is replaced by the
// message's rows.
void DataInit(TQorDataAwareApplication &AApp, const QString &AText);

// Renders AWidget once into an image, as its window would be painted.
void PaintOnce(QWidget &AWidget);

// The peak resident memory of this process so far, in MB.
double PeakMB();

class TBenchHost : public IQorApplicationHost
{
public:
    TQorMessageVersion GetVersion() override { return TQorMessageVersion::QOR3; }
    bool IsOurCommContext() override { return false; }
    IRuxMessageContext *MessageContext() override { return nullptr; }
};

// Drops every event.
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

// While it lives: QOR_ROOT on a temporary folder, RUX_IO, OSTREL_IO, the environment on a
// landscape desktop screen AScreenWidth x 1080 at scale 1, and the control core (without any
// registered control).
class TStationEnvironment
{
public:
    explicit TStationEnvironment(int AScreenWidth = 1920);
    ~TStationEnvironment();
    TStationEnvironment(const TStationEnvironment &) = delete;
    TStationEnvironment &operator=(const TStationEnvironment &) = delete;

    // The fresh root folder (QOR_ROOT) the environment lives in.
    QString Root() const { return FRoot.path(); }

private:
    QTemporaryDir FRoot;
};

// The station as its main sets it up, for the benchmarks that run its client whole: the log,
// the environment in a fresh root, every control type and, unless ADefaultLog is false, the
// station's default log (debug output and log file). Undone in reverse order when it goes.
class TStation
{
public:
    explicit TStation(bool ADefaultLog = true);
    TStation(const TStation &) = delete;
    TStation &operator=(const TStation &) = delete;

    QString Root() const { return FEnvironment.Root(); }

private:
    struct TLogging
    {
        TLogging();
        ~TLogging();
    } FLogging;
    TStationEnvironment FEnvironment;
};

} // namespace bench
