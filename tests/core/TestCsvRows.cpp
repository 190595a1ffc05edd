/*
 * Checks how one CSV data row is formatted and how a listing code becomes a file name for its
 * image.
 */
#include <gtest/gtest.h>

#include "items/CsvWriter.h"
#include "items/ImageSaver.h"

using namespace kobarin;

TEST(CsvRows, OneRowIsQuotedValuesEachFollowedByAComma) {
    ItemRow row;
    row[kCode] = QStringLiteral("a1");
    row[kName] = QStringLiteral("He said \"hi\"\r\nbye");
    row[kStoreName] = QStringLiteral("店😀");
    // Quotes inside a value are doubled and its CRLF becomes a space; every value, the last
    // included, ends with a comma.
    QByteArray expected = "\"a1\",\"He said \"\"hi\"\" bye\",";
    for (int i = 2; i < kStoreName; ++i) {
        expected += "\"\",";
    }
    // The store name is written in CP932, with the character CP932 cannot hold as ?.
    expected += "\"\x93\x58?\",";
    for (int i = kStoreName + 1; i < kColumnCount; ++i) {
        expected += "\"\",";
    }
    EXPECT_EQ(FormatCsvRow(row), expected);
}

TEST(CsvRows, ImageNamesCannotLeaveTheFolder) {
    // Separators and reserved characters become underscores, dot-only and device names get a
    // leading underscore, an empty code gives no name, and a long code is cut to 100 characters
    // before .jpg.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"abc_123", "abc_123.jpg"},
        {"../x", ".._x.jpg"},
        {"a/b", "a_b.jpg"},
        {"a\\b:c*?", "a_b_c__.jpg"},
        {".", "_.jpg"},
        {"..", "__.jpg"},
        {"CON", "_CON.jpg"},
        {"com1.x", "_com1.x.jpg"},
        {"", std::nullopt},
        {QString(300, u'x'), QString(100, u'x') + ".jpg"},
    };
    for (const auto& [code, name] : cases) {
        EXPECT_EQ(SafeImageFileName(code), name) << code.toStdString();
    }
}
