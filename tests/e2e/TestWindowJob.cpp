#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "../gui/FakeDialogs.h"
#include "../support/QtTestMain.h"
#include "../support/QuickJob.h"
#include "../support/StandIn.h"
#include "../support/TimeScale.h"
#include "GenreTreeModel.h"
#include "Unikobarin.h"
#include "genres/Uniresrc.h"
#include "text/Codepage.h"

using namespace kobarin;
using kobarin::test::Bound;

// The whole path a user takes: the window, a job over all genres with images, the stand-in.
class TestWindowJob : public QObject {
    Q_OBJECT

private slots:
    // Each row sets JobOptions::parallelIds, so the stop-and-resume path is tried with one stream
    // and with two running at once.
    void aStoppedJobGoesOnWhenTheUserSaysSoAndStartsOverWhenNot_data() {
        QTest::addColumn<int>("streams");
        QTest::newRow("one ID") << 1;
        QTest::newRow("two IDs at once") << 2;
    }

    void aStoppedJobGoesOnWhenTheUserSaysSoAndStartsOverWhenNot() {
        QFETCH(int, streams);
        QTemporaryDir dir;
        test::StandIn standIn(dir.filePath("served.jsonl"), {"--appid", "second-app"});
        QVERIFY(standIn.ok());
        test::FakeDialogs dialogs;
        TFrmMain window(dialogs, BuiltInGenreCatalog(), dir.filePath("kbr.ini"));
        JobSpec jobSpec;
        jobSpec.endpoint = standIn.endpoint();
        jobSpec.appIds = {"e2e-app", "second-app"};
        jobSpec.options.parallelIds = streams;
        // The 200 ms pause between requests keeps the job running long enough for the cancel click
        // to land partway through. A zero retry wait keeps any retries from slowing the test.
        jobSpec.requestPauseMs = 200;
        jobSpec.retryWaitMs = 0;
        window.setJobTemplate(jobSpec);
        window.show();
        // Nodes 2, 516 and 3060 are the same three genres used in the tree-order test below.
        for (int node : {2, 516, 3060}) {
            window.genreModel()->setData(window.genreModel()->indexOfNode(node), Qt::Checked,
                                         Qt::CheckStateRole);
        }
        auto* start = window.findChild<QPushButton*>("btnAction");
        // Runs one job to the given file and waits up to the scaled 30 s for btnAction to come
        // back.
        auto runTo = [&](const QString& name) {
            dialogs.savePath = dir.filePath(name);
            start->click();
            QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), Bound(30000));
        };
        runTo("whole.csv");
        // Requests for a full run with nothing stopped, which is the baseline for the counts
        // checked in the loop.
        const int wholeRequests = static_cast<int>(standIn.searches(3).size());

        // Yes is tried first, then No. Both runs write to cut.csv, so the second pass starts over
        // a file the first one left behind.
        for (const int answer : {kAnswerYes, kAnswerNo}) {
            dialogs.messages.clear();
            dialogs.savePath = dir.filePath("cut.csv");
            // Searches before this click belong to earlier runs, so only the ones after it are
            // counted.
            const int before = static_cast<int>(standIn.searches().size());
            start->click();
            standIn.searches(before + 2);  // stopped before the third genre is fetched
            // Confirms the stop that btnCancel asks about; with an empty list FakeDialogs would
            // answer No.
            dialogs.answers = {kAnswerYes};
            window.findChild<QPushButton*>("btnCancel")->click();
            QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), Bound(30000));
            // The stopped job leaves a .resume file beside the chosen output, which is what makes
            // the next start ask to go on.
            QVERIFY(QFile::exists(dir.filePath("cut.csv.resume")));

            // The first answer goes to the resume question. The second declines opening the file
            // when the completion message asks.
            dialogs.answers = {answer, kAnswerNo};
            runTo("cut.csv");
            // The messages were cleared at the top of this iteration, so entry 0 is the stop
            // confirmation and is dropped here.
            const QStringList texts = dialogs.texts().mid(1);
            QCOMPARE(texts.size(), 2);
            QVERIFY(texts[0].startsWith("前回中断した取得を続けますか？"));
            // The rows written before the stop are what goes on or is deleted.
            QVERIFY2(texts[0].contains(QRegularExpression("（[0-9]+件取得済み）")),
                     qPrintable(texts[0]));
            QCOMPARE(texts[1], "商品情報の取得が完了しました。\n保存したファイルを開きますか？");
            // Whether the job went on or started over, finishing removes the .resume file.
            QVERIFY(!QFile::exists(dir.filePath("cut.csv.resume")));
            QFile whole(dir.filePath("whole.csv"));
            QFile cut(dir.filePath("cut.csv"));
            QVERIFY(whole.open(QIODevice::ReadOnly) && cut.open(QIODevice::ReadOnly));
            QCOMPARE(cut.readAll(), whole.readAll());
            // Going on repeats at most the page in flight of each stream; starting over
            // repeats all.
            const int requests = static_cast<int>(standIn.searches().size()) - before;
            // Example with a 3-request whole run and one stream: going on may make at most 4
            // requests in all since before, while starting over must make at least 5, because the
            // two searches made before the stop are repeated.
            QVERIFY(answer == kAnswerYes ? requests <= wholeRequests + streams
                                         : requests >= wholeRequests + 2);
        }
    }

    // The CSV, and a workbook chosen by its name, with each row's picture.
    void allGenresJobFromTheWindowWritesWhatWasServed_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        // A name typed without an extension is saved with .csv added, while a .xlsx name is kept
        // as typed.
        QTest::newRow("csv") << "result"
                             << "result.csv";
        QTest::newRow("workbook") << "一覧.xlsx"
                                  << "一覧.xlsx";
    }
    void allGenresJobFromTheWindowWritesWhatWasServed() {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        const QString served = dir.filePath("served.jsonl");
        test::StandIn standIn(served);
        QVERIFY(standIn.ok());
        test::FakeDialogs dialogs;
        // A default-constructed catalogue gives an empty tree (see the empty-tree test in the
        // genre-tree tests). The genres come only from the chkItem box checked below.
        const GenreCatalog catalog;
        TFrmMain window(dialogs, catalog, dir.filePath("kbr.ini"));
        window.setJobTemplate(test::QuickJob(standIn.endpoint(), "e2e-app"));
        window.show();

        const QString images = dir.filePath("img");
        QVERIFY(QDir().mkpath(images));
        // chkItem is the master box that checks every genre.
        window.findChild<QCheckBox*>("chkItem")->setChecked(true);
        window.findChild<QCheckBox*>("chkImgSave")->setChecked(true);
        window.findChild<QLineEdit*>("txtDirPath")->setText(images);
        dialogs.savePath = dir.filePath(typed);
        dialogs.answers = {kAnswerYes};  // open the file when asked
        window.findChild<QPushButton*>("btnAction")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QPushButton*>("btnAction")->isEnabled(),
                                 Bound(30000));

        // Exactly one box is shown: the completion question, which the scripted Yes answers.
        QCOMPARE(dialogs.texts(),
                 QStringList{"商品情報の取得が完了しました。\n保存したファイルを開きますか？"});
        // The path handed to the shell is the saved name, with the extension added where it was
        // added.
        QCOMPARE(dialogs.opened, QStringList{dir.filePath(saved)});
        QCOMPARE(QDir(images).entryList(QDir::Files).size(), 50);
        std::string report;
        QVERIFY2(test::CsvMatchesServed(dir.filePath(saved), served, &report, {"--images", images}),
                 report.c_str());
    }

    void checkedGenresAreRequestedInTreeOrder() {
        QTemporaryDir dir;
        test::StandIn standIn(dir.filePath("served.jsonl"));
        QVERIFY(standIn.ok());
        test::FakeDialogs dialogs;
        TFrmMain window(dialogs, BuiltInGenreCatalog(), dir.filePath("kbr.ini"));
        window.setJobTemplate(test::QuickJob(standIn.endpoint(), "e2e-app"));
        window.show();
        // The genres are checked in reverse table order, so the request order cannot come from the
        // order of the clicks.
        for (int node : {3060, 516, 2}) {  // R&B under 邦楽, 非常用食品, コート
            window.genreModel()->setData(window.genreModel()->indexOfNode(node), Qt::Checked,
                                         Qt::CheckStateRole);
        }
        dialogs.savePath = dir.filePath("genres.csv");
        window.findChild<QPushButton*>("btnAction")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QPushButton*>("btnAction")->isEnabled(),
                                 Bound(30000));

        // Node 3060 carries ID 5314 (see the genre-tree test), so the last search is the highest
        // node. The requests therefore follow ascending node order, not click order.
        const QStringList searches = standIn.searches(3);
        QCOMPARE(searches.size(), 3);
        QVERIFY(searches[0].endsWith("&genre_category_id=37019"));
        QVERIFY(searches[1].endsWith("&genre_category_id=41952"));
        QVERIFY(searches[2].endsWith("&genre_category_id=5314"));
    }

    void theCommandLineWritesTheSameBytesAsTheWindow() {
        QTemporaryDir dir;
        test::StandIn standIn(dir.filePath("served.jsonl"));
        QVERIFY(standIn.ok());
        // One character per table row, '1' for a checked node, giving the same three genres as the
        // other tests.
        QString treeList(kGenreTableRows, u'0');
        treeList[2] = treeList[516] = treeList[3060] = u'1';
        QFile ini(dir.filePath("kbr.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The settings file is written in CP932 with CRLF line ends. It holds the search word, the
        // sort, the tree checks, the endpoint and the app ID that both the window and the command
        // line read.
        ini.write(Codepage::ToCp932("[Config]\r\nWord=限定\r\nSort=2\r\nTreeList=" + treeList +
                                    "\r\n[Api]\r\nEndpoint=" + standIn.endpoint() +
                                    "\r\nAppId1=e2e-app\r\n"));
        ini.close();

        test::FakeDialogs dialogs;
        {
            TFrmMain window(dialogs, BuiltInGenreCatalog(), ini.fileName());
            JobSpec fast;
            fast.requestPauseMs = 0;
            fast.retryWaitMs = 0;
            window.setJobTemplate(fast);  // the file then brings the endpoint and the ID
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // Waits until the window has taken the app ID from the file into its template, so the
            // job cannot start with the empty ID list that the fast JobSpec holds.
            QTRY_COMPARE(window.jobTemplate().appIds, QStringList{"e2e-app"});
            dialogs.savePath = dir.filePath("window.csv");
            window.findChild<QPushButton*>("btnAction")->click();
            QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QPushButton*>("btnAction")->isEnabled(),
                                     Bound(30000));
        }
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These variables give the command line the same zero pause and retry wait that the
        // window's template has.
        env.insert("KOBARIN_LOCAL_REQUEST_PAUSE_MS", "0");
        env.insert("KOBARIN_LOCAL_RETRY_WAIT_MS", "0");
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(KOBARIN_CLI),
                  {"--settings", ini.fileName(), "--out", dir.filePath("cli.csv")});
        QVERIFY(cli.waitForFinished(Bound(60000)));
        QCOMPARE(cli.exitCode(), 0);

        QFile a(dir.filePath("window.csv"));
        QFile b(dir.filePath("cli.csv"));
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray windowBytes = a.readAll();
        // More than ten lines guards against both outputs matching only because both are empty.
        QVERIFY(windowBytes.count('\n') > 10);
        QCOMPARE(b.readAll(), windowBytes);
    }
};

// KOBARIN_QTEST_MAIN supplies main() for this test class.
KOBARIN_QTEST_MAIN(TestWindowJob)
#include "TestWindowJob.moc"
