// One 50-hit response through the whole row pipeline: JSON parse, the 28 columns, CP932 bytes.
#include <benchmark/benchmark.h>

#include <QFile>

#include "items/CsvWriter.h"
#include "items/ItemParser.h"

namespace {

// Reads the fixture from the path built into the benchmark. An unreadable file yields an empty
// array.
QByteArray Fixture() {
    QFile file(QStringLiteral(KOBARIN_BENCH_FIXTURE));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each iteration parses the response and formats every row with a CRLF ending, and DoNotOptimize
// keeps out from being discarded. The rate counter divides iterations by elapsed time to give
// responses per second, and bytes processed counts input bytes.
void ResponseToCsvRows(benchmark::State& state) {
    const QByteArray response = Fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto parsed = kobarin::ParseSearchResponse(response);
        QByteArray out;
        for (const kobarin::ItemRow& row : parsed.value().rows) {
            out += kobarin::FormatCsvRow(row);
            out += "\r\n";
        }
        bytes += static_cast<std::size_t>(out.size());
        benchmark::DoNotOptimize(out);
    }
    state.counters["responses/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * response.size());
}
BENCHMARK(ResponseToCsvRows)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
