#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "items/CsvWriter.h"
#include "text/Codepage.h"

using namespace kobarin;

TEST(CsvWriter, HeaderIs28QuotedNamesIn409BytesOfShiftJis) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    CsvWriter writer;
    ASSERT_TRUE(writer.open(path));
    ASSERT_TRUE(writer.writeHeader());
    ASSERT_TRUE(writer.close());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 409 + 2);
    EXPECT_TRUE(bytes.endsWith("\"\r\n"));
    EXPECT_TRUE(
        bytes.startsWith("\"\x8f\xa4\x95\x69\x83\x52\x81\x5b\x83\x68\",\""));  // "商品コード","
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
    if (!QFile::exists(QStringLiteral("/dev/full"))) {
        GTEST_SKIP() << "no /dev/full here";
    }
    CsvWriter writer;
    ASSERT_TRUE(writer.open(QStringLiteral("/dev/full")));
    const Status header = writer.writeHeader();
    const Status closed = writer.close();
    EXPECT_FALSE(header && closed);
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
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    CsvWriter writer;
    ASSERT_TRUE(writer.open(path));
    ASSERT_TRUE(writer.writeHeader());
    ASSERT_TRUE(writer.close());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray line = file.readAll().chopped(2);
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
