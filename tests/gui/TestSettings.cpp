/*
 * These tests drive the main window through a settings file, kbr.ini, in a new temporary folder
 * for each test. Each test writes the file's bytes, opens the window on it and checks the
 * controls, then closes the window and compares the bytes it wrote. Fake dialogs stand in for
 * message boxes, input prompts, the options dialog and the save dialog: they record what was shown
 * and return scripted answers. Text in the file is code page 932 with CRLF line ends, so expected
 * bytes are built through Sjis. A few tests use OptionsDialog, IniFile, ReadSettings and
 * WriteSettings directly, without a window.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "../support/Child.h"
#include "../support/QtTestMain.h"
#include "../support/TimeScale.h"
#include "FakeDialogs.h"
#include "GenreTreeModel.h"
#include "OptionsDialog.h"
#include "TestHome.h"
#include "Unikobarin.h"
#include "genres/Uniresrc.h"
#include "settings/Settings.h"
#include "text/Codepage.h"

using namespace kobarin;
using kobarin::test::Bound;

namespace {

// The assertions compare raw file bytes, so any non-ASCII expected value must go through the same
// code page 932 conversion that the file uses.
QByteArray Sjis(const QString& text) {
    return Codepage::ToCp932(text);
}

// Returns an empty array when the file cannot be opened, for example when it is absent or a folder
// sits at the path, so the contains() checks that follow fail instead of stopping the run.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// kbr.ini between runs: what the window reads when shown and writes when closed.
class TestSettings : public QObject {
    Q_OBJECT

private:
    // Supplies imageDir(), the folder a first run is expected to show in txtDirPath and write as
    // ImageDir.
    test::TestHome home;
    // Held by pointer so init can replace it with a new, empty folder before every test.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<test::FakeDialogs> dialogs;
    // make_unique builds the new window before the old one is destroyed on assignment, so tests
    // that reopen reset this first.
    std::unique_ptr<TFrmMain> window;

    QString path() const { return dir->filePath("kbr.ini"); }
    // Writes the bytes exactly as given, with no conversion or line-end change; a failed QVERIFY
    // here returns only from this helper.
    void writeFile(const QByteArray& data) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // With no argument the window reads and writes kbr.ini in the test folder; a non-empty path is
    // used to point it into a folder that does not exist.
    void open(const QString& settingsPath = QString()) {
        window = std::make_unique<TFrmMain>(*dialogs, BuiltInGenreCatalog(),
                                            settingsPath.isEmpty() ? path() : settingsPath);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Without this step, the checks right after open() would see the controls before the
        // file's values were applied.
        QCoreApplication::processEvents();  // the settings load posted when shown
    }
    template <typename T>
    T* child(const char* name) {
        // test::Child stops the whole run with the control's name when no child of that name
        // exists.
        return test::Child<T>(window.get(), name);
    }
    QTreeView* tree() { return child<QTreeView>("TreeView"); }
    // Node n matches the n-th character (zero-based) of TreeList, as the single-node tests show:
    // list[516] set to '1' makes checked(516) true.
    QModelIndex node(int n) { return window->genreModel()->indexOfNode(n); }
    bool checked(int n) { return window->genreChecks().GetNodeChecked(n); }
    QByteArray treeListOf(const QByteArray& file) {
        const qsizetype at = file.indexOf("TreeList=");
        return at < 0 ? QByteArray() : file.mid(at + 9, kGenreTableRows);
    }

private slots:
    // Runs before each test, so a test starts with no kbr.ini, which is the first-run case, unless
    // it writes one.
    void init() {
        dir = std::make_unique<QTemporaryDir>();
        dialogs = std::make_unique<test::FakeDialogs>();
    }
    // Destroys the window after each test, before init replaces the folder it saved into.
    void cleanup() { window.reset(); }

    // The window holds what the file holds, over an edit's limit too, and saves it back; the
    // start checks answer it as kobarin-cli does with the same file.
    void valuesOverAnEditsLimitAreKeptAndLeftToTheStartChecks() {
        const QString word = QString(70, u'語');  // 140 bytes for a 120-byte edit
        // Every value breaks a limit: ShopCode has 45 characters, JanCode has 14 digits, and
        // Price1 is larger than Price2; none of them may be cut on load.
        writeFile("[Config]\r\nWord=" + Sjis(word) + "\r\nShopCode=" + QByteArray(45, 's') +
                  "\r\nJanCode=49012345678941\r\nPrice1=123456789\r\nPrice2=1\r\n");
        open();
        QCOMPARE(child<QLineEdit>("edtWord")->text(), word);
        QCOMPARE(child<QLineEdit>("edtCode")->text(), QString(45, u's'));
        QCOMPARE(child<QLineEdit>("edtJanCode")->text(), QStringLiteral("49012345678941"));
        QCOMPARE(child<QLineEdit>("edtPrice1")->text(), QStringLiteral("123456789"));

        // With a genre checked, the start button runs the start checks; the first one to fail here
        // is the JAN length, and its message is the only one shown.
        child<QCheckBox>("chkItem")->setChecked(true);
        child<QPushButton>("btnAction")->click();
        QCOMPARE(dialogs->texts(),
                 QStringList{QStringLiteral("JANコードは8桁または13桁の値を入力してください。")});
        // Dropping the last digit leaves 4901234567894, which has 13 digits, so the next start
        // passes that check.
        child<QLineEdit>("edtJanCode")->backspace();
        child<QPushButton>("btnAction")->click();  // the save dialog is cancelled
        // The prices were put in order on the way, whole.
        QCOMPARE(child<QLineEdit>("edtPrice1")->text(), QStringLiteral("1"));
        QCOMPARE(child<QLineEdit>("edtPrice2")->text(), QStringLiteral("123456789"));
        // Closing the window writes the file, so the bytes read next are what the window kept.
        QVERIFY(window->close());
        const QByteArray saved = ReadAll(path());
        QVERIFY(saved.contains("\r\nWord=" + Sjis(word) + "\r\n"));
        QVERIFY(saved.contains("\r\nShopCode=" + QByteArray(45, 's') + "\r\n"));
        // The saved JAN is the 13-digit value left in the edit, not the 14 digits that were
        // loaded.
        QVERIFY(saved.contains("\r\nJanCode=4901234567894\r\n"));
        QVERIFY(saved.contains("\r\nPrice2=123456789\r\n"));
    }

    void firstRunShowsTheDefaultsAndCloseWritesTheThirteenKeys() {
        // With no file present, opening must raise no message and show the defaults.
        open();
        QVERIFY(dialogs->messages.isEmpty());
        QCOMPARE(child<QLineEdit>("txtDirPath")->text(), home.imageDir());
        QCOMPARE(tree()->currentIndex(), node(0));
        QVERIFY(!checked(0));

        // The surrounding spaces are trimmed on save, so the file holds "青 bag".
        child<QLineEdit>("edtWord")->setText(QStringLiteral("  青 bag  "));
        QVERIFY(window->close());
        const QByteArray file = ReadAll(path());
        // The exact expected file: 13 keys in this order under [Config], empty text values, 0 for
        // every combo and check box, the home image folder, and TreeList as kGenreTableRows zeros.
        QByteArray expected =
            "[Config]\r\nWord=" + Sjis("青 bag") +
            "\r\nShopCode=\r\nJanCode=\r\nPrice1=\r\nPrice2=\r\nStock=0\r\nCond=0\r\n"
            "Target=0\r\nPostage=0\r\nSort=0\r\nImageDir=" +
            Sjis(home.imageDir()) +
            "\r\nCheckImage=0\r\nTreeList=" + QByteArray(kGenreTableRows, '0') + "\r\n";
        QCOMPARE(file, expected);
    }

    void conditionsComeBackAfterARestart() {
        open();
        child<QLineEdit>("edtCode")->setText("shop");
        child<QLineEdit>("edtJanCode")->setText("4901234567894");
        child<QLineEdit>("edtPrice1")->setText("100");
        child<QComboBox>("cmbCond")->setCurrentIndex(2);
        child<QComboBox>("cmbSort")->setCurrentIndex(3);
        child<QCheckBox>("chkImgSave")->setChecked(true);
        child<QLineEdit>("txtDirPath")->setText(dir->path() + "/");
        // The genre is checked through the model, as a click on its check box would.
        window->genreModel()->setData(node(516), Qt::Checked, Qt::CheckStateRole);
        QVERIFY(window->close());
        // The first window must be gone before the second one reads the file it saved.
        window.reset();

        open();
        QCOMPARE(child<QLineEdit>("edtCode")->text(), QStringLiteral("shop"));
        QCOMPARE(child<QLineEdit>("edtJanCode")->text(), QStringLiteral("4901234567894"));
        QCOMPARE(child<QLineEdit>("edtPrice1")->text(), QStringLiteral("100"));
        QCOMPARE(child<QComboBox>("cmbCond")->currentIndex(), 2);
        QCOMPARE(child<QComboBox>("cmbSort")->currentIndex(), 3);
        QVERIFY(child<QCheckBox>("chkImgSave")->isChecked());
        QVERIFY(child<QLineEdit>("txtDirPath")->isEnabled());  // the box's click reaction ran
        QCOMPARE(child<QLineEdit>("txtDirPath")->text(), dir->path() + "/");
        // Only node 516 was checked; node 51, whose branch the restore opens, stays unchecked.
        QVERIFY(checked(516) && !checked(51));
    }

    void allOnesBringBackTheMasterBox() {
        // Every TreeList character is '1', so every genre is checked.
        writeFile("[Config]\r\nTreeList=" + QByteArray(kGenreTableRows, '1') + "\r\n");
        open();
        // When all nodes are on, the master box comes back checked as well.
        QVERIFY(child<QCheckBox>("chkItem")->isChecked());
        for (int n : {0, 1, 2, 51, 516, 3824}) {
            QVERIFY(checked(n));
        }
        // With more than one node checked, the selection stays on node 0.
        QCOMPARE(tree()->currentIndex(), node(0));
    }

    void aSingleSecondLevelNodeOpensItsBranch() {
        QByteArray list(kGenreTableRows, '0');
        list[516] = '1';  // character 517
        writeFile("[Config]\r\nTreeList=" + list + "\r\n");
        open();
        QVERIFY(checked(516) && !checked(51));
        QVERIFY(!child<QCheckBox>("chkItem")->isChecked());
        // A single checked node 516 opens the branch at node 51.
        QVERIFY(tree()->isExpanded(node(51)));
        QVERIFY(tree()->isExpanded(node(52)));  // with all its descendants
        // Nodes outside that branch stay collapsed.
        QVERIFY(!tree()->isExpanded(node(0)));
        QCOMPARE(tree()->currentIndex(), node(516));
    }

    void aSingleThirdLevelNodeIsSelectedAndRevealed() {
        QByteArray list(kGenreTableRows, '0');
        list[2] = '1';
        writeFile("[Config]\r\nTreeList=" + list + "\r\n");
        open();
        // Checking node 2 does not check node 1, even though the selection expands node 1.
        QVERIFY(checked(2) && !checked(1));
        QCOMPARE(tree()->currentIndex(), node(2));
        QVERIFY(tree()->isExpanded(node(1)));    // revealed by the selection
        QVERIFY(!tree()->isExpanded(node(20)));  // but no branch opened by the level-1 rule
    }

    void badValuesFallBackAsStored() {
        // Sort=7 is out of range, Stock is not a number, CheckImage is neither 0 nor 1, and
        // TreeList is two characters long.
        writeFile("[Config]\r\nSort=7\r\nStock=abc\r\nCheckImage=5\r\nTreeList=1x\r\n");
        open();
        // The out-of-range sort leaves no item selected, while the text stock value falls back to
        // the first item.
        QCOMPARE(child<QComboBox>("cmbSort")->currentIndex(), -1);
        QCOMPARE(child<QComboBox>("cmbStock")->currentIndex(), 0);
        // A CheckImage of 5 turns the box on.
        QVERIFY(child<QCheckBox>("chkImgSave")->isChecked());
        QCOMPARE(child<QLineEdit>("txtDirPath")->text(), QString());  // no ImageDir key
        QVERIFY(checked(0));
        QVERIFY(!checked(1));  // only "1" counts; a short list leaves the rest unchecked
        QVERIFY(window->close());
        // The unselected sort is written back as -1, not restored to 7 or to a default.
        QVERIFY(ReadAll(path()).contains("\r\nSort=-1\r\n"));
    }

    void aWindowsFileChangesOnlyInTheChangedValues() {
        // The file mixes in content the window does not own: a comment line, a [Window] section,
        // blank lines and an [Api] section after [Config].
        const QByteArray tail = "\r\nImageDir=" + Sjis("D:\\画像\\") +
                                "\r\nCheckImage=1\r\nTreeList=" + QByteArray(kGenreTableRows, '0') +
                                "\r\n\r\n";
        const QByteArray head =
            "; " + Sjis("こばりん設定") + "\r\n[Window]\r\nLeft=10\r\n\r\n[Config]\r\nWord=";
        const QByteArray middle =
            "\r\nShopCode=" + Sjis("店") +
            "\r\nJanCode=\r\nPrice1=100\r\nPrice2=200\r\nStock=1\r\nCond=0\r\n"
            "Target=2\r\nPostage=1\r\nSort=2";
        const QByteArray foreign = "[Api]\r\nEndpoint=http://127.0.0.1:1/x\r\nAppId1=secret-id\r\n";
        writeFile(head + Sjis("旧キーワード") + middle + tail + foreign);
        open();
        QCOMPARE(child<QLineEdit>("edtWord")->text(), QStringLiteral("旧キーワード"));
        QCOMPARE(child<QLineEdit>("txtDirPath")->text(), QStringLiteral("D:\\画像\\"));
        // The [Api] section is also read into the job template.
        QCOMPARE(window->jobTemplate().endpoint, QStringLiteral("http://127.0.0.1:1/x"));
        QCOMPARE(window->jobTemplate().appIds, QStringList{"secret-id"});

        child<QLineEdit>("edtWord")->setText(QStringLiteral("新キーワード"));
        QVERIFY(window->close());
        // The whole file must match byte for byte, with only the Word value replaced.
        QCOMPARE(ReadAll(path()), head + Sjis("新キーワード") + middle + tail + foreign);
    }

    void optionsAreKeptInTheirOwnSection() {
        open();
        JobOptions options;
        // kAllHits is stored as MaxHits=0.
        options.maxHits = JobOptions::kAllHits;
        options.utf8 = true;
        options.skipDuplicates = true;
        options.csvFormulaGuard = true;
        dialogs->optionsAnswer = options;
        // The options button shows the fake dialog, which returns optionsAnswer as if OK were
        // pressed.
        child<QToolButton>("spbOptions")->click();
        QVERIFY(window->close());
        // The options go into their own section, written as these four lines in this order.
        QVERIFY(ReadAll(path()).contains(
            "\r\n[Options]\r\nMaxHits=0\r\nCsvEncoding=UTF-8\r\nSkipDuplicates=1\r\n"
            "CsvFormulaGuard=1\r\n"));
        window.reset();

        // Reopening must read the same four choices back into the job template.
        open();
        QCOMPARE(window->jobTemplate().options.maxHits, JobOptions::kAllHits);
        QVERIFY(window->jobTemplate().options.utf8);
        QVERIFY(window->jobTemplate().options.skipDuplicates);
        QVERIFY(window->jobTemplate().options.csvFormulaGuard);
    }

    // Each case sets the dialog's controls, writes only the options through WriteSettings into a
    // new file, checks the [Options] bytes, then reopens a dialog on what was read back.
    void theOptionsDialogsChoicesAreTheValuesKeptInTheFile() {
        struct Case {
            int maxHits;  // the list's index
            QString label;
            int encoding;
            bool skip;
            bool guard;
            int parallelIds;
            QByteArray section;  // empty: the defaults write no section
        };
        // Index 0 with default settings writes no section, while the case with index 0 and the
        // formula guard on writes MaxHits=50. The last case shows that ParallelIds=3 follows the
        // other four lines.
        const Case cases[] = {
            {0, QStringLiteral("50件"), 0, false, false, 1, {}},
            {1, QStringLiteral("100件"), 0, false, false, 1,
             "MaxHits=100\r\nCsvEncoding=Shift-JIS\r\nSkipDuplicates=0\r\nCsvFormulaGuard=0"},
            {2, QStringLiteral("200件"), 1, false, false, 1,
             "MaxHits=200\r\nCsvEncoding=UTF-8\r\nSkipDuplicates=0\r\nCsvFormulaGuard=0"},
            {3, QStringLiteral("500件"), 0, true, false, 1,
             "MaxHits=500\r\nCsvEncoding=Shift-JIS\r\nSkipDuplicates=1\r\nCsvFormulaGuard=0"},
            {4, QStringLiteral("1000件"), 1, true, true, 1,
             "MaxHits=1000\r\nCsvEncoding=UTF-8\r\nSkipDuplicates=1\r\nCsvFormulaGuard=1"},
            {5, QStringLiteral("すべて"), 0, false, false, 1,
             "MaxHits=0\r\nCsvEncoding=Shift-JIS\r\nSkipDuplicates=0\r\nCsvFormulaGuard=0"},
            {0, QStringLiteral("50件"), 0, false, true, 1,
             "MaxHits=50\r\nCsvEncoding=Shift-JIS\r\nSkipDuplicates=0\r\nCsvFormulaGuard=1"},
            {3, QStringLiteral("500件"), 0, false, false, 3,
             "MaxHits=500\r\nCsvEncoding=Shift-JIS\r\nSkipDuplicates=0\r\nCsvFormulaGuard=0\r\n"
             "ParallelIds=3"},
        };
        for (const Case& c : cases) {
            // Each case starts with no file; loading a missing path must still succeed.
            QFile::remove(path());
            // Five IDs let the parallel spin box reach 3, because its maximum follows the number
            // of IDs.
            const QStringList fiveIds = {"a", "b", "c", "d", "e"};
            OptionsDialog dialog{JobOptions{}, fiveIds};
            auto* maxHits = test::Child<QComboBox>(&dialog, "cmbMaxHits");
            // This pins the list's order: index 5 is the all-hits choice and is written as 0.
            QCOMPARE(maxHits->itemText(c.maxHits), c.label);
            maxHits->setCurrentIndex(c.maxHits);
            test::Child<QComboBox>(&dialog, "cmbEncoding")->setCurrentIndex(c.encoding);
            test::Child<QCheckBox>(&dialog, "chkSkipDuplicates")->setChecked(c.skip);
            test::Child<QCheckBox>(&dialog, "chkCsvFormulaGuard")->setChecked(c.guard);
            test::Child<QSpinBox>(&dialog, "spnParallelIds")->setValue(c.parallelIds);
            SettingsValues values;
            values.options = dialog.options();
            auto ini = IniFile::Load(path());
            QVERIFY(ini);
            WriteSettings(ini.value(), values);
            QVERIFY(ini.value().Save());
            const QByteArray written = ReadAll(path());
            if (c.section.isEmpty()) {
                QVERIFY(!written.contains("[Options]"));
            } else {
                QVERIFY2(written.contains("\r\n[Options]\r\n" + c.section + "\r\n"),
                         c.section.constData());
            }

            // Opened on what the file holds, the dialog shows the same choices.
            const auto reread = IniFile::Load(path());
            QVERIFY(reread);
            OptionsDialog reopened(ReadSettings(reread.value()).options, fiveIds);
            QCOMPARE(test::Child<QComboBox>(&reopened, "cmbMaxHits")->currentIndex(), c.maxHits);
            QCOMPARE(test::Child<QComboBox>(&reopened, "cmbEncoding")->currentIndex(), c.encoding);
            QCOMPARE(test::Child<QCheckBox>(&reopened, "chkSkipDuplicates")->isChecked(), c.skip);
            QCOMPARE(test::Child<QCheckBox>(&reopened, "chkCsvFormulaGuard")->isChecked(), c.guard);
            QCOMPARE(test::Child<QSpinBox>(&reopened, "spnParallelIds")->value(), c.parallelIds);
        }
        // What the dialog does not show (the page size the service accepts) stays as it was.
        JobOptions small;
        small.pageSize = JobOptions::kClassicHits;
        // pageSize is not one of the dialog's controls, so options() must return it unchanged.
        QCOMPARE(OptionsDialog(small).options().pageSize, JobOptions::kClassicHits);
    }

    void aFileThatCannotBeReadLeavesTheWindowUsable() {
        // Opening a folder in place of the file fails, which tests the read-error path.
        QVERIFY(QDir().mkpath(path()));  // a folder where the file should be
        open();
        // One message reports the failed read, and afterwards the window still works from its
        // defaults.
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(dialogs->messages[0].text.startsWith(
            QStringLiteral("設定ファイルを読み込めませんでした。")));
        QVERIFY(child<QPushButton>("btnAction")->isEnabled());
        QCOMPARE(tree()->currentIndex(), node(0));
    }

    void nothingIsWrittenWithoutAFolderOrByAJob() {
        // The folder does not exist, so closing must neither create it nor write the file.
        open(dir->filePath("missing/kbr.ini"));
        QVERIFY(window->close());
        QVERIFY(!QFile::exists(dir->filePath("missing/kbr.ini")));
        window.reset();

        writeFile("[Api]\r\nEndpoint=http://127.0.0.1:1/x\r\nAppId1=id\r\n");
        const QByteArray before = ReadAll(path());
        open();
        // retryWaitMs is set to 0 so that failed requests retry without waiting and the job ends
        // within the bound.
        JobSpec quick = window->jobTemplate();
        quick.retryWaitMs = 0;
        window->setJobTemplate(quick);
        child<QCheckBox>("chkItem")->setChecked(true);
        dialogs->savePath = dir->filePath("out.csv");
        child<QPushButton>("btnAction")->click();
        // The start button is enabled again only when the job has finished.
        QTRY_VERIFY_WITH_TIMEOUT(child<QPushButton>("btnAction")->isEnabled(), Bound(15000));
        // Running a job must leave the settings file exactly as it was.
        QCOMPARE(ReadAll(path()), before);
    }

    void withoutAnAppIdTheStartAsksAndKeepsIt() {
        open();
        child<QCheckBox>("chkItem")->setChecked(true);
        // With no save path, the save dialog counts as cancelled.
        dialogs->savePath.reset();
        dialogs->input.reset();  // Cancel
        child<QPushButton>("btnAction")->click();
        // The prompt appears because the file has no application ID.
        QCOMPARE(dialogs->inputs.size(), 1);
        QVERIFY(dialogs->saveCalls.isEmpty());
        QVERIFY(dialogs->messages.isEmpty());  // the user cancelled: nothing to explain

        dialogs->input = QStringLiteral("   ");  // OK on nothing: told why nothing starts
        child<QPushButton>("btnAction")->click();
        QVERIFY(dialogs->saveCalls.isEmpty());
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(dialogs->messages[0].text.startsWith(
            QStringLiteral("アプリケーションIDが入力されなかったため")));

        // The ID is trimmed, stored in the template, written to [Api] at once, and the start goes
        // on to the save dialog.
        dialogs->input = QStringLiteral("  my-app-id  ");
        child<QPushButton>("btnAction")->click();
        QCOMPARE(dialogs->saveCalls.size(), 1);
        QCOMPARE(window->jobTemplate().appIds, QStringList{"my-app-id"});
        QVERIFY(ReadAll(path()).contains("[Api]\r\nAppId1=my-app-id\r\n"));
        // Element 1 of the recorded input call holds the prompt's text.
        QVERIFY(dialogs->inputs[0][1].contains(QStringLiteral("アプリケーションID")));

        child<QPushButton>("btnAction")->click();  // asked once only
        // The three prompts are the earlier ones; this fourth start adds none because an ID is now
        // kept.
        QCOMPARE(dialogs->inputs.size(), 3);
    }

    // Against the real service with the built-in table, the first start offers once to bring
    // the table up to date; the answer is remembered, and Yes starts the refresh, not the job.
    void theFirstStartAgainstTheServiceOffersTheGenreRefreshOnce() {
        writeFile("[Api]\r\nAppId1=id\r\n");
        open();
        int refreshes = 0;
        // The refresh is replaced by a counter, so that Yes can be observed without a real table
        // download.
        window->setGenreRefresh([&refreshes] { ++refreshes; });
        child<QCheckBox>("chkItem")->setChecked(true);
        dialogs->savePath.reset();  // a start that gets to the save dialog goes no further
        // Yes is the answer to the one question this start is expected to ask.
        dialogs->answers = {kAnswerYes};
        child<QPushButton>("btnAction")->click();
        QCOMPARE(refreshes, 1);
        QCOMPARE(dialogs->messages.size(), 1);
        // The only message shown is the question, and the job does not reach the save dialog.
        QCOMPARE(dialogs->messages[0].flags, unsigned(kQuestion));
        QVERIFY(dialogs->messages[0].text.contains(QStringLiteral("約12分")));
        QVERIFY(dialogs->saveCalls.isEmpty());
        // The fact that the offer was made is written to the file at once.
        QVERIFY(ReadAll(path()).contains("GenreRefreshOffered=1"));

        child<QPushButton>("btnAction")->click();  // asked once only
        // The second start asks nothing more, goes straight to the save dialog, and runs no
        // refresh.
        QCOMPARE(dialogs->messages.size(), 1);
        QCOMPARE(dialogs->saveCalls.size(), 1);
        QCOMPARE(refreshes, 1);
    }

    // The IDs are mended in the options: shown to the dialog, kept in [Api] at once when
    // changed, and used by the next job.
    void theOptionsDialogMendsTheApplicationIds() {
        writeFile("[Api]\r\nAppId1=old-one\r\nAppId2=old-two\r\n");
        open();
        dialogs->optionsAnswer = window->jobTemplate().options;
        dialogs->appIdsAnswer = QStringList{"new-one"};
        child<QToolButton>("spbOptions")->click();
        // The dialog is given the IDs from [Api] in their stored order.
        QCOMPARE(dialogs->shownAppIds, (QStringList{"old-one", "old-two"}));
        QCOMPARE(window->jobTemplate().appIds, QStringList{"new-one"});
        const QByteArray written = ReadAll(path());
        // The dropped second ID is written as an empty AppId2 rather than left at its old value.
        QVERIFY2(written.contains("AppId1=new-one\r\nAppId2=\r\n"), written.constData());
        const auto reread = IniFile::Load(path());
        QVERIFY(reread);
        // When read back, the empty AppId2 is skipped, so a single ID remains.
        QCOMPARE(ReadSettings(reread.value()).appIds, QStringList{"new-one"});
    }

    // The real dialog: IDs masked until shown, read in their order without the empty ones,
    // no more IDs at once than IDs, and the formula guard says what it does.
    void theOptionsDialogsIdsAreMaskedAndBoundTheIdsAtOnce() {
        JobOptions three;
        three.parallelIds = 3;
        // Three IDs at once are asked for with only two IDs, so the spin box and options() both
        // cap the value at 2.
        OptionsDialog dialog(three, {"first", "second"});
        auto* id1 = test::Child<QLineEdit>(&dialog, "edtAppId1");
        QCOMPARE(id1->echoMode(), QLineEdit::Password);
        test::Child<QCheckBox>(&dialog, "chkShowAppIds")->setChecked(true);
        QCOMPARE(id1->echoMode(), QLineEdit::Normal);
        auto* atOnce = test::Child<QSpinBox>(&dialog, "spnParallelIds");
        QCOMPARE(atOnce->maximum(), 2);
        QCOMPARE(dialog.options().parallelIds, 2);
        // Filling the fourth field while the third stays empty raises the cap to 3; the ID is
        // trimmed and the empty field is skipped.
        test::Child<QLineEdit>(&dialog, "edtAppId4")->setText(" fourth ");
        QCOMPARE(atOnce->maximum(), 3);
        QCOMPARE(dialog.appIds(), (QStringList{"first", "second", "fourth"}));
        QVERIFY(test::Child<QLabel>(&dialog, "lblParallelIdsHint")->text().contains("3"));
        QVERIFY(!test::Child<QCheckBox>(&dialog, "chkCsvFormulaGuard")->toolTip().isEmpty());
        QVERIFY(test::Child<QLabel>(&dialog, "lblCredit")
                    ->text()
                    .contains("Web Services by Yahoo! JAPAN"));
    }

    void aSaveThatFailsOnQuitIsReportedAndTheProgramStillEnds() {
        // An endpoint and an ID are present, so the start runs a job without prompting.
        writeFile("[Api]\r\nEndpoint=http://127.0.0.1:1/x\r\nAppId1=id\r\n");
        open();
        QFile::remove(path());
        // A folder at the path makes the save on quit fail.
        QVERIFY(QDir().mkpath(path()));  // the save will find a folder in its place
        QSignalSpy terminate(window.get(), &TFrmMain::terminateRequested);
        JobSpec slow = window->jobTemplate();
        // The ten-minute pause keeps the job running when close is called.
        slow.requestPauseMs = 600000;
        window->setJobTemplate(slow);
        child<QCheckBox>("chkItem")->setChecked(true);
        dialogs->savePath = dir->filePath("out.csv");
        child<QPushButton>("btnAction")->click();
        // The queued Yes answers the question that closing during a job may ask.
        dialogs->answers = {kAnswerYes};
        window->close();
        // Even after the failed save, the window asks to end the program exactly once and reports
        // the save error as its last message.
        QTRY_COMPARE_WITH_TIMEOUT(terminate.count(), 1, Bound(10000));
        QVERIFY(dialogs->texts().last().startsWith(
            QStringLiteral("設定ファイルを保存できませんでした。")));
    }
};

// The test main macro runs every private slot of TestSettings, with init before each one and
// cleanup after.
KOBARIN_QTEST_MAIN(TestSettings)
#include "TestSettings.moc"
