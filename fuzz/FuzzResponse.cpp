// libFuzzer target: any bytes as an item-search response, through the parser and the CSV row
// writer. Nothing may crash, hang or trip a sanitizer; every row must stay one CSV line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "items/CsvWriter.h"
#include "items/ItemParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto parsed = kobarin::ParseSearchResponse(bytes);
    if (!parsed) {
        return 0;
    }
    for (const kobarin::ItemRow& row : parsed.value().rows) {
        const QByteArray line = kobarin::FormatCsvRow(row);
        if (line.contains('\r') || line.contains('\n') || !line.endsWith("\",")) {
            std::abort();  // a row must never break its line
        }
    }
    return 0;
}
