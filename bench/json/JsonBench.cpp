// Parse and compact-write speed of the station's JSON model against nlohmann::json and
// RapidJSON, on a 10 MB data-init payload (100,000 rows of 10 columns keyed by id) and a
// typical 20 KB ui-layout. Figures are MB/s of UTF-8 text; a table of ratios follows the run.
#include "_QOR.JSON.h"

#include <QString>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

std::string DataInitPayload()
{
    std::string text = R"({"message":"data-init","version":3,"dataset":"orders","columns":[)"
                       R"("id","customer","city","amount","quantity","price","paid","created",)"
                       R"("status","note"],"data":{)";
    char row[512];
    for (int id = 1; id <= 100000; ++id) {
        std::snprintf(row, sizeof row,
            R"(%s"%d":{"id":%d,"customer":"Customer %05d","city":"City %d","amount":%d.%02d,)"
            R"("quantity":%d,"price":%d.5,"paid":%s,"created":"2024-05-%02d 10:%02d:00",)"
            R"("status":"open","note":"line \"%d\" of the order"})",
            id == 1 ? "" : ",", id, id, id, id % 97, id * 7 % 100000, id % 100, id % 13, id % 50,
            id % 2 ? "true" : "false", id % 28 + 1, id % 60, id);
        text += row;
    }
    text += "}}";
    return text;
}

std::string UiLayoutPayload()
{
    std::string text = R"({"message":"ui-layout","version":3,"application":"orders",)"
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

const std::string &Payload(int AIndex)
{
    static const std::string data = DataInitPayload();
    static const std::string ui = UiLayoutPayload();
    return AIndex == 0 ? data : ui;
}

void SetBytes(benchmark::State &AState, const std::string &AText)
{
    AState.SetBytesProcessed(static_cast<int64_t>(AState.iterations() * AText.size()));
    AState.SetLabel(AState.range(0) == 0 ? "data-init" : "ui-layout");
}

void BM_OursParse(benchmark::State &AState)
{
    const std::string &utf8 = Payload(static_cast<int>(AState.range(0)));
    const QString text = QString::fromStdString(utf8);
    for (auto _ : AState) {
        TJSONObject object;
        object.Parse(text);
        benchmark::DoNotOptimize(object.ItemCount());
    }
    SetBytes(AState, utf8);
}

void BM_OursParseUtf8(benchmark::State &AState)
{
    const std::string &utf8 = Payload(static_cast<int>(AState.range(0)));
    for (auto _ : AState) {
        TJSONObject object;
        object.Parse(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
        benchmark::DoNotOptimize(object.ItemCount());
    }
    SetBytes(AState, utf8);
}

void BM_OursWrite(benchmark::State &AState)
{
    const std::string &utf8 = Payload(static_cast<int>(AState.range(0)));
    TJSONObject object;
    object.Parse(QString::fromStdString(utf8));
    for (auto _ : AState) {
        const QString text = object.GetJsonString();
        benchmark::DoNotOptimize(text.size());
    }
    SetBytes(AState, utf8);
}

void BM_OursWriteUtf8(benchmark::State &AState)
{
    const std::string &utf8 = Payload(static_cast<int>(AState.range(0)));
    TJSONObject object;
    object.Parse(QString::fromStdString(utf8));
    for (auto _ : AState) {
        const QByteArray text = object.GetJsonString().toUtf8();
        benchmark::DoNotOptimize(text.size());
    }
    SetBytes(AState, utf8);
}

void BM_NlohmannParse(benchmark::State &AState)
{
    const std::string &utf8 = Payload(static_cast<int>(AState.range(0)));
    for (auto _ : AState) {
        const nlohmann::json document = nlohmann::json::parse(utf8);
        benchmark::DoNotOptimize(document.size());
    }
    SetBytes(AState, utf8);
}

void BM_NlohmannWrite(benchmark::State &AState)
{
    const std::string &utf8 = Payload(static_cast<int>(AState.range(0)));
    const nlohmann::json document = nlohmann::json::parse(utf8);
    for (auto _ : AState) {
        const std::string text = document.dump();
        benchmark::DoNotOptimize(text.size());
    }
    SetBytes(AState, utf8);
}

void BM_RapidJsonParse(benchmark::State &AState)
{
    const std::string &utf8 = Payload(static_cast<int>(AState.range(0)));
    for (auto _ : AState) {
        rapidjson::Document document;
        document.Parse(utf8.c_str(), utf8.size());
        benchmark::DoNotOptimize(document.IsObject());
    }
    SetBytes(AState, utf8);
}

void BM_RapidJsonWrite(benchmark::State &AState)
{
    const std::string &utf8 = Payload(static_cast<int>(AState.range(0)));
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

#define QOR_JSON_BENCH(function) BENCHMARK(function)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)

QOR_JSON_BENCH(BM_OursParse);
QOR_JSON_BENCH(BM_OursParseUtf8);
QOR_JSON_BENCH(BM_NlohmannParse);
QOR_JSON_BENCH(BM_RapidJsonParse);
QOR_JSON_BENCH(BM_OursWrite);
QOR_JSON_BENCH(BM_OursWriteUtf8);
QOR_JSON_BENCH(BM_NlohmannWrite);
QOR_JSON_BENCH(BM_RapidJsonWrite);

// The console report, then MB/s per payload and the ratios of ours to the peers.
class TRatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &ARuns) override
    {
        ConsoleReporter::ReportRuns(ARuns);
        for (const Run &run : ARuns) {
            const auto bytes = run.counters.find("bytes_per_second");
            // With repetitions the median stands for the benchmark.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if ((run.run_type == Run::RT_Iteration || median) && bytes != run.counters.end())
                FRates[run.report_label][run.run_name.function_name] = bytes->second.value / 1e6;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto &[payload, rates] : FRates) {
            std::printf("\n%s (MB/s)\n", payload.c_str());
            for (const auto &[name, rate] : rates)
                std::printf("  %-20s %9.1f\n", name.c_str(), rate);
            Ratio(rates, "BM_OursParse", "BM_NlohmannParse");
            Ratio(rates, "BM_OursParse", "BM_RapidJsonParse");
            Ratio(rates, "BM_OursWrite", "BM_NlohmannWrite");
            Ratio(rates, "BM_OursWrite", "BM_RapidJsonWrite");
        }
    }

private:
    static void Ratio(
        const std::map<std::string, double> &ARates, const char *AOurs, const char *APeer)
    {
        const auto ours = ARates.find(AOurs);
        const auto peer = ARates.find(APeer);
        if (ours != ARates.end() && peer != ARates.end() && peer->second > 0)
            std::printf("  %s / %s = %.2f\n", AOurs, APeer, ours->second / peer->second);
    }

    std::map<std::string, std::map<std::string, double>> FRates;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
