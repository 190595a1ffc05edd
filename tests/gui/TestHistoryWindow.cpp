/*
 * Tests the listing history as the main window and its dialogs use it. Four areas are covered: the
 * options switch and its [History] section in the settings file, a job that records two days of a
 * served catalogue and reports the changes, history files that fail their check at open, and the
 * dialog that lists the last run's changes and charts one listing. init gives each test a fresh
 * temporary folder and fake dialogs. open() builds the window over that folder's settings file,
 * and close() runs before the file is read back. Helpers record runs straight through
 * HistoryRecorder and read CP932 changes files back.
 */
#include <sqlite3.h>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "../support/Child.h"
#include "../support/QtTestMain.h"
#include "../support/QuickJob.h"
#include "../support/StandIn.h"
#include "../support/TimeScale.h"
#include "FakeDialogs.h"
#include "HistoryDialog.h"
#include "OptionsDialog.h"
#include "PriceChart.h"
#include "TestHome.h"
#include "Unikobarin.h"
#include "history/HistoryRecorder.h"
#include "history/ListingHistory.h"
#include "text/Codepage.h"

using namespace kobarin;
using kobarin::test::Bound;

namespace {

// The completion question. End messages are expected to finish with it, after any counts line.
const QString kDone =
    QStringLiteral("商品情報の取得が完了しました。\n保存したファイルを開きますか？");

// Returns an empty array when the file cannot be opened, so a missing file and an empty one read
// the same.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the whole array was written. Truncate drops any longer content the file held
// before.
bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The first value of each data line of a changes file (CP932, every value quoted).
QStringList KindsIn(const QString& changesCsv) {
    // mid(1) skips the header line. section takes the text before the first comma, and the quotes
    // are then stripped; this holds because every value is quoted and a kind has no comma in it.
    QStringList kinds;
    const QString text = Codepage::FromCp932(ReadAll(changesCsv));
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1)) {
        kinds.append(line.section(u',', 0, 0).remove(u'"'));
    }
    return kinds;
}

// The counts line as the changes file's rows give it.
QString CountsOf(const QStringList& kinds) {
    // Counts the five kinds in a fixed order. For example, kinds of one 値下がり and two 掲載終了 give 0,
    // 1, 0, 0 and 2 in the five places.
    return QStringLiteral("新規 %1件、値下がり %2件、値上がり %3件、在庫切れ %4件、掲載終了 %5件")
        .arg(kinds.count(QStringLiteral("新規")))
        .arg(kinds.count(QStringLiteral("値下がり")))
        .arg(kinds.count(QStringLiteral("値上がり")))
        .arg(kinds.count(QStringLiteral("在庫切れ")))
        .arg(kinds.count(QStringLiteral("掲載終了")));
}

// Sets only the columns the recorder is fed here. The URL is built from the code, so every
// listing's row differs.
ItemRow Listing(const QString& code, const QString& price, bool inStock) {
    ItemRow row;
    row[kCode] = code;
    row[kName] = QStringLiteral("商品 ") + code;
    row[kStoreName] = QStringLiteral("テスト店");
    row[kDefaultPrice] = price;
    row[kInStock] = inStock ? QStringLiteral("在庫あり") : QStringLiteral("在庫無し");
    row[kItemUrl] = QStringLiteral("https://store.example/") + code;
    return row;
}

// One run of watch "w", its one genre entry read whole.
bool RecordRun(const QString& path, const QList<ItemRow>& rows) {
    // Each step runs only if the one before succeeded, through the && chain. Opening the recorder
    // anew on every call makes a second call a later run after the first. The page goes in as
    // entry 0, and that entry is marked done whole before the run ends.
    auto recorder = HistoryRecorder::open(path);
    return recorder && recorder.value()->beginRun(QStringLiteral("w"), false) &&
           recorder.value()->recordPage(rows, 0) && recorder.value()->entryDone(0, true) &&
           recorder.value()->endRun(true);
}

// Reads through the model in its current row order, so after a sort the list follows the sorted
// rows.
QStringList ColumnTexts(const QTableView* table, int column) {
    QStringList values;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        values.append(table->model()->index(row, column).data().toString());
    }
    return values;
}

// Keeps only the y of each chart point, the price the tests compare.
QList<qreal> Heights(const QList<QPointF>& points) {
    QList<qreal> heights;
    for (const QPointF& p : points) {
        heights.append(p.y());
    }
    return heights;
}

}  // namespace

// The history of listings in the window: its switch, a job that records, a file that fails
// its check, and the 履歴 dialog.
class TestHistoryWindow : public QObject {
    Q_OBJECT

private:
    // Built with the test object, so HOME points at the test's own folder before any window is
    // made in these tests.
    test::TestHome home;
    // Recreated in init, so every test starts from an empty folder and a settings file that does
    // not exist yet.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<test::FakeDialogs> dialogs;
    std::unique_ptr<TFrmMain> window;
    // Row index 1 is the child genre that useStandIn ticks.
    GenreCatalog catalog = GenreCatalog::FromRows({"0:2498:食品", "1:37019:コート"});

    QString file(const QString& name) const { return dir->filePath(name); }
    QString settings() const { return file(QStringLiteral("kbr.ini")); }
    // The processEvents after the window is exposed runs the posted settings load, so the tests
    // see the file's values rather than the defaults.
    void open() {
        window = std::make_unique<TFrmMain>(*dialogs, catalog, settings());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();  // the settings load posted when shown
    }
    void close() {
        // The window is closed before it is destroyed; the tests read the settings file only after
        // this.
        window->close();
        window.reset();
    }
    QPushButton* start() { return test::Child<QPushButton>(window.get(), "btnAction"); }
    void pressOptions() { test::Child<QToolButton>(window.get(), "spbOptions")->click(); }
    // Jobs of the one genre, all its listings, against the stand-in without pauses.
    void useStandIn(const test::StandIn& standIn) {
        // A maxHits of 1000 is above both catalogue sizes served here (60 and 150), so every
        // listing of the genre is fetched.
        JobSpec quick = test::QuickJob(standIn.endpoint(), QStringLiteral("e2e-app"));
        quick.options.maxHits = 1000;
        window->setJobTemplate(quick);
        // Ticks row 1 of the catalogue, the genre the server fills.
        window->genreChecks().ApplyCheck(1, true);
    }
    // Such a job into `name`, run to its end.
    void runJob(const test::StandIn& standIn, const QString& name) {
        // savePath answers the save dialog with a file in the temporary folder. The job counts as
        // over once the start button is enabled again, within Bound(60000).
        useStandIn(standIn);
        dialogs->savePath = file(name);
        start()->click();
        QTRY_VERIFY_WITH_TIMEOUT(start()->isEnabled(), Bound(60000));
    }

private slots:
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        dialogs = std::make_unique<test::FakeDialogs>();
    }
    // Only the window is dropped here; dir and dialogs are replaced by the next init.
    void cleanup() { window.reset(); }

    // The switch is "[History] Enabled"; a file that never had it on keeps its shape, and the
    // database is the one the file names, beside it.
    void theSwitchIsKeptInTheSettingsFile() {
        // The dialog starts with the box off, and historyEnabled follows the box directly.
        OptionsDialog dialog{JobOptions{}};
        auto* box = test::Child<QCheckBox>(&dialog, "chkHistory");
        QCOMPARE(box->text(), QStringLiteral(" 履歴を記録して前回との違いを出力する(&H)"));
        QVERIFY(!dialog.historyEnabled());
        box->setChecked(true);
        QVERIFY(dialog.historyEnabled());

        // With no History section in the file, the database sits beside the settings file under
        // the default name, and closing adds no section.
        open();
        QCOMPARE(window->historyPath(), file(QStringLiteral("kobarin-history.sqlite")));
        close();
        QVERIFY(!ReadAll(settings()).contains("[History]"));

        open();
        // historyAnswer is the switch value the fake options dialog hands back. shownHistory is
        // the value the window passed in: false here, since the file had no section yet.
        dialogs->historyAnswer = true;
        dialogs->optionsAnswer = JobOptions{};
        pressOptions();
        QCOMPARE(dialogs->shownHistory, false);
        close();
        QVERIFY(ReadAll(settings()).contains("\r\n[History]\r\nEnabled=1\r\n"));

        open();
        dialogs->historyAnswer = false;
        pressOptions();
        QCOMPARE(dialogs->shownHistory, true);
        close();
        QVERIFY(ReadAll(settings()).contains("\r\n[History]\r\nEnabled=0\r\n"));

        // The Database key holds a relative path. It is resolved against the settings file's
        // folder and written back as it was.
        QByteArray named = ReadAll(settings());
        named.replace("Enabled=0\r\n", "Enabled=1\r\nDatabase=sub/mine.sqlite\r\n");
        QVERIFY(WriteAll(settings(), named));
        open();
        QVERIFY(window->historyEnabled());
        QCOMPARE(window->historyPath(), file(QStringLiteral("sub/mine.sqlite")));
        close();
        QVERIFY(ReadAll(settings()).contains("Database=sub/mine.sqlite\r\n"));
    }

    // Two days of the stand-in's catalogue: the second job writes the changes beside its CSV
    // and its end counts them, as kobarin-cli's summary does; the 履歴 dialog of the ≡ button
    // shows that run.
    void aJobWithHistoryWritesTheChangesAndItsEndCountsThem() {
        // Both days serve 150 listings in genre 37019. day1 differs in its day and seed, and its
        // run is expected to show at least price drops and ended listings against day0.
        test::StandIn day0(file("served0.jsonl"), {"--genre-size", "37019=150"});
        test::StandIn day1(file("served1.jsonl"),
                           {"--genre-size", "37019=150", "--day", "1", "--seed", "1"});
        QVERIFY(day0.ok() && day1.ok());
        // The section is written before open, so the window starts with history on.
        QVERIFY(WriteAll(settings(), "[History]\r\nEnabled=1\r\n"));
        open();
        runJob(day0, QStringLiteral("day0.csv"));
        // The first run has nothing to compare with, so all 150 listings count as new.
        QCOMPARE(
            dialogs->texts().last(),
            QStringLiteral("新規 150件、値下がり 0件、値上がり 0件、在庫切れ 0件、掲載終了 0件\n") +
                kDone);
        QVERIFY(QFile::exists(file("kobarin-history.sqlite")));

        runJob(day1, QStringLiteral("day1.csv"));
        const QStringList kinds = KindsIn(file("day1.changes.csv"));
        QVERIFY(kinds.contains(QStringLiteral("値下がり")) &&
                kinds.contains(QStringLiteral("掲載終了")));
        // The end message's counts must agree with the changes file, each kind counted from its
        // rows.
        QCOMPARE(dialogs->texts().last(), CountsOf(kinds) + u'\n' + kDone);

        // pressHistory makes the fake options dialog take the history path. The HistoryView it
        // receives is recorded, then shown here by hand once the window is closed.
        dialogs->pressHistory = true;
        pressOptions();
        QCOMPARE(dialogs->historyViews.size(), 1);
        const HistoryView view = dialogs->historyViews.first();
        QCOMPARE(view.databasePath, file("kobarin-history.sqlite"));
        close();
        HistoryDialog shown(view);
        auto* table = test::Child<QTableView>(&shown, "tblChanges");
        QCOMPARE(table->model()->rowCount(), kinds.size());
        // The window's own watch has a recorded run, so the fallback note about the last recorded
        // fetch is absent.
        QVERIFY(!test::Child<QLabel>(&shown, "lblHistorySummary")
                     ->text()
                     .contains(QStringLiteral("最後に記録された取得")));
    }

    // A file that fails its check at open is named, and left byte for byte as it was: No
    // starts nothing, Yes runs the job without history.
    void aHistoryFileThatFailsItsCheckAsksAndIsLeftAlone() {
        // Sixty listings keep each case's job short.
        test::StandIn standIn(file("served.jsonl"), {"--genre-size", "37019=60"});
        QVERIFY(standIn.ok());
        const QString db = file(QStringLiteral("kobarin-history.sqlite"));
        struct Case {
            const char* name;
            std::function<void()> make;
            QString says;
        };
        // The damaged case fills the file with the SQLite header text repeated 300 times, so the
        // file is not a valid database. The newer case makes a valid database whose user_version
        // is 99, which the window is expected to call newer.
        const QList<Case> cases = {
            {"damaged", [&] { QVERIFY(WriteAll(db, QByteArray("SQLite format 3").repeated(300))); },
             QStringLiteral("壊れています")},
            {"newer",
             [&] {
                 sqlite3* handle = nullptr;
                 QCOMPARE(sqlite3_open(db.toUtf8().constData(), &handle), SQLITE_OK);
                 sqlite3_exec(handle, "CREATE TABLE t(x); PRAGMA user_version=99;", nullptr,
                              nullptr, nullptr);
                 sqlite3_close(handle);
             },
             QStringLiteral("新しい版")},
        };
        for (const Case& c : cases) {
            // The previous case's file is removed first, so each make() starts from nothing.
            QFile::remove(db);
            c.make();
            // This copy is what the file must still equal byte for byte after both starts.
            const QByteArray before = ReadAll(db);
            QVERIFY2(!before.isEmpty(), c.name);
            QVERIFY(WriteAll(settings(), "[History]\r\nEnabled=1\r\n"));
            open();
            // Only the check's question is expected, answered No. So no save dialog is asked for
            // and nothing starts.
            dialogs->messages.clear();
            dialogs->saveCalls.clear();
            dialogs->answers = {kAnswerNo};
            useStandIn(standIn);
            start()->click();
            QCOMPARE(dialogs->messages.size(), 1);
            QVERIFY2(dialogs->texts()[0].contains(c.says), qPrintable(dialogs->texts()[0]));
            // The question names the file in native separators.
            QVERIFY2(dialogs->texts()[0].contains(QDir::toNativeSeparators(db)), c.name);
            QVERIFY(dialogs->texts()[0].endsWith(
                QStringLiteral("履歴を記録せずに取得を開始しますか？")));
            QCOMPARE(dialogs->messages[0].flags, kQuestionDefaultNo);
            QVERIFY2(dialogs->saveCalls.isEmpty(), c.name);  // nothing started
            QVERIFY(start()->isEnabled());

            // Yes runs the job without history. The CSV is written, no changes file is made, and
            // the end message is the plain completion text.
            dialogs->answers = {kAnswerYes};
            runJob(standIn, QStringLiteral("%1.csv").arg(c.name));
            QVERIFY2(QFile::exists(file(QStringLiteral("%1.csv").arg(c.name))), c.name);
            QVERIFY(!QFile::exists(file(QStringLiteral("%1.changes.csv").arg(c.name))));
            QCOMPARE(dialogs->texts().last(), kDone);
            close();
            // The file still matches its earlier bytes, and neither a -wal nor a -journal file was
            // left beside it.
            QVERIFY2(ReadAll(db) == before, c.name);
            QVERIFY(!QFile::exists(db + "-wal") && !QFile::exists(db + "-journal"));
        }
    }

    // The last run's changes in a table that sorts figures as numbers; the selected listing's
    // picture and its price over time, out-of-stock stretches shaded.
    void theHistoryDialogListsTheLastRunAndDrawsTheSelectedListing() {
        // Against this first run, the second gives: A drops from 1000 to 900, B goes out of stock
        // at 2000, C is gone, D stays 500, E is new, F rises to 1050, and G rises to 1100.
        const QString db = file(QStringLiteral("h.sqlite"));
        QVERIFY(RecordRun(db, {Listing("A", "1000", true), Listing("B", "2000", true),
                               Listing("C", "3000", true), Listing("D", "500", true),
                               Listing("F", "1000", true), Listing("G", "100", true)}));
        QVERIFY(RecordRun(db, {Listing("A", "900", true), Listing("B", "2000", false),
                               Listing("D", "500", true), Listing("E", "700", true),
                               Listing("F", "1050", true), Listing("G", "1100", true)}));
        const QString images = file(QStringLiteral("images"));
        QVERIFY(QDir().mkpath(images));
        // Only A has a picture, named by its code, so A shows one and B shows none.
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(images + QStringLiteral("/A.jpg")));

        HistoryDialog dialog(HistoryView{db, QStringLiteral("w"), images});
        dialog.show();
        auto* table = test::Child<QTableView>(&dialog, "tblChanges");
        // Rows follow the order of the kinds: new, drop, rise, out of stock, ended. The two rises
        // appear as F then G.
        QCOMPARE(ColumnTexts(table, 0),
                 (QStringList{"新規", "値下がり", "値上がり", "値上がり", "在庫切れ", "掲載終了"}));
        QCOMPARE(ColumnTexts(table, 1), (QStringList{"E", "A", "F", "G", "B", "C"}));
        QCOMPARE(table->model()->columnCount(), 9);
        QCOMPARE(table->model()->headerData(8, Qt::Horizontal).toString(),
                 QStringLiteral("前回の確認日時"));
        // Row 1 is A: 900 − 1000 gives −100 in column 6, and −100 / 1000 gives −10.0 percent in
        // column 7.
        QCOMPARE(ColumnTexts(table, 6)[1], QStringLiteral("-100"));
        QCOMPARE(ColumnTexts(table, 7)[1], QStringLiteral("-10.0"));
        // Sorted as numbers, the empty figures of E and C come first, then −100 (A), 0 (B, same
        // price but out of stock), 50 (F) and 1000 (G). A text sort would put 1000 before 50.
        table->horizontalHeader()->setSortIndicator(6, Qt::AscendingOrder);  // 差額, as numbers
        QCOMPARE(ColumnTexts(table, 6), (QStringList{"", "", "-100", "0", "50", "1000"}));
        QVERIFY(test::Child<QLabel>(&dialog, "lblHistorySummary")
                    ->text()
                    .contains(QStringLiteral("新規 1件、値下がり 1件、値上がり 2件、在庫切れ 1件、"
                                             "掲載終了 1件")));

        auto* chart = test::Child<PriceChart>(&dialog, "priceChart");
        auto* shownPicture = test::Child<QLabel>(&dialog, "lblPicture");
        QVERIFY(dialog.selectCode(QStringLiteral("A")));
        // A has two prices, one point per run.
        QCOMPARE(Heights(chart->shownPrices()), (QList<qreal>{1000, 900}));
        QVERIFY(chart->shownOutOfStock().isEmpty());
        QVERIFY(!shownPicture->pixmap().isNull());
        QVERIFY(dialog.selectCode(QStringLiteral("B")));
        QCOMPARE(Heights(chart->shownPrices()), (QList<qreal>{2000, 2000}));
        const auto stretches = chart->shownOutOfStock();
        QCOMPARE(stretches.size(), 1);
        // B's out-of-stock stretch begins at the x of its second point, the run where it went out,
        // and ends later than it begins.
        QCOMPARE(static_cast<qreal>(stretches[0].first), chart->shownPrices()[1].x());
        QVERIFY(stretches[0].second > stretches[0].first);
        QVERIFY(shownPicture->pixmap().isNull());
        QVERIFY(!dialog.selectCode(QStringLiteral("D")));  // unchanged: not a change

        // Conditions without a run of their own show the last run recorded, and say so.
        HistoryDialog other(HistoryView{db, QStringLiteral("no such watch"), images});
        // This watch name has no run, so the table falls back to watch w's last run with its six
        // rows, and the summary says so.
        QCOMPARE(test::Child<QTableView>(&other, "tblChanges")->model()->rowCount(), 6);
        QVERIFY(test::Child<QLabel>(&other, "lblHistorySummary")
                    ->text()
                    .contains(QStringLiteral("最後に記録された取得")));
        // Looking at a history that does not exist makes no file.
        const QString none = file(QStringLiteral("none.sqlite"));
        // The database file does not exist, so the table is empty and no file is created.
        HistoryDialog empty(HistoryView{none, QStringLiteral("w"), images});
        QCOMPARE(test::Child<QTableView>(&empty, "tblChanges")->model()->rowCount(), 0);
        QVERIFY(!QFile::exists(none));
    }
};

KOBARIN_QTEST_MAIN(TestHistoryWindow)
#include "TestHistoryWindow.moc"
