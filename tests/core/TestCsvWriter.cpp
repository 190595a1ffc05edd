#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "items/CsvWriter.h"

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
    ASSERT_TRUE(writer.openToContinue(path, CsvEncoding::Utf8, kept));
    ASSERT_TRUE(writer.writeRow(second));
    EXPECT_EQ(writer.size(), expected.size());
    ASSERT_TRUE(writer.close());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), expected);
}
