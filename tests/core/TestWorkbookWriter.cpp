/*
 * Tests WorkbookWriter end to end. Each test writes a workbook through open, writeHeader, writeRow
 * and close, in that order. Python reads it back as JSON through test::ReadWorkbook, which reports
 * cell types, links, pictures, freeze pane and filter. The tests check that only a finished
 * workbook appears under its final name, and that failed writes, missing pictures or lost bytes
 * leave no file behind. The last test covers how a typed output name and a chosen format pick the
 * file's extension.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

#include "../support/Platform.h"
#include "../support/Workbook.h"
#include "items/CsvWriter.h"
#include "items/WorkbookCheck.h"
#include "items/WorkbookWriter.h"
#include "job/StartChecks.h"

#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

using namespace kobarin;

namespace {

// One row with a hard case in each column: text that looks like a formula, leading zeros, an empty
// value, a CRLF, emoji, a javascript: address, a review address of more than 2100 characters and a
// 16-digit number.
ItemRow SampleRow() {
    ItemRow row;
    row[kCode] = QStringLiteral("shop_0123");
    row[kName] = QStringLiteral("=1+1");
    row[kGenre] = QStringLiteral("食品 > 飲料 ① 😀");
    row[kDescription] = QStringLiteral("一行目\r\n二行目 \"引用\"");
    row[kDefaultPrice] = QStringLiteral("1980");
    row[kDiscountedPrice] = QString();
    row[kTaxIncluded] = QStringLiteral("税込");
    row[kFixedPrice] = QStringLiteral("0012");  // not as a number would spell it: text
    row[kPointAmount] = QStringLiteral("19");
    row[kPointTimes] = QStringLiteral("-1.5");
    row[kInStock] = QStringLiteral("在庫あり");
    row[kCondition] = QStringLiteral("新品");
    row[kShipping] = QStringLiteral("+送料無料");
    row[kJanCode] = QStringLiteral("0490123456789");
    row[kIsbn] = QStringLiteral("9784000000000");
    row[kReviewRate] = QStringLiteral("4.50");
    row[kReviewCount] = QStringLiteral("12");
    row[kStoreReviewRate] = QStringLiteral("1234567890123456");  // too long for a double
    row[kStoreId] = QStringLiteral("@shop");
    row[kStoreUrl] = QStringLiteral("https://store.example.jp/shop/");
    row[kImageUrl] = QStringLiteral("javascript:alert(1)");
    row[kReviewUrl] = QStringLiteral("https://review.example.jp/") + QString(2100, u'a');
    row[kStoreReviewUrl] = QStringLiteral("https://shopping.example.jp/store_rating/shop/");
    row[kItemUrl] = QStringLiteral("https://store.example.jp/shop/item.html?x=1#top");
    return row;
}

// A cell as text, the way the CSV spells the value: numbers with the decimals they show.
QString CellText(const QJsonArray& cell) {
    // A cell arrives as [type, value, format]. A null value reads as empty text whatever its type.
    const QString type = cell[0].toString();
    if (cell[1].isNull()) {
        return QString();
    }
    if (type == QLatin1String("n")) {
        const QString format = cell[2].toString();
        // Decimals are the characters after the format's dot. For example, "0.00" has size 4 and
        // its dot at index 1, so 4-1-1 = 2 and 4.5 reads back as "4.50".
        const int decimals =
            format.contains(u'.') ? int(format.size() - format.indexOf(u'.') - 1) : 0;
        return QString::number(cell[1].toDouble(), 'f', decimals);
    }
    return cell[1].toString();
}

// The writer turns each CRLF into one space, so the expected text is the row value with the same
// replacement.
QString ExpectedText(const QString& value) {
    QString text = value;
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return text;
}

class WorkbookWriterTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder, removed at the end. Several tests count every file in it, so
    // a leftover temporary file fails them.
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QJsonObject read(const QString& file) {
        QString report;
        const QJsonObject book = test::ReadWorkbook(file, &report);
        // An empty object means the reader failed; its report goes into the failure message.
        EXPECT_FALSE(book.isEmpty()) << report.toStdString();
        return book;
    }
};

}  // namespace

TEST_F(WorkbookWriterTest, CellsReadBackAsTheCsvValuesWithTheirTypes) {
    KOBARIN_LINUX_ONLY("Python reads the workbook");
    const QString file = path("出力.xlsx");
    WorkbookWriter writer;
    ASSERT_TRUE(writer.open(file));
    ASSERT_TRUE(writer.writeHeader());
    const ItemRow row = SampleRow();
    ASSERT_TRUE(writer.writeRow(row));
    ItemRow second;
    second[kCode] = QStringLiteral("next");
    ASSERT_TRUE(writer.writeRow(second));
    // Rows are already written, yet nothing may exist under the target name until close succeeds.
    EXPECT_FALSE(QFile::exists(file)) << "only a finished workbook takes the final name";
    ASSERT_TRUE(writer.close());
    // After close the folder holds only the workbook, so no temporary file survived the rename.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("出力.xlsx")});
    // A plain file created now gives the default permissions that the workbook must match.
    QFile plain(path("plain.csv"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    EXPECT_EQ(QFile::permissions(file), plain.permissions()) << "made as any new file is";

    const QJsonObject book = read(file);
    EXPECT_EQ(book["sheets"].toInt(), 1);
    EXPECT_EQ(book["freeze"].toString(), QStringLiteral("A2"));
    // The filter spans the header and both data rows, so the two-row body ends on row 3.
    EXPECT_EQ(book["filter"].toString(), QStringLiteral("A1:AB3"));
    const QJsonArray cells = book["cells"].toArray();
    // Three rows: the header, the full sample row and a row holding only a code.
    ASSERT_EQ(cells.size(), 3);
    const QJsonArray header = cells[0].toArray();
    ASSERT_EQ(header.size(), kColumnCount);
    for (int c = 0; c < kColumnCount; ++c) {
        // Header cells carry the CSV header names in the same order.
        EXPECT_EQ(header[c].toArray()[1].toString(), CsvHeaderNames()[c]) << c;
    }
    const QJsonArray values = cells[1].toArray();
    for (int c = 0; c < kColumnCount; ++c) {
        QString expected = ExpectedText(row[static_cast<size_t>(c)]);
        EXPECT_EQ(CellText(values[c].toArray()), expected) << "column " << c + 1;
    }
    // Types: text stays text (no formula, no lost zero), plain numbers are numbers.
    const auto type = [&](Column c) { return values[c].toArray()[0].toString(); };
    // These must stay strings: "=1+1" must not become a formula, "0012" and the barcode must keep
    // their leading zeros, and "+…" and "@shop" must not be parsed. The 16-digit value is too long
    // for a double to hold exactly.
    for (Column c : {kCode, kName, kJanCode, kIsbn, kFixedPrice, kShipping, kStoreId,
                     kStoreReviewRate, kInStock}) {
        EXPECT_EQ(type(c), QStringLiteral("s")) << "column " << c + 1;
    }
    // Plain numeric text, including "-1.5" and "4.50", becomes a number cell.
    for (Column c : {kDefaultPrice, kPointAmount, kPointTimes, kReviewRate, kReviewCount}) {
        EXPECT_EQ(type(c), QStringLiteral("n")) << "column " << c + 1;
    }
    // Web addresses within Excel's limits are links; others and long ones stay plain text.
    const QJsonObject links = book["links"].toObject();
    // Links are keyed by cell reference; row 2 is the first data row.
    EXPECT_EQ(links["X2"].toString(), row[kStoreUrl]);
    EXPECT_EQ(links["AA2"].toString(), row[kStoreReviewUrl]);
    EXPECT_TRUE(links["AB2"].toString().startsWith(QStringLiteral("https://store.example.jp/")));
    EXPECT_FALSE(links.contains(QStringLiteral("Y2")));  // javascript:
    EXPECT_FALSE(links.contains(QStringLiteral("Z2")));  // too long
    // Three of the five addresses qualify: the store, store review and item addresses.
    EXPECT_EQ(writer.linksWritten(), 3);
    // Opened without pictures, the sheet holds none.
    EXPECT_TRUE(book["pictures"].toArray().isEmpty());
}

TEST_F(WorkbookWriterTest, LongTextIsCutToWhatACellHolds) {
    KOBARIN_LINUX_ONLY("Python reads the workbook");
    const QString file = path("long.xlsx");
    WorkbookWriter writer;
    ASSERT_TRUE(writer.open(file));
    ASSERT_TRUE(writer.writeHeader());
    ItemRow row;
    // kMaxCellText-1 x's and then an emoji, which is two UTF-16 units. A cut at kMaxCellText would
    // split the emoji, so the whole emoji and the tail are dropped.
    row[kDescription] = QString(WorkbookWriter::kMaxCellText - 1, u'x') + QStringLiteral("😀tail");
    ASSERT_TRUE(writer.writeRow(row));
    ASSERT_TRUE(writer.close());
    const QJsonObject book = read(file);
    const QString text = book["cells"].toArray()[1].toArray()[kDescription].toArray()[1].toString();
    EXPECT_EQ(text, QString(WorkbookWriter::kMaxCellText - 1, u'x'));  // no half character
}

TEST_F(WorkbookWriterTest, APictureSitsInItsOwnRowScaledIntoItsCell) {
    KOBARIN_LINUX_ONLY("Python reads the workbook");
    QFile png(path("a.jpg"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(test::kSmallPng);
    png.close();
    QFile notAPicture(path("b.jpg"));
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("<html>not found</html>");
    notAPicture.close();

    const QString file = path("pictures.xlsx");
    WorkbookWriter writer;
    // The second argument turns on pictures. This adds a first column ahead of the CSV columns and
    // taller rows.
    ASSERT_TRUE(writer.open(file, true));
    ASSERT_TRUE(writer.writeHeader());
    ItemRow row;
    row[kCode] = QStringLiteral("a");
    // Rows with no picture, with a file that is not an image, and with a real PNG. Only the third
    // row gets a picture, and none of the three is refused.
    ASSERT_TRUE(writer.writeRow(row, QString()));
    ASSERT_TRUE(writer.writeRow(row, path("b.jpg")));
    ASSERT_TRUE(writer.writeRow(row, path("a.jpg")));
    ASSERT_TRUE(writer.close());

    const QJsonObject book = read(file);
    const QJsonArray cells = book["cells"].toArray();
    EXPECT_EQ(cells[0].toArray()[0].toArray()[1].toString(), QStringLiteral("画像"));
    EXPECT_EQ(cells[0].toArray()[1].toArray()[1].toString(), CsvHeaderNames()[0]);
    EXPECT_EQ(cells[3].toArray()[1].toArray()[1].toString(), QStringLiteral("a"));
    // One more column (AC) than without pictures, and four rows: the header plus three.
    EXPECT_EQ(book["filter"].toString(), QStringLiteral("A1:AC4"));
    EXPECT_DOUBLE_EQ(book["defaultRowHeight"].toDouble(), 60.0);
    const QJsonArray pictures = book["pictures"].toArray();
    ASSERT_EQ(pictures.size(), 1);
    const QJsonObject picture = pictures[0].toObject();
    // The row is zero-based, so 3 is the fourth sheet row, the one written with a.jpg.
    EXPECT_EQ(picture["row"].toInt(), 3);
    EXPECT_EQ(picture["col"].toInt(), 0);
    EXPECT_EQ(picture["toRow"].toInt(), 3) << "the picture must stay inside its row";
    // 9525 EMU per pixel is the fixed OOXML conversion (914400 per inch at 96 dpi).
    constexpr int kEmuPerPixel = 9525;
    // The picture is scaled into a square box of kPictureBoxPixels. The wider side fills the box
    // and the height keeps the test image's proportion, here half.
    EXPECT_EQ(picture["widthEmu"].toInt(), WorkbookWriter::kPictureBoxPixels * kEmuPerPixel);
    EXPECT_EQ(picture["heightEmu"].toInt(), WorkbookWriter::kPictureBoxPixels / 2 * kEmuPerPixel);
    EXPECT_EQ(picture["md5"].toString(),
              QString::fromLatin1(
                  QCryptographicHash::hash(test::kSmallPng, QCryptographicHash::Md5).toHex()))
        << "the picture keeps the file's own bytes";
}

TEST_F(WorkbookWriterTest, AFailureLeavesNoWorkbookBehind) {
    WorkbookWriter refused;
    // A missing folder fails open itself, and the message names the file.
    const Status status = refused.open(QStringLiteral("/nonexistent-folder/out.xlsx"));
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().contains(QStringLiteral("out.xlsx")));

    // A picture that is gone when the workbook is put together fails the whole file.
    QFile png(path("gone.jpg"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(test::kSmallPng);
    png.close();
    const QString file = path("failed.xlsx");
    WorkbookWriter writer;
    ASSERT_TRUE(writer.open(file, true));
    ASSERT_TRUE(writer.writeHeader());
    // writeRow only records the picture's path. The file is read when close assembles the package,
    // so removing it now makes close fail.
    ASSERT_TRUE(writer.writeRow(ItemRow{}, path("gone.jpg")));
    ASSERT_TRUE(QFile::remove(path("gone.jpg")));
    const Status closed = writer.close();
    ASSERT_FALSE(closed);
    EXPECT_TRUE(closed.error().contains(QStringLiteral("failed.xlsx")));
    // Hidden files are listed too, so no temporary file may remain after the failed close.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

#ifdef Q_OS_WIN
// No file-size limit to set here; the tests that need one are skipped.
class SizeLimit final {
public:
    // Stubs, so the tests compile on Windows; the tests that need a limit skip themselves there.
    void set(long long) {}
    void lift() {}
};
#else
// A file-size limit set for a while: writes past it fail as on a full disk (EFBIG), and the
// signal that would end the process is ignored, as the programs do.
class SizeLimit final {
public:
    // Saves the previous SIGXFSZ handler and the current limits so the destructor can restore
    // both.
    SizeLimit() : m_signal(std::signal(SIGXFSZ, SIG_IGN)) { getrlimit(RLIMIT_FSIZE, &m_saved); }
    ~SizeLimit() {
        lift();
        std::signal(SIGXFSZ, m_signal);
    }
    // Only the soft limit changes. The hard limit stays as saved, so lift can raise the soft limit
    // back without privileges.
    void set(rlim_t bytes) {
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        // ASSERT_EQ works here because set returns void; on failure it ends only this call.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &m_saved); }

private:
    rlimit m_saved{};
    void (*m_signal)(int);
};
#endif

TEST_F(WorkbookWriterTest, AWriteRefusedForAMomentFailsTheWorkbookAndLeavesNoFile) {
    KOBARIN_LINUX_ONLY("a file-size limit (setrlimit)");
    // Each case lets some writes fail and then lets them succeed again, as a disk that is full
    // for a moment does: once while rows go to the library's temporary file, once while the
    // library copies them into the package (whose own, packed writes stay under the limit).
    struct Case {
        const char* name;
        bool whileAssembling;
    };
    // The first case limits writes while rows stream out; the second limits them only during
    // assembly.
    for (const Case c : {Case{"rows.xlsx", false}, Case{"package.xlsx", true}}) {
        // One limit object per case, so its destructor restores the limit and the signal before
        // the next case.
        SizeLimit limit;
        const QString file = path(c.name);
        WorkbookWriter writer;
        ASSERT_TRUE(writer.open(file));
        ASSERT_TRUE(writer.writeHeader());
        if (c.whileAssembling) {
            // beforeAssembly runs just before the package is built. 256 KiB is enough for the
            // compressed parts but not for copying the uncompressed rows.
            writer.beforeAssembly = [&] { limit.set(256 * 1024); };
        } else {
            // 64 KiB is reached while rows stream out, so a writeRow is refused.
            limit.set(64 * 1024);
        }
        bool refused = false;
        // At most 400 rows. The limit lifts after the 201st, so later writes can succeed again
        // even though earlier ones were lost.
        for (int i = 0; i < 400 && !refused; ++i) {
            refused = !writer.writeRow(SampleRow());
            if (i == 200) {
                limit.lift();  // the disk has room again
            }
        }
        const Status closed = writer.close();
        limit.lift();
        // Close must still fail, because a write lost earlier cannot be recovered by later
        // successes.
        EXPECT_FALSE(closed) << c.name;
        EXPECT_TRUE(closed.error().contains(QString::fromUtf8(c.name))) << c.name;
        // With the limit on rows, the refusal shows at writeRow. During assembly no row is refused
        // and only close fails.
        EXPECT_EQ(refused, !c.whileAssembling) << "a row is refused as soon as it is lost";
        EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()) << c.name;
    }
}

// Repacks a workbook with one part changed as a lost write changes it (4 KiB gone from its
// middle, or its end cut off); each part keeps a checksum of what it now holds. Prints the
// bytes of rows between the sheet's sheetData tags in the original.
const char* const kRepack = R"(
import sys, zipfile
src, out, part, cut = sys.argv[1:5]
with zipfile.ZipFile(src) as z, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as w:
    for info in z.infolist():
        data = z.read(info.filename)
        if info.filename == "xl/worksheets/sheet1.xml":
            print(data.index(b"</sheetData>") - data.index(b"<sheetData>") - len(b"<sheetData>"))
        if info.filename == part:
            data = data[: len(data) // 2] + data[len(data) // 2 + 4096 :] if cut == "middle" else data[:-100]
        w.writestr(info.filename, data)
)";

TEST_F(WorkbookWriterTest, APackageReadBackFindsAPartThatLostWrites) {
    KOBARIN_LINUX_ONLY("Python repacks the workbook");
    const QString file = path("whole.xlsx");
    WorkbookWriter writer;
    ASSERT_TRUE(writer.open(file));
    ASSERT_TRUE(writer.writeHeader());
    ItemRow row = SampleRow();
    row[kReviewUrl] = QStringLiteral("https://review.example.jp/item");
    // 300 rows make the sheet part large enough that cutting 4096 bytes from its middle still
    // leaves a part to read.
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(writer.writeRow(row));
    }
    ASSERT_TRUE(writer.close());
    struct Case {
        const char* part;
        const char* cut;
        bool whole;
    };
    // An untouched repack must still count as whole; every cut part, including the relations and
    // styles parts, must not.
    const Case cases[] = {
        {"", "", true},
        {"xl/worksheets/sheet1.xml", "middle", false},
        {"xl/worksheets/sheet1.xml", "end", false},
        {"xl/worksheets/_rels/sheet1.xml.rels", "end", false},
        {"xl/styles.xml", "middle", false},
    };
    for (const Case& c : cases) {
        QProcess repack;
        // The arguments are source, output, the part to damage and how to cut it. An empty part
        // name damages nothing.
        repack.start("/usr/bin/python3",
                     {"-c", kRepack, file, path("repacked.xlsx"), c.part, c.cut});
        ASSERT_TRUE(repack.waitForFinished(60000));
        ASSERT_EQ(repack.exitCode(), 0) << repack.readAllStandardError().toStdString();
        // The script prints the byte count between the sheetData tags of the original sheet.
        const qint64 rowBytes = repack.readAllStandardOutput().trimmed().toLongLong();
        ASSERT_GT(rowBytes, 0);
        const QByteArray sheet = "xl/worksheets/sheet1.xml";
        EXPECT_EQ(WorkbookIsWhole(path("repacked.xlsx"), sheet, rowBytes), c.whole)
            << c.part << " " << c.cut;
        // One byte more than the true row size must be rejected in every case, so the count is
        // checked exactly.
        EXPECT_FALSE(WorkbookIsWhole(path("repacked.xlsx"), sheet, rowBytes + 1));
    }
    // The untouched workbook fails when asked for a sheet part it does not contain.
    EXPECT_FALSE(WorkbookIsWhole(file, "xl/worksheets/sheet2.xml", 1))
        << "a package without the sheet it should hold";
}

TEST_F(WorkbookWriterTest, ASheetWithAsManyLinksAsExcelTakesIsFinishedWhole) {
    // The list of links follows the rows in the sheet: megabytes of markup to read back.
    WorkbookWriter writer;
    ASSERT_TRUE(writer.open(path("links.xlsx")));
    ASSERT_TRUE(writer.writeHeader());
    // Five addresses per row over kMaxLinks/5 + 2 rows give at least kMaxLinks + 6 candidates, so
    // the cap is reached.
    const int rows = WorkbookWriter::kMaxLinks / 5 + 2;
    for (int i = 0; i < rows; ++i) {
        ItemRow row;
        for (const Column c : {kStoreUrl, kImageUrl, kReviewUrl, kStoreReviewUrl, kItemUrl}) {
            row[c] = QStringLiteral("https://example.jp/%1/%2").arg(int(c)).arg(i);
        }
        ASSERT_TRUE(writer.writeRow(row));
    }
    ASSERT_TRUE(writer.close());
    // Links stop at kMaxLinks, and the workbook is still written and closed.
    EXPECT_EQ(writer.linksWritten(), WorkbookWriter::kMaxLinks);
    EXPECT_TRUE(QFile::exists(path("links.xlsx")));
}

TEST_F(WorkbookWriterTest, ANameTakenMeanwhileKeepsTheWorkbookUnderTheNextFreeName) {
    KOBARIN_LINUX_ONLY("Python reads the workbook");
    // The QFile closes when the lambda returns, so the bytes are on disk before close runs.
    const auto put = [&](const char* name, const QByteArray& bytes) {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    WorkbookWriter writer;
    ASSERT_TRUE(writer.open(path("list.xlsx")));
    ASSERT_TRUE(writer.writeHeader());
    ASSERT_TRUE(writer.writeRow(SampleRow()));
    // Both names are taken after open, while the workbook is still being written.
    put("list.xlsx", "another program's");
    put("list (2).xlsx", "an earlier copy");
    ASSERT_TRUE(writer.close());
    // "list.xlsx" and "list (2).xlsx" are taken, so the numbering continues to (3) rather than
    // overwriting.
    EXPECT_EQ(writer.finalPath(), path("list (3).xlsx"));
    // Header plus the one sample row.
    EXPECT_EQ(read(path("list (3).xlsx"))["cells"].toArray().size(), 2);
    QFile theirs(path("list.xlsx"));
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "another program's");
    // Theirs, the earlier copy and the workbook; nothing is overwritten and no temporary file is
    // left.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(WorkbookWriterTest, AJobRemovesTheTemporaryFilesAKilledJobIntoTheSameNameLeft) {
    // These match "<target>.<eight lowercase hex>.tmp" for this target, so open removes them.
    const QStringList mine = {"[out].xlsx.0123abcd.tmp", "[out].xlsx.ffffffff.tmp"};
    // Each of these differs in one detail: another target, an extra prefix, seven or nine hex
    // digits, or a trailing suffix. The brackets in the name must be taken literally, not as a
    // pattern.
    QStringList others = {"other.xlsx.0123abcd.tmp",  "o.xlsx.0123abcd.tmp",
                          "x[out].xlsx.0123abcd.tmp", "[out].xlsx.0123abc.tmp",
                          "[out].xlsx.0123abcd.tmp~", "[out].xlsx.0123abcd.tmp.x",
                          "[out].xlsx.01234abcd.tmp"};
#ifndef Q_OS_WIN
    // Uppercase hex differs only where file names are case-sensitive.
    others << "[out].xlsx.0123ABCD.tmp";  // on Windows the same name as one of ours
#endif
    for (const QString& name : mine + others) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    WorkbookWriter writer;
    ASSERT_TRUE(writer.open(path("[out].xlsx")));
    ASSERT_TRUE(writer.writeHeader());
    ASSERT_TRUE(writer.close());
    QStringList expected = others + QStringList{"[out].xlsx"};
    expected.sort();
    // Everything except our leftovers remains, plus the new workbook.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

TEST(OutputNames, TheNameOrTheChosenFormatDecidesTheFile) {
    struct Case {
        QString typed;
        std::optional<OutputFormat> format;
        QString path;
        OutputFormat result;
    };
    // No format keeps a typed .xlsx, in any case, and adds .csv otherwise. A chosen format appends
    // its extension unless the name already ends with it. An .xlsx folder name does not count as
    // the extension.
    const Case cases[] = {
        {"out", std::nullopt, "out.csv", OutputFormat::Csv},
        {"out.XLSX", std::nullopt, "out.XLSX", OutputFormat::Workbook},
        {"out.txt", std::nullopt, "out.txt.csv", OutputFormat::Csv},
        {"out", OutputFormat::Workbook, "out.xlsx", OutputFormat::Workbook},
        {"out.csv", OutputFormat::Workbook, "out.csv.xlsx", OutputFormat::Workbook},
        {"out.xlsx", OutputFormat::Csv, "out.xlsx.csv", OutputFormat::Csv},
        {"dir.xlsx/out", std::nullopt, "dir.xlsx/out.csv", OutputFormat::Csv},
    };
    for (const Case& c : cases) {
        const QString path = WithOutputExtension(c.typed, c.format);
        EXPECT_EQ(path, c.path) << c.typed.toStdString();
        // The format read back from the final path must match the one chosen.
        EXPECT_EQ(OutputFormatOf(path), c.result) << c.typed.toStdString();
    }
}
