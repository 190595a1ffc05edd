#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "../gui/FakeDialogs.h"
#include "../support/StandIn.h"
#include "GenreTreeModel.h"
#include "Unikobarin.h"
#include "genres/Uniresrc.h"

using namespace kobarin;

// The whole path a user takes: the window, a job over all genres with images, the stand-in.
class TestWindowJob : public QObject {
    Q_OBJECT

private slots:
    void allGenresJobFromTheWindowWritesWhatWasServed() {
        QTemporaryDir dir;
        const QString served = dir.filePath("served.jsonl");
        test::StandIn standIn(served);
        QVERIFY(standIn.ok());
        test::FakeDialogs dialogs;
        const GenreCatalog catalog;
        TFrmMain window(dialogs, catalog, dir.filePath("kbr.ini"));
        JobSpec jobSpec;
        jobSpec.endpoint = standIn.endpoint();
        jobSpec.appIds = {"e2e-app"};
        jobSpec.requestPauseMs = 0;
        jobSpec.imagePauseMs = 0;
        window.setJobTemplate(jobSpec);
        window.show();

        const QString images = dir.filePath("img");
        QVERIFY(QDir().mkpath(images));
        window.findChild<QCheckBox*>("chkItem")->setChecked(true);
        window.findChild<QCheckBox*>("chkImgSave")->setChecked(true);
        window.findChild<QLineEdit*>("txtDirPath")->setText(images);
        dialogs.savePath = dir.filePath("result");
        window.findChild<QPushButton*>("btnAction")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QPushButton*>("btnAction")->isEnabled(), 30000);

        QCOMPARE(dialogs.texts(),
                 QStringList{"商品情報の取得が完了しました。\n保存したファイルを開きますか？"});
        QCOMPARE(QDir(images).entryList(QDir::Files).size(), 50);
        std::string report;
        QVERIFY2(test::CsvMatchesServed(dir.filePath("result.csv"), served, &report),
                 report.c_str());
    }

    void checkedGenresAreRequestedInTreeOrder() {
        QTemporaryDir dir;
        test::StandIn standIn(dir.filePath("served.jsonl"));
        QVERIFY(standIn.ok());
        test::FakeDialogs dialogs;
        TFrmMain window(dialogs, BuiltInGenreCatalog(), dir.filePath("kbr.ini"));
        JobSpec jobSpec;
        jobSpec.endpoint = standIn.endpoint();
        jobSpec.appIds = {"e2e-app"};
        jobSpec.requestPauseMs = 0;
        window.setJobTemplate(jobSpec);
        window.show();
        for (int node : {3060, 516, 2}) {  // R&B under 邦楽, 非常用食品, コート
            window.genreModel()->setData(window.genreModel()->indexOfNode(node), Qt::Checked,
                                         Qt::CheckStateRole);
        }
        dialogs.savePath = dir.filePath("genres.csv");
        window.findChild<QPushButton*>("btnAction")->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.findChild<QPushButton*>("btnAction")->isEnabled(), 30000);

        const QStringList searches = standIn.searches(3);
        QCOMPARE(searches.size(), 3);
        QVERIFY(searches[0].endsWith("&genre_category_id=37019"));
        QVERIFY(searches[1].endsWith("&genre_category_id=41952"));
        QVERIFY(searches[2].endsWith("&genre_category_id=5314"));
    }
};

QTEST_MAIN(TestWindowJob)
#include "TestWindowJob.moc"
