// Parse, compact-write and deep-copy speed of the station's JSON model against nlohmann::json
// and RapidJSON, on the input the station really gets: UTF-8 bytes as they come from the
// broker (ours reads them with its UTF-8 reader, as the station reads every publication, and
// writes UTF-8 bytes straight from the tree, as the station sends every publication;
// "OursParseDecoded" and "OursWriteUtf16" are the former ways, the whole text decoded to
// UTF-16 first and the UTF-16 text encoded to UTF-8 after, for comparison). Payloads, each labelled
// with its real size: the station's data-init of 100,000 rows of 10 values (as bench/datainit sends
// it), data-init messages of about 1, 10 and 100 MB with rows as objects of 10 members, and a
// typical ui-layout. Each case runs five repetitions; the table at the end gives median MB/s with
// min-max, the ratios of the medians, and the heap each tree takes beside its text.
#include "BenchSupport.h"
#include "_QOR.JSON.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int Repetitions = 5;

// About 207 bytes a row.
std::string DataInitPayload(int ARows)
{
    std::string text = R"({"message":"data-init","ver":3,"datasource":"orders","fields":[)"
                       R"({"name":"id"},{"name":"customer"},{"name":"city"},{"name":"amount"},)"
                       R"({"name":"quantity"},{"name":"price"},{"name":"paid"},{"name":"created"},)"
                       R"({"name":"status"},{"name":"note"}],"data":{)";
    text.reserve(size_t(ARows) * 210 + 512);
    char row[512];
    for (int id = 1; id <= ARows; ++id) {
        const int length = std::snprintf(row, sizeof row,
            R"(%s"%d":{"id":%d,"customer":"Customer %05d","city":"City %d","amount":%d.%02d,)"
            R"("quantity":%d,"price":%d.5,"paid":%s,"created":"2024-05-%02d 10:%02d:00",)"
            R"("status":"open","note":"line \"%d\" of the order"})",
            id == 1 ? "" : ",", id, id, id, id % 97, id * 7 % 100000, id % 100, id % 13, id % 50,
            id % 2 ? "true" : "false", id % 28 + 1, id % 60, id);
        text.append(row, size_t(length));
    }
    text += "}}";
    return text;
}

// The shape of the station's data-init (bench/datainit, the sample server): rows as lists of
// ten values of mixed kinds, about 57 bytes a row.
std::string ListRowsPayload(int ARows)
{
    std::string text = R"({"ver":3,"message":"data-init","datasource":"orders","fields":[)"
                       R"({"name":"id"},{"name":"code"},{"name":"qty"},{"name":"unit"},)"
                       R"({"name":"price"},{"name":"paid"},{"name":"zone"},{"name":"bin"},)"
                       R"({"name":"tag"},{"name":"day"}],"data":{)";
    text.reserve(size_t(ARows) * 60 + 512);
    char row[160];
    for (int id = 1; id <= ARows; ++id) {
        const int length = std::snprintf(row, sizeof row,
            R"(%s"%d":[%d,"C%d",%d,"pcs",%d.5,%s,"Z%d",%d,"t",%d])", id == 1 ? "" : ",", id, id,
            id % 1000, id % 97, id % 300, id % 2 ? "true" : "false", id % 9, id % 50, id % 28);
        text.append(row, size_t(length));
    }
    text += "}}";
    return text;
}

std::string UiLayoutPayload()
{
    std::string text = R"({"message":"ui-layout","ver":3,"application":"orders",)"
                       R"("forms":[{"name":"main","type":"form","properties":{"caption":)"
                       R"("Orders","width":1920,"height":1000,"color":"#FFEEDDCC"}}],"objects":[)";
    char control[1024];
    for (int i = 0; i < 60; ++i) {
        std::snprintf(control, sizeof control,
            R"(%s{"name":"control%d","type":"%s","parent":"main","properties":{"left":%d,)"
            R"("top":%d,"width":200,"height":32,"caption":"Field number %d","font":{"name":)"
            R"("Segoe UI","size":12.5,"style":["bold"]},"visible":true,"enabled":1,)"
            R"("hint":"Enter the value for field %d","items":"a;b;c"},"events":{"onClick":)"
            R"("handle_click_%d","onChange":"handle_change_%d"}})",
            i == 0 ? "" : ",", i, i % 3 ? "edit" : "button", i * 10, i * 40, i, i, i, i);
        text += control;
    }
    text += "]}";
    return text;
}

// Payload 0: the station's data-init of 100,000 list rows; 1..3: data-init of 5,000, 50,000
// and 500,000 object rows (about 1, 10 and 100 MB); 4: the ui-layout.
constexpr int PayloadCount = 5;
const std::string &Payload(int AIndex)
{
    static const std::string payloads[PayloadCount] = {ListRowsPayload(100000),
        DataInitPayload(5000), DataInitPayload(50000), DataInitPayload(500000), UiLayoutPayload()};
    return payloads[AIndex];
}

std::string PayloadLabel(int AIndex)
{
    static const char *kinds[PayloadCount] = {"data-init 100k list rows", "data-init objects",
        "data-init objects", "data-init objects", "ui-layout"};
    char label[80];
    std::snprintf(
        label, sizeof label, "%s %.1f MB", kinds[AIndex], double(Payload(AIndex).size()) / 1e6);
    return label;
}

void SetBytes(benchmark::State &AState, const std::string &AText)
{
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * AText.size()));
    AState.SetLabel(PayloadLabel(int(AState.range(0))));
}

QString Decoded(const std::string &AUtf8)
{
    return QString::fromUtf8(AUtf8.data(), static_cast<qsizetype>(AUtf8.size()));
}

// ---- parse: UTF-8 in

QByteArrayView Bytes(const std::string &AUtf8)
{
    return QByteArrayView(AUtf8.data(), static_cast<qsizetype>(AUtf8.size()));
}

void BM_OursParse(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    for (auto _ : AState) {
        TJSONObject object;
        object.ParseUtf8(Bytes(utf8));
        benchmark::DoNotOptimize(object.ItemCount());
    }
    SetBytes(AState, utf8);
}

void BM_OursParseDecoded(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    for (auto _ : AState) {
        TJSONObject object;
        object.Parse(Decoded(utf8));
        benchmark::DoNotOptimize(object.ItemCount());
    }
    SetBytes(AState, utf8);
}

void BM_NlohmannParse(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    for (auto _ : AState) {
        const nlohmann::json document = nlohmann::json::parse(utf8);
        benchmark::DoNotOptimize(document.size());
    }
    SetBytes(AState, utf8);
}

void BM_RapidJsonParse(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    for (auto _ : AState) {
        rapidjson::Document document;
        document.Parse(utf8.c_str(), utf8.size());
        benchmark::DoNotOptimize(document.IsObject());
    }
    SetBytes(AState, utf8);
}

// ---- write: UTF-8 out

// The UTF-8 bytes written straight from the tree, as the station publishes.
void BM_OursWrite(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    TJSONObject object;
    object.ParseUtf8(Bytes(utf8));
    for (auto _ : AState) {
        const QByteArray text = object.GetJsonUtf8();
        benchmark::DoNotOptimize(text.size());
    }
    SetBytes(AState, utf8);
}

// The UTF-16 text, then encoded to UTF-8.
void BM_OursWriteUtf16(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    TJSONObject object;
    object.ParseUtf8(Bytes(utf8));
    for (auto _ : AState) {
        const QByteArray text = object.GetJsonString().toUtf8();
        benchmark::DoNotOptimize(text.size());
    }
    SetBytes(AState, utf8);
}

void BM_NlohmannWrite(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    const nlohmann::json document = nlohmann::json::parse(utf8);
    for (auto _ : AState) {
        const std::string text = document.dump();
        benchmark::DoNotOptimize(text.size());
    }
    SetBytes(AState, utf8);
}

void BM_RapidJsonWrite(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    rapidjson::Document document;
    document.Parse(utf8.c_str(), utf8.size());
    for (auto _ : AState) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetSize());
    }
    SetBytes(AState, utf8);
}

// ---- deep copy of a parsed tree

void BM_OursCopy(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    TJSONObject object;
    object.ParseUtf8(Bytes(utf8));
    for (auto _ : AState) {
        std::unique_ptr<TJSONObject> copy = JSONCreateObject(&object);
        benchmark::DoNotOptimize(copy->ItemCount());
    }
    SetBytes(AState, utf8);
}

void BM_NlohmannCopy(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    const nlohmann::json document = nlohmann::json::parse(utf8);
    for (auto _ : AState) {
        const nlohmann::json copy = document;
        benchmark::DoNotOptimize(copy.size());
    }
    SetBytes(AState, utf8);
}

void BM_RapidJsonCopy(benchmark::State &AState)
{
    const std::string &utf8 = Payload(int(AState.range(0)));
    rapidjson::Document document;
    document.Parse(utf8.c_str(), utf8.size());
    for (auto _ : AState) {
        rapidjson::Document copy;
        copy.CopyFrom(document, copy.GetAllocator());
        benchmark::DoNotOptimize(copy.IsObject());
    }
    SetBytes(AState, utf8);
}

void Cases(benchmark::internal::Benchmark *ABenchmark)
{
    for (int payload = 0; payload < PayloadCount; ++payload)
        ABenchmark->Arg(payload);
    bench::WithRange(ABenchmark->Unit(benchmark::kMillisecond)->Repetitions(Repetitions))
        ->MinTime(0.2);
}

BENCHMARK(BM_OursParse)->Apply(Cases);
BENCHMARK(BM_OursParseDecoded)->Apply(Cases);
BENCHMARK(BM_NlohmannParse)->Apply(Cases);
BENCHMARK(BM_RapidJsonParse)->Apply(Cases);
BENCHMARK(BM_OursWrite)->Apply(Cases);
BENCHMARK(BM_OursWriteUtf16)->Apply(Cases);
BENCHMARK(BM_NlohmannWrite)->Apply(Cases);
BENCHMARK(BM_RapidJsonWrite)->Apply(Cases);
BENCHMARK(BM_OursCopy)->Apply(Cases);
BENCHMARK(BM_NlohmannCopy)->Apply(Cases);
BENCHMARK(BM_RapidJsonCopy)->Apply(Cases);

// MB/s per case as median [min - max] of the repetitions, then the ratios of the medians.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &ARuns) override
    {
        ConsoleReporter::ReportRuns(ARuns);
        for (const Run &run : ARuns) {
            if (run.run_type != Run::RT_Aggregate)
                continue;
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes == run.counters.end())
                continue;
            TRate &rate = FRates[run.report_label][run.run_name.function_name];
            // The statistics are taken of the rates themselves (of CPU time).
            if (run.aggregate_name == "median")
                rate.Median = bytes->second.value / 1e6;
            else if (run.aggregate_name == "min")
                rate.Min = bytes->second.value / 1e6;
            else if (run.aggregate_name == "max")
                rate.Max = bytes->second.value / 1e6;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[payload, rates] : FRates) {
            std::printf("\n%s: MB/s of UTF-8 text, median [min - max] of %d repetitions\n",
                payload.c_str(), Repetitions);
            for (const auto &[name, rate] : rates)
                std::printf("  %-20s %9.1f [%9.1f - %9.1f]\n", name.c_str(), rate.Median, rate.Min,
                    rate.Max);
            for (const char *kind : {"Parse", "Write", "Copy"}) {
                Ratio(rates, kind, "Nlohmann");
                Ratio(rates, kind, "RapidJson");
            }
            Ratio(rates, "Write", "OursWriteUtf16", "");
        }
    }

private:
    struct TRate
    {
        double Median = 0, Min = 0, Max = 0;
    };

    // Ours against APeer + AKind (APeer + ASuffix when given).
    static void Ratio(const std::map<std::string, TRate> &ARates, const std::string &AKind,
        const char *APeer, const char *ASuffix = nullptr)
    {
        const auto ours = ARates.find("BM_Ours" + AKind);
        const auto peer
            = ARates.find("BM_" + std::string(APeer) + (ASuffix ? std::string(ASuffix) : AKind));
        if (ours != ARates.end() && peer != ARates.end() && peer->second.Median > 0)
            std::printf("  ours / %s %s = %.2f\n", APeer, AKind.c_str(),
                ours->second.Median / peer->second.Median);
    }

    std::map<std::string, std::map<std::string, TRate>> FRates;
};

// The heap a parsed tree holds, measured as the allocator's bytes in use before and after:
// the bytes of its arenas in use and the blocks it maps on their own (large chunks, such as a
// big array's or a large object's member storage, are not in the arenas).
size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

template<typename Parse>
double TreeMB(Parse AParse)
{
    malloc_trim(0);
    const size_t before = HeapInUse();
    auto tree = AParse();
    const size_t after = HeapInUse();
    benchmark::DoNotOptimize(tree.get());
    return double(after - before) / 1e6;
}

void ReportTreeMemory()
{
    std::printf("\nheap of the parsed tree (MB, and times its UTF-8 text; arena bytes in use plus "
                "separately mapped blocks)\n");
    std::printf("  %-18s %18s %18s %18s\n", "payload", "ours", "nlohmann", "RapidJSON");
    for (int payload = 0; payload < PayloadCount; ++payload) {
        const std::string &utf8 = Payload(payload);
        const double text = double(utf8.size()) / 1e6;
        const double ours = TreeMB([&] {
            auto object = std::make_unique<TJSONObject>();
            object->ParseUtf8(Bytes(utf8));
            return object;
        });
        const double nlohmann
            = TreeMB([&] { return std::make_unique<nlohmann::json>(nlohmann::json::parse(utf8)); });
        const double rapid = TreeMB([&] {
            auto document = std::make_unique<rapidjson::Document>();
            document->Parse(utf8.c_str(), utf8.size());
            return document;
        });
        std::printf("  %-18s %9.1f (%5.2fx) %9.1f (%5.2fx) %9.1f (%5.2fx)\n",
            PayloadLabel(payload).c_str(), ours, ours / text, nlohmann, nlohmann / text, rapid,
            rapid / text);
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("load average at start: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    ReportTreeMemory();
    benchmark::Shutdown();
    return 0;
}
