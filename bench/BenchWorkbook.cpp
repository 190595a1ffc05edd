// Memory and size of a workbook job's output: writes N listing rows through WorkbookWriter and
// prints the peak resident memory and the file size. One process per measurement, so each peak
// is its own. Usage: kobarin_bench_workbook ROWS links|text|csv OUT [PICTURE]
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <string>

#include "items/CsvWriter.h"
#include "items/WorkbookWriter.h"

using namespace kobarin;

namespace {

long ResidentKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(line.find(':') + 1));
        }
    }
    return -1;
}

// A picture of its own for every row, as a job saves them: the given file with a few bytes
// after its end (which JPEG readers ignore), so no two are alike.
QString PictureFor(const QByteArray& picture, const QTemporaryDir& dir, int i) {
    const QString path = dir.filePath(QStringLiteral("%1.jpg").arg(i));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(picture + QByteArray::number(i));
    }
    return path;
}

// A listing as the service gives them: Japanese text, numbers, and five addresses.
ItemRow Listing(int i, bool links) {
    const QString web = links ? QStringLiteral("https://") : QStringLiteral("");
    const QString code = QStringLiteral("store-%1_item%2").arg(i % 97).arg(i);
    ItemRow row;
    row[kCode] = code;
    row[kName] =
        QStringLiteral("【送料無料】国産 天然水 2L×12本 ミネラルウォーター 非常用 %1").arg(i);
    row[kGenre] = QStringLiteral("食品 > 水、ソフトドリンク > 水、ミネラルウォーター");
    row[kDescription] = QStringLiteral("採水地の自然の恵みをそのままお届けします。").repeated(8);
    row[kHeadline] = QStringLiteral("まとめ買いでお得！あす楽対応");
    row[kDefaultPrice] = QString::number(1000 + i % 5000);
    row[kTaxIncluded] = QStringLiteral("税込");
    row[kPointAmount] = QString::number(10 + i % 50);
    row[kPointTimes] = QStringLiteral("1");
    row[kInStock] = QStringLiteral("在庫あり");
    row[kCondition] = QStringLiteral("新品");
    row[kShipping] = QStringLiteral("送料無料");
    row[kBrand] = QStringLiteral("サンプル");
    row[kJanCode] = QStringLiteral("49%1").arg(i, 11, 10, QLatin1Char('0'));
    row[kReviewRate] = QStringLiteral("4.52");
    row[kReviewCount] = QString::number(i % 300);
    row[kStoreReviewRate] = QStringLiteral("4.61");
    row[kStoreReviewCount] = QStringLiteral("12345");
    row[kStoreId] = QStringLiteral("store-%1").arg(i % 97);
    row[kStoreName] = QStringLiteral("サンプル商店 %1号店").arg(i % 97);
    row[kStoreUrl] = web + QStringLiteral("store.shopping.yahoo.co.jp/store-%1/").arg(i % 97);
    row[kImageUrl] = web + QStringLiteral("item-shopping.c.yimg.jp/i/l/%1").arg(code);
    row[kReviewUrl] =
        web +
        QStringLiteral("shopping.yahoo.co.jp/review/item/list?store_id=s&page_key=%1").arg(code);
    row[kStoreReviewUrl] =
        web +
        QStringLiteral("shopping.yahoo.co.jp/store_rating/store-%1/store/review/").arg(i % 97);
    row[kItemUrl] =
        web + QStringLiteral("store.shopping.yahoo.co.jp/store-%1/%2.html").arg(i % 97).arg(code);
    return row;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ROWS links|text|csv OUT [PICTURE]\n", argv[0]);
        return 2;
    }
    const int rows = std::atoi(argv[1]);
    const std::string mode = argv[2];
    const QString out = QString::fromLocal8Bit(argv[3]);
    QByteArray picture;
    if (argc > 4) {
        QFile file(QString::fromLocal8Bit(argv[4]));
        picture = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // As a job's start does: the file of an earlier measurement is replaced.
    if (QFileInfo::exists(out) && !QFile::remove(out)) {
        std::fprintf(stderr, "cannot replace %s\n", argv[3]);
        return 1;
    }
    QTemporaryDir pictures(QFileInfo(out).absolutePath() + QStringLiteral("/pictures-XXXXXX"));
    long beforeClose = 0;
    bool ok = true;
    if (mode == "csv") {
        CsvWriter csv;
        ok = csv.open(out) && csv.writeHeader();
        for (int i = 0; ok && i < rows; ++i) {
            ok = static_cast<bool>(csv.writeRow(Listing(i, true)));
        }
        beforeClose = ResidentKiB("VmHWM");
        ok = ok && csv.close();
    } else {
        WorkbookWriter book;
        ok = book.open(out, !picture.isEmpty()) && book.writeHeader();
        for (int i = 0; ok && i < rows; ++i) {
            const QString file = picture.isEmpty() ? QString() : PictureFor(picture, pictures, i);
            ok = static_cast<bool>(book.writeRow(Listing(i, mode == "links"), file));
        }
        beforeClose = ResidentKiB("VmHWM");
        ok = ok && book.close();
    }
    std::printf(
        "%d rows %s%s: peak RSS while writing %ld KiB, after finishing %ld KiB, file %lld KiB\n",
        rows, mode.c_str(), picture.isEmpty() ? "" : "+pictures", beforeClose, ResidentKiB("VmHWM"),
        QFileInfo(out).size() / 1024);
    return ok ? 0 : 1;
}
