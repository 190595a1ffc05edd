#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "../support/QtTestMain.h"
#include "../support/StandIn.h"
#include "../support/TimeScale.h"
#include "FakeDialogs.h"
#include "GenreRefreshDialog.h"
#include "GenreTreeModel.h"
#include "OptionsDialog.h"
#include "Unikobarin.h"
#include "genres/GenreFile.h"
#include "genres/Uniresrc.h"

using namespace kobarin;
using kobarin::test::Bound;

namespace {

// Each entry is depth:ID:name. Depth 0 marks a top-level row, and the ID is what kbr.ini stores
// for a ticked row.
const QStringList kFirstRefresh = {"0:13457:ファッション", "1:2494:レディースファッション",
                                   "2:37019:コート",       "2:50792:ジャケット",
                                   "0:2498:食品",          "1:41952:非常用食品",
                                   "1:1448:その他食品"};
// The next refresh lists the same genres in another order, and one more.
const QStringList kSecondRefresh = {"0:2498:食品",
                                    "1:4744:スイーツ、洋菓子",
                                    "2:14628:チョコレート",
                                    "1:1448:その他食品",
                                    "1:41952:非常用食品",
                                    "0:13457:ファッション",
                                    "1:2494:レディースファッション",
                                    "2:50792:ジャケット",
                                    "2:37019:コート"};

// A file that cannot be opened reads as empty, so the later contains checks fail.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// A genre table refreshed from the marketplace, kept beside kbr.ini.
class TestRefreshedGenres : public QObject {
    Q_OBJECT

private:
    // Lives for the whole test class, so kbr.ini and genre files written by one test are still
    // there in the next.
    QTemporaryDir dir;
    test::FakeDialogs dialogs;
    // Empty until open() chooses a table.
    std::optional<GenreTableChoice> table;
    std::unique_ptr<TFrmMain> window;

    QString settings() const { return dir.filePath("kbr.ini"); }
    void open() {
        table = ChooseGenreTable(settings());
        window = std::make_unique<TFrmMain>(dialogs, table->catalog(), settings());
        // Only a refreshed table marks the window, which is what puts "更新したジャンル表" in its title.
        if (table->refreshed) {
            window->markGenresRefreshed();
        }
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();  // the settings load posted when shown
    }
    void close() {
        window->close();
        // The ini read after close() holds the ticks, so destroying the window is what writes
        // them.
        window.reset();
    }
    QStringList checkedIds() const {
        QStringList ids;
        const GenreChecks& checks = window->genreChecks();
        // IDs come out in the catalog's row order, not in the order they were ticked.
        for (int i = 0; i < checks.catalog().size(); ++i) {
            if (checks.GetNodeChecked(i)) {
                ids.append(checks.catalog().node(i).id);
            }
        }
        return ids;
    }

private slots:
    void checkedGenresFollowTheirIdsAcrossRestartsRefreshesAndTheBuiltInTable() {
        QVERIFY(WriteGenreFile(GenreFilePathBeside(settings()), kFirstRefresh));
        open();
        QVERIFY(window->windowTitle().contains(QStringLiteral("更新したジャンル表")));
        QCOMPARE(window->genreModel()->rowCount({}), 2);  // the refreshed table's top level
        QCOMPARE(window->genreChecks().catalog().size(), kFirstRefresh.size());
        // Row indices of kFirstRefresh.
        window->genreChecks().ApplyCheck(2, true);  // コート
        window->genreChecks().ApplyCheck(5, true);  // 非常用食品
        close();
        const QByteArray ini = ReadAll(settings());
        // The ini uses CRLF line endings, and Checked lists IDs, not row numbers.
        QVERIFY(ini.contains("[Genres]\r\nChecked=37019,41952\r\n"));
        // "TreeList" keeps the built-in table's meaning: the same genres by ID.
        const qsizetype at = ini.indexOf("TreeList=") + 9;
        // One character per built-in row, with '1' for a ticked row.
        const QByteArray treeList = ini.mid(at, kGenreTableRows);
        QCOMPARE(treeList.count('1'), 2);
        QCOMPARE(treeList[2], '1');    // コート
        QCOMPARE(treeList[516], '1');  // 非常用食品

        open();  // a restart
        QCOMPARE(checkedIds(), (QStringList{"37019", "41952"}));
        close();

        QVERIFY(WriteGenreFile(GenreFilePathBeside(settings()), kSecondRefresh));
        open();  // after a refresh that reorders the rows
        // Row order in kSecondRefresh puts 41952 at row 4 before 37019 at row 8.
        QCOMPARE(checkedIds(), (QStringList{"41952", "37019"}));
        // Row indices of the current table, each followed by a comma.
        QCOMPARE(window->genreChecks().CollectSelectedGenres(false), QStringLiteral("4,8,"));
        close();

        QVERIFY(QFile::remove(GenreFilePathBeside(settings())));
        open();  // the built-in table again
        QVERIFY(!window->windowTitle().contains(QStringLiteral("更新したジャンル表")));
        // The same two IDs map back to built-in rows 2 and 516.
        QCOMPARE(window->genreChecks().CollectSelectedGenres(false), QStringLiteral("2,516,"));
        QVERIFY(dialogs.messages.isEmpty());
    }

    // A table refreshed while the window is open is used at once: the tree shows it, the
    // ticked genres stay ticked by ID, and the title says so.
    void aTableRefreshedNowReplacesTheTreeAndKeepsTheChecksById() {
        QVERIFY(WriteGenreFile(GenreFilePathBeside(settings()), kFirstRefresh));
        const GenreTableChoice first = ChooseGenreTable(settings());
        // Starts on the built-in table even though a refreshed file is present.
        TFrmMain shown(dialogs, BuiltInGenreCatalog(), settings());
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        QCoreApplication::processEvents();
        shown.genreChecks().ApplyCheck(2, true);    // コート of the built-in table
        shown.genreChecks().ApplyCheck(516, true);  // 非常用食品
        // The ticks move by ID: built-in rows 2 and 516 become rows 2 and 5 of the new table.
        shown.useGenreTable(first.catalog());
        QVERIFY(shown.windowTitle().contains(QStringLiteral("更新したジャンル表")));
        QCOMPARE(shown.genreModel()->rowCount({}), 2);
        QCOMPARE(shown.genreChecks().catalog().size(), kFirstRefresh.size());
        QCOMPARE(shown.genreChecks().CollectSelectedGenres(false), QStringLiteral("2,5,"));
        // The tree model shows the moved tick on row 2 as well.
        QCOMPARE(shown.genreModel()->data(shown.genreModel()->indexOfNode(2), Qt::CheckStateRole),
                 QVariant(Qt::Checked));
    }

    void theRefreshDialogTellsTheTimeLeftAtItsPace() {
        QCOMPARE(TimeLeftText(2, 4000, 100), QString());  // no pace yet
        QCOMPARE(TimeLeftText(10, 20000, 0), QString());  // nothing left
        // With the first two arguments unchanged, only the third changes the wording: 20 gives
        // under a minute and 300 gives about 10 minutes.
        QCOMPARE(TimeLeftText(10, 20000, 20), QStringLiteral(" (残り1分未満)"));
        QCOMPARE(TimeLeftText(10, 20000, 300), QStringLiteral(" (残り約 10 分)"));
    }

    void theOptionsDialogOffersTheRefreshWhenItIsWired() {
        // Without offerGenreRefresh, the dialog creates no refresh button.
        OptionsDialog plain{JobOptions{}};
        QVERIFY(!plain.findChild<QPushButton*>("btnRefreshGenres"));
        OptionsDialog dialog{JobOptions{}};
        QWidget* calledWith = nullptr;
        // The callback is handed the options dialog as parent.
        dialog.offerGenreRefresh([&calledWith](QWidget* parent) { calledWith = parent; });
        auto* button = dialog.findChild<QPushButton*>("btnRefreshGenres");
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("ジャンル表を更新(&G)"));
        button->click();
        QCOMPARE(calledWith, &dialog);
    }

    void theRefreshDialogWritesTheTableAndCancelsLikeAJob() {
        test::StandIn standIn(dir.filePath("served.jsonl"), {"--max-items", "20"});
        QVERIFY(standIn.ok());
        GenreRefreshSpec setup;
        setup.categoryEndpoint = standIn.categoryEndpoint();
        setup.itemEndpoint = standIn.endpoint();
        setup.appId = "e2e-app";
        setup.known = &BuiltInGenreCatalog();
        setup.statePath = dir.filePath("genres.txt.partial");
        // No pause between requests, so the full refresh finishes quickly.
        setup.requestPauseMs = 0;
        const QString genreFile = dir.filePath("genres.txt");
        {
            GenreRefreshDialog dialog(setup, genreFile);
            dialog.show();
            // The estimate's figures stay with their units: no line breaks inside "約 353 回".
            QVERIFY(dialog.findChild<QLabel*>("lblRefreshEstimate")
                        ->text()
                        .contains(QStringLiteral("約\u00A0353\u00A0回")));
            QSignalSpy ended(&dialog, &GenreRefreshDialog::refreshEnded);
            dialog.findChild<QPushButton*>("btnRefreshStart")->click();
            QVERIFY(ended.wait(Bound(60000)));
            // The signal's first argument is true for a completed refresh and false for a
            // cancelled one.
            QCOMPARE(ended.at(0).at(0).toBool(), true);
            QVERIFY(dialog.findChild<QLabel*>("lblRefreshStatus")->text().contains("3825"));
        }
        // With genres.txt now beside kbr.ini, ChooseGenreTable picks it as a refreshed table.
        const auto table = ChooseGenreTable(dir.filePath("kbr.ini"));
        QVERIFY(table.refreshed);
        QCOMPARE(table.catalog().size(), kGenreTableRows);

        setup.requestPauseMs = 20;  // slow enough to be cancelled halfway
        GenreRefreshDialog dialog(setup, genreFile);
        dialog.show();
        QSignalSpy ended(&dialog, &GenreRefreshDialog::refreshEnded);
        QSignalSpy closed(&dialog, &QDialog::rejected);
        dialog.findChild<QPushButton*>("btnRefreshStart")->click();
        // Lets some paced requests run before cancelling.
        QTest::qWait(300);
        dialog.findChild<QPushButton*>("btnRefreshCancel")->click();
        QVERIFY(ended.wait(Bound(10000)));
        QCOMPARE(ended.at(0).at(0).toBool(), false);
        // Cancelling also rejects the dialog, exactly once.
        QCOMPARE(closed.size(), 1);
        QVERIFY(QFile::exists(setup.statePath));  // the next refresh continues from here

        // Opened again, it says how far the kept work has come and what is left.
        GenreRefreshDialog again(setup, genreFile);
        again.show();
        const QString estimate = again.findChild<QLabel*>("lblRefreshEstimate")->text();
        // On reopening, the estimate reports a percent done and a remaining count, each with
        // non-breaking spaces.
        QVERIFY2(estimate.contains(QRegularExpression(
                     QStringLiteral("約\u00A0\\d+%\u00A0済み、残りは約\u00A0\\d+\u00A0回"))),
                 qPrintable(estimate));
        // However long the text it shows, the dialog grows so nothing is cut off.
        auto* status = again.findChild<QLabel*>("lblRefreshStatus");
        // A long unbroken run, a space, and a much longer one, to force wrapping and growth.
        again.setStatusText(QString(12, u'長') + " " + QString(300, u'文'));
        QCoreApplication::processEvents();
        // The label is at least as tall as its wrapped text needs at its current width.
        QVERIFY(status->height() >= status->heightForWidth(status->width()));
        // The grown label still lies wholly inside the dialog.
        QVERIFY(again.rect().contains(status->geometry()));
    }
};

KOBARIN_QTEST_MAIN(TestRefreshedGenres)
#include "TestRefreshedGenres.moc"
