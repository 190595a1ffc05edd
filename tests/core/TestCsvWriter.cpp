/*
 * Tests CsvWriter on real files: the header's bytes and names, errors on opening and writing,
 * continuing a cut file at a recorded size, and the guard against values a spreadsheet would run.
 * HeaderBytes writes a file holding only the header and returns its bytes for two of the tests.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "items/CsvWriter.h"
#include "text/Codepage.h"

using namespace kobarin;

namespace {

// The bytes of a file holding only the header line.
QByteArray HeaderBytes() {
    // The temporary folder is removed on return, so the bytes are read before that.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    CsvWriter writer;
    EXPECT_TRUE(writer.open(path) && writer.writeHeader() && writer.close());
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST(CsvWriter, HeaderIs28QuotedNamesIn409BytesOfShiftJis) {
    const QByteArray bytes = HeaderBytes();
    // 409 bytes of names plus CRLF; unlike a data row, the header ends with a quote and not a
    // comma.
    ASSERT_EQ(bytes.size(), 409 + 2);
    EXPECT_TRUE(bytes.endsWith("\"\r\n"));
    EXPECT_TRUE(
        bytes.startsWith("\"\x8f\xa4\x95\x69\x83\x52\x81\x5b\x83\x68\",\""));  // "商品コード","
    // 27 commas separate 28 names.
    EXPECT_EQ(bytes.count(','), 27);
    EXPECT_EQ(CsvHeaderNames().size(), 28);
}

TEST(CsvWriter, ReportsAFileThatCannotBeCreated) {
    CsvWriter writer;
    const Status status = writer.open(QStringLiteral("/nonexistent-folder/out.csv"));
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().contains(QStringLiteral("out.csv")));
}

TEST(CsvWriter, ReportsAWriteThatFails) {
    // /dev/full opens but every write to it fails, so the failure must show in writeHeader or, if
    // the bytes were buffered, in close.
    if (!QFile::exists(QStringLiteral("/dev/full"))) {
        GTEST_SKIP() << "no /dev/full here";
    }
    CsvWriter writer;
    ASSERT_TRUE(writer.open(QStringLiteral("/dev/full")));
    const Status header = writer.writeHeader();
    const Status closed = writer.close();
    EXPECT_FALSE(header && closed);
}

TEST(CsvWriter, GoesOnAfterTheWholeRowsAnInterruptedJobKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    ItemRow first{};
    first[kCode] = QStringLiteral("first");
    ItemRow second{};
    second[kCode] = QStringLiteral("second");
    qint64 kept = 0;
    {
        CsvWriter writer;
        ASSERT_TRUE(writer.open(path, CsvEncoding::Utf8));
        ASSERT_TRUE(writer.writeHeader());
        ASSERT_TRUE(writer.writeRow(first));
        // kept is the size after the header and first row; the repeated first row written after
        // sync is what continuing must drop.
        kept = writer.size();
        ASSERT_TRUE(writer.sync());
        ASSERT_TRUE(writer.writeRow(first));  // written after the last record: cut again
        ASSERT_TRUE(writer.close());
    }
    QByteArray expected;
    {
        CsvWriter writer;
        ASSERT_TRUE(writer.open(dir.filePath("whole.csv"), CsvEncoding::Utf8));
        ASSERT_TRUE(writer.writeHeader());
        ASSERT_TRUE(writer.writeRow(first));
        ASSERT_TRUE(writer.writeRow(second));
        ASSERT_TRUE(writer.close());
        QFile whole(dir.filePath("whole.csv"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        expected = whole.readAll();
    }
    CsvWriter writer;
    // openToContinue cuts the file back to kept and writes on from there, so the result equals a
    // file written whole with both rows.
    ASSERT_TRUE(writer.openToContinue(path, CsvEncoding::Utf8, kept));
    ASSERT_TRUE(writer.writeRow(second));
    EXPECT_EQ(writer.size(), expected.size());
    ASSERT_TRUE(writer.close());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
}

// Name by name, so two names of equal length swapped or one misspelt cannot pass.
TEST(CsvWriter, TheHeaderNamesAreTheTwentyEightColumnsInOrder) {
    const char* const names[] = {
        "商品コード",
        "商品名",
        "ジャンル",
        "商品説明",
        "キャッチコピー",
        "通常価格",
        "セール価格",
        "価格の税込有無",
        "メーカー小売希望価格",
        "ポイント数",
        "ポイント倍率",
        "在庫有無",
        "商品状態",
        "送料",
        "ブランド名",
        "JANコード",
        "ISBNコード",
        "商品レビュー平均",
        "商品レビュー件数",
        "ストアレビュー平均",
        "ストアレビュー件数",
        "ストアID",
        "ストア名",
        "ストアURL",
        "画像URL",
        "商品レビューページURL",
        "ストアレビューページURL",
        "商品ページURL",
    };
    ASSERT_EQ(CsvHeaderNames().size(), 28);
    // chopped(2) drops the CRLF; splitting on commas works because no name holds one.
    const QByteArray line = HeaderBytes().chopped(2);
    const QList<QByteArray> cells = line.split(',');
    ASSERT_EQ(cells.size(), 28);
    for (int i = 0; i < 28; ++i) {
        const QString name = QString::fromUtf8(names[i]);
        EXPECT_EQ(CsvHeaderNames().at(i), name) << "column " << i + 1;
        EXPECT_EQ(cells[i], "\"" + Codepage::ToCp932(name) + "\"") << "column " << i + 1;
    }
}

TEST(CsvWriter, FormulaGuardQuotesOnlyValuesASpreadsheetWouldRun) {
    struct Case {
        QString value;
        QString cell;
    };
    // Values starting with =, +, -, @ or a tab get a leading apostrophe; a leading CR is guarded
    // too and written as a space, while = elsewhere or after a space is left alone.
    const Case cases[] = {
        {QStringLiteral("=1+1"), QStringLiteral("'=1+1")},
        {QStringLiteral("+81"), QStringLiteral("'+81")},
        {QStringLiteral("-5"), QStringLiteral("'-5")},
        {QStringLiteral("@SUM(A1)"), QStringLiteral("'@SUM(A1)")},
        {QStringLiteral("\tx"), QStringLiteral("'\tx")},
        {QStringLiteral("\r=x"), QStringLiteral("' =x")},
        {QStringLiteral("a=b"), QStringLiteral("a=b")},
        {QStringLiteral(" =x"), QStringLiteral(" =x")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        ItemRow row;
        row[kName] = c.value;
        const QString guarded =
            QString::fromUtf8(FormatCsvRow(row, CsvEncoding::Utf8, true)).section(u',', 1, 1);
        EXPECT_EQ(guarded, u'"' + c.cell + u'"') << c.value.toStdString();
        // Off, the row is exactly the classic one.
        EXPECT_EQ(FormatCsvRow(row, CsvEncoding::ShiftJis, false), FormatCsvRow(row))
            << c.value.toStdString();
    }
}
