/*
 * Drives the main window TFrmMain through its widgets, and through onJobEnd invoked by name, to
 * check layout, input limits, the order of start checks, and the handling of job start, stop and
 * close. It also checks end messages and the progress and status display. init builds a fresh
 * window per test over a temporary folder, with fake dialogs whose answers, save path and folder
 * are set before each action and whose recorded messages are compared after it. Jobs either hit a
 * loopback port that refuses with a long pause, so only a stop or a forced end finishes them, or a
 * local TestServer serving pages of hits.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <atomic>
#include <memory>

#include "../support/Child.h"
#include "../support/QtTestMain.h"
#include "../support/QuickJob.h"
#include "../support/TestServer.h"
#include "../support/TimeScale.h"
#include "FakeDialogs.h"
#include "FileTypes.h"
#include "StatusLine.h"
#include "TestHome.h"
#include "Unikobarin.h"
#include "job/Job.h"
#include "job/JobProgress.h"
#include "job/StatusText.h"
#include "text/Codepage.h"

using namespace kobarin;
using kobarin::test::Bound;
using kobarin::test::FakeDialogs;

namespace {

// These are the texts the window is expected to show. Tests compare them whole, so a change to the
// window's wording must be made here too.
const QString kNoGenre = QStringLiteral("ジャンルを1つ以上選択してください。");
const QString kBadJan = QStringLiteral("JANコードは8桁または13桁の値を入力してください。");
const QString kNoImageDir = QStringLiteral("商品画像の保存先が指定されていません。");
const QString kImageDirMissing = QStringLiteral("指定された商品画像保存フォルダが見つかりません。");
const QString kInUse = QStringLiteral(
    "選択されたファイルが他のアプリケーションで使用中の為\n開くことができませんでした。");
const QString kConfirmStop = QStringLiteral(
    "取得処理を中断します。\nよろしいですか？\n\n中断した取得は、同じ条件で同じファイルを指定して"
    "取得を開始すると続きから再開できます。");
const QString kConfirmStopWorkbook = QStringLiteral("取得処理を中断します。\nよろしいですか？");
const QString kConfirmClear = QStringLiteral("設定した条件を初期化します。\nよろしいですか？");
const QString kDone =
    QStringLiteral("商品情報の取得が完了しました。\n保存したファイルを開きますか？");
const QString kFileGone = QStringLiteral("該当するファイルが見つかりませんでした。");
const QString kNothingFound = QStringLiteral("該当する情報は見つかりませんでした。");
const QString kUnreachable =
    QStringLiteral("サイトへの接続ができませんでした。\n時間を置いてから再度実行してください。");
const QString kConfirmQuit = QStringLiteral("取得処理の実行中ですが終了しますか？");

// Port 1 on loopback refuses at once, so a job's request fails immediately.
const QString kRefusingEndpoint =
    QStringLiteral("http://127.0.0.1:1/ShoppingWebService/V3/itemSearch");

// A page of a listing search: hits "<prefix>-<n>" from the request's start on, as many as it
// asks for.
std::string PagedAnswer(const httplib::Request& req, int total, const std::string& prefix) {
    // When absent, start defaults to 1 and results to 50. Hits run from start while below start +
    // results and not past total. For example, start 1051, results 50 and total 1100 give codes
    // 1051 to 1100, while start 1101 gives none; totalResultsAvailable stays at total either way.
    const int start = req.has_param("start") ? std::stoi(req.get_param_value("start")) : 1;
    const int results = req.has_param("results") ? std::stoi(req.get_param_value("results")) : 50;
    std::string hits;
    for (int i = start; i < start + results && i <= total; ++i) {
        hits += std::string(hits.empty() ? "" : ",") + R"({"code":")" + prefix + "-" +
                std::to_string(i) + R"("})";
    }
    // The JSON is joined as text, so prefix is put in unescaped.
    return R"({"totalResultsAvailable":)" + std::to_string(total) + R"(,"hits":[)" + hits + "]}";
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FakeDialogs> dialogs;
    std::unique_ptr<GenreCatalog> catalog;
    std::unique_ptr<TFrmMain> window;
    std::unique_ptr<QTemporaryDir> dir;
    test::TestHome home;

    template <typename T>
    T* child(const char* name) {
        return test::Child<T>(window.get(), name);
    }
    // Types any text, one key event per character, as an input method would deliver it.
    static void type(QWidget* w, const QString& text) {
        // Used where keyClicks is not, for characters such as あ or è, each sent as the text of a
        // key click.
        for (const QChar c : text) {
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    QLineEdit* edit(const char* name) { return child<QLineEdit>(name); }
    QPushButton* button(const char* name) { return child<QPushButton>(name); }

    // A job whose request fails at once and whose pause only a stop ends.
    void useLongJobs() {
        // A pause of 600000 ms holds the worker between requests, and a retry wait of 0 lets the
        // refused request fail without delay. So the job stays Running until a stop, or until a
        // test forces its end.
        JobSpec jobSpec;
        jobSpec.endpoint = kRefusingEndpoint;
        jobSpec.appIds = {QStringLiteral("id")};
        jobSpec.requestPauseMs = 600000;
        jobSpec.retryWaitMs = 0;
        window->setJobTemplate(jobSpec);
    }
    void startAllGenresJob(const QString& csvName = QStringLiteral("out.csv")) {
        // chkItem ticks every genre. The save dialog answers with csvName in the temporary folder;
        // the name may lack an extension, lie in a subfolder, or name a folder.
        child<QCheckBox>("chkItem")->setChecked(true);
        dialogs->savePath = dir->filePath(csvName);
        button("btnAction")->click();
    }
    void waitUntilIdle() {
        // A job is over when the start button is enabled again, within Bound(15000).
        QTRY_VERIFY_WITH_TIMEOUT(button("btnAction")->isEnabled(), Bound(15000));
    }
    void endCurrentJob(JobResult result, int failedGenres = 0,
                       const QStringList& failedPaths = {}) {
        // Fills only the fields these tests look at; the rest keep JobOutcome's defaults.
        JobOutcome outcome;
        outcome.result = result;
        outcome.failedGenres = failedGenres;
        outcome.failedGenrePaths = failedPaths;
        endCurrentJob(outcome);
    }
    void endCurrentJob(const JobOutcome& outcome) {
        // Passing the current job id makes the window treat this as its own job's end, not a late
        // one. invokeMethod on an object of this thread calls directly, so the end's messages are
        // shown before this returns.
        QMetaObject::invokeMethod(window.get(), "onJobEnd", Q_ARG(quint64, window->currentJobId()),
                                  Q_ARG(kobarin::JobOutcome, outcome));
    }
    bool locked() {
        // The running state as the window shows it: start disabled, cancel enabled, genre tree
        // disabled.
        return !button("btnAction")->isEnabled() && button("btnCancel")->isEnabled() &&
               !child<QTreeView>("TreeView")->isEnabled();
    }

private slots:
    void init() {
        dialogs = std::make_unique<FakeDialogs>();
        // One top genre with two children, one of which has a child of its own.
        catalog = std::make_unique<GenreCatalog>(GenreCatalog::FromRows(
            {"0:2498:食品", "1:41952:非常用食品", "1:4744:野菜", "2:1357:その他"}));
        dir = std::make_unique<QTemporaryDir>();
        // Each window gets its own settings file in the fresh folder.
        window = std::make_unique<TFrmMain>(*dialogs, *catalog, dir->filePath("kbr.ini"));
        // The default template also points at the refusing port, so a job started without
        // useLongJobs soon ends as unreachable.
        window->setJobTemplate(test::QuickJob(kRefusingEndpoint, QStringLiteral("id")));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        // The window goes before the dialogs it was built from.
        window.reset();
        dialogs.reset();
    }

    void windowHasEveryControlInPlace() {
        // The fixed size, the title and the tooltips of the two tree buttons are checked before
        // each control's class, geometry and text.
        QCOMPARE(window->windowTitle(), QStringLiteral("Kobarin"));
        QCOMPARE(child<QToolButton>("spbCollapse")->toolTip(), QStringLiteral("すべて折りたたむ"));
        QCOMPARE(child<QToolButton>("spbExpand")->toolTip(), QStringLiteral("すべて展開"));
        QCOMPARE(window->size(), QSize(603, 479));
        // Equal minimum and maximum sizes fix the window's size; with no maximize button it cannot
        // be maximized either.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(window->windowFlags() & Qt::WindowMinimizeButtonHint);

        struct Control {
            const char* name;
            const char* className;
            QRect geometry;
            QString text;
        };
        // Geometries are in pixels relative to each control's parent. kobarin::TMyEdit is the
        // class of the JAN and price fields.
        const Control controls[] = {
            {"grp01", "QGroupBox", {8, 10, 250, 292}, QStringLiteral(" 商品データの絞り込み設定 ")},
            {"grp02", "QGroupBox", {8, 308, 250, 69}, QStringLiteral(" 商品画像の取得設定 ")},
            {"chkItem", "QCheckBox", {272, 9, 115, 14}, QStringLiteral(" ジャンルの選択 : ")},
            {"TreeView", "QTreeView", {266, 26, 330, 420}, {}},
            {"spbCollapse", "QToolButton", {566, 9, 15, 15}, QStringLiteral("+")},
            {"spbExpand", "QToolButton", {581, 9, 15, 15}, QStringLiteral("-")},
            {"btnAction", "QPushButton", {8, 385, 124, 30}, QStringLiteral("取得開始 (&R)")},
            {"btnClear", "QPushButton", {133, 385, 125, 30}, QStringLiteral("クリア (&C)")},
            {"btnCancel", "QPushButton", {8, 415, 250, 30}, QStringLiteral("キャンセル (&C)")},
            {"prgBar", "QProgressBar", {0, 463, 603, 16}, {}},
            {"edtWord", "QLineEdit", {10, 36, 230, 20}, {}},
            {"edtCode", "QLineEdit", {85, 64, 155, 20}, {}},
            {"edtJanCode", "kobarin::TMyEdit", {85, 92, 155, 20}, {}},
            {"edtPrice1", "kobarin::TMyEdit", {85, 120, 70, 20}, {}},
            {"edtPrice2", "kobarin::TMyEdit", {170, 120, 70, 20}, {}},
            {"cmbStock", "QComboBox", {85, 148, 155, 20}, {}},
            {"cmbCond", "QComboBox", {85, 176, 155, 20}, {}},
            {"cmbTarget", "QComboBox", {85, 204, 155, 20}, {}},
            {"cmbPostage", "QComboBox", {85, 232, 155, 20}, {}},
            {"cmbSort", "QComboBox", {85, 260, 155, 20}, {}},
            {"chkImgSave", "QCheckBox", {12, 18, 133, 17}, QStringLiteral(" 商品画像を保存する")},
            {"img01", "QLabel", {149, 19, 17, 17}, {}},
            {"txtDirPath", "QLineEdit", {12, 38, 202, 20}, home.imageDir()},
            {"btnDirPath", "QPushButton", {215, 38, 25, 20}, QStringLiteral("...")},
        };
        // Texts are compared only for group boxes, buttons and line edits, in that order of
        // checks. An empty text for another control is not compared.
        for (const Control& c : controls) {
            QWidget* w = child<QWidget>(c.name);
            QCOMPARE(w->metaObject()->className(), c.className);
            QCOMPARE(w->geometry(), c.geometry);
            if (auto* box = qobject_cast<QGroupBox*>(w)) {
                QCOMPARE(box->title(), c.text);
            } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                QCOMPARE(b->text(), c.text);
            } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
                QCOMPARE(e->text(), c.text);
            }
        }
        // Only the positions of these labels are fixed; two of their texts are checked below.
        const std::pair<const char*, QPoint> labels[] = {
            {"lblWord", {12, 20}},   {"lblCode", {12, 68}},    {"lblJanCode", {12, 96}},
            {"lblPrice", {12, 124}}, {"lblBar", {156, 124}},   {"lblStock", {12, 152}},
            {"lblCond", {12, 180}},  {"lblTarget", {12, 208}}, {"lblPostage", {12, 236}},
            {"lblSort", {12, 264}},
        };
        for (const auto& [name, pos] : labels) {
            QCOMPARE(child<QLabel>(name)->pos(), pos);
        }
        QCOMPARE(child<QLabel>("lblWord")->text(), QStringLiteral("キーワード : "));
        QCOMPARE(child<QLabel>("lblJanCode")->text(), QStringLiteral("JANコード : "));
        // right() + 1 is the label's right edge, which lines up at x 596.
        QCOMPARE(child<QLabel>("lblStatus")->geometry().right() + 1, 596);
        QCOMPARE(child<QLabel>("lblStatus")->y(), 450);
        // The tree buttons carry tag 1 for expand and 2 for collapse.
        QCOMPARE(child<QToolButton>("spbExpand")->property("tag").toInt(), 1);
        QCOMPARE(child<QToolButton>("spbCollapse")->property("tag").toInt(), 2);

        // Items are compared exactly, including the trailing space of the second postage item.
        // Each list must start at item 0 and not be editable.
        const std::pair<const char*, QStringList> lists[] = {
            {"cmbStock", {"（指定なし）", "在庫ありの商品のみ"}},
            {"cmbCond", {"（指定なし）", "新品商品のみ", "中古商品のみ"}},
            {"cmbTarget", {"（指定なし）", "予約商品のみ", "セール対象商品のみ"}},
            {"cmbPostage", {"（指定なし）", "送料無料（条件無） ", "送料無料（条件有含む）"}},
            {"cmbSort", {"おすすめ順", "価格の安い順", "価格の高い順", "商品レビューの多い順"}},
        };
        for (const auto& [name, items] : lists) {
            QComboBox* list = child<QComboBox>(name);
            QStringList shown;
            for (int i = 0; i < list->count(); ++i) {
                shown.append(list->itemText(i));
            }
            QCOMPARE(shown, items);
            QCOMPARE(list->currentIndex(), 0);
            QVERIFY(!list->isEditable());
        }

        // Before any job, cancel is disabled; the image folder controls are too, since image
        // saving is off.
        QVERIFY(!button("btnCancel")->isEnabled());
        QVERIFY(!edit("txtDirPath")->isEnabled());
        QVERIFY(!button("btnDirPath")->isEnabled());
        QCOMPARE(window->font().families().value(0), QStringLiteral("MS PGothic"));
        QVERIFY(window->font().families().contains(QStringLiteral("IPAPGothic")));
        QCOMPARE(child<QLabel>("img01")->toolTip(),
                 QStringLiteral("商品画像を含めて取得する場合は取得時間が増加します。"));
        // The image hint stays up for 60 seconds.
        QCOMPARE(child<QLabel>("img01")->toolTipDuration(), 60000);
    }

    void tabOrderRunsDownTheConditions() {
        // The image folder controls are enabled first, so they take part in the walk.
        edit("txtDirPath")->setEnabled(true);
        button("btnDirPath")->setEnabled(true);
        const QStringList expected = {"edtWord",    "edtCode",  "edtJanCode", "edtPrice1",
                                      "edtPrice2",  "cmbStock", "cmbCond",    "cmbTarget",
                                      "cmbPostage", "cmbSort",  "chkImgSave", "txtDirPath",
                                      "btnDirPath", "chkItem",  "spbOptions", "spbCollapse",
                                      "spbExpand",  "TreeView", "btnAction",  "btnClear"};
        QStringList order;
        QWidget* w = edit("edtWord");
        // Walks the focus chain from edtWord the way Tab does, skipping widgets without Tab focus
        // or disabled. The do-while always moves at least once, so no widget is counted twice in a
        // row.
        for (int i = 0; i < expected.size(); ++i) {
            order.append(w->objectName());
            do {
                w = w->nextInFocusChain();
            } while ((w->focusPolicy() & Qt::TabFocus) == 0 || !w->isEnabled());
        }
        QCOMPARE(order, expected);
    }

    void numericEditsTakeDigitsOnly() {
        const std::pair<const char*, int> edits[] = {
            {"edtJanCode", 13}, {"edtPrice1", 8}, {"edtPrice2", 8}};
        for (const auto& [name, maxLength] : edits) {
            QLineEdit* e = edit(name);
            // These fields are right-aligned and take no input method.
            QVERIFY(e->alignment() & Qt::AlignRight);
            QVERIFY(!e->testAttribute(Qt::WA_InputMethodEnabled));
            e->setFocus();
            // Typed characters are filtered one at a time, so "1a2-3 " leaves 123.
            QTest::keyClicks(e, QStringLiteral("1a2-3 "));
            QCOMPARE(e->text(), QStringLiteral("123"));
            for (const char* refused : {"45x", "４"}) {  // a paste holding a non-digit goes whole
                e->insert(QString::fromUtf8(refused));
                QCOMPARE(e->text(), QStringLiteral("123"));
            }
            e->insert(QStringLiteral("45"));
            QCOMPARE(e->text(), QStringLiteral("12345"));
            e->clear();
            // Typing two digits past the limit shows the extra ones are dropped: at most 13 for
            // the JAN code and 8 for each price.
            QTest::keyClicks(e, QString(maxLength + 2, u'7'));
            QCOMPARE(e->text(), QString(maxLength, u'7'));  // at most so many digits fit
        }
        // The code field also takes no input method; the keyword field keeps it.
        QVERIFY(!edit("edtCode")->testAttribute(Qt::WA_InputMethodEnabled));
        QVERIFY(edit("edtWord")->testAttribute(Qt::WA_InputMethodEnabled));
    }

    void textLimitsCountShiftJisBytes() {
        // The keyword limit is 120 CP932 bytes. あ takes two, so 60 fit and the 61st is refused.
        // edtCode holds at most 40 one-byte characters.
        QLineEdit* word = edit("edtWord");
        word->setFocus();
        type(word, QString(61, u'あ'));
        QCOMPARE(word->text(), QString(60, u'あ'));  // 120 bytes
        QLineEdit* code = edit("edtCode");
        code->setFocus();
        QTest::keyClicks(code, QString(45, u'x'));
        QCOMPARE(code->text().size(), 40);
    }

    // A paste over the limit keeps what fits, cut at a character boundary; typing on at the
    // limit adds nothing.
    void aPasteOverTheLimitKeepsWhatFits() {
        // Starting from 55 あ at 110 bytes, the insert at position 0 keeps "abcあいう" at 9 bytes for
        // a total of 119.
        QLineEdit* word = edit("edtWord");
        word->setText(QString(55, u'あ'));  // 110 bytes
        word->setCursorPosition(0);
        word->insert(QStringLiteral("abcあいうえ"));  // 10 bytes left: "え" would need 11
        QCOMPARE(word->text(), QStringLiteral("abcあいう") + QString(55, u'あ'));
        // The cursor sits after the six characters kept.
        QCOMPARE(word->cursorPosition(), 6);
        // One byte is left: x fits and y does not, bringing the total to exactly 120.
        word->insert(QStringLiteral("xy"));
        QCOMPARE(word->text(), QStringLiteral("abcあいうx") + QString(55, u'あ'));
        QCOMPARE(Codepage::Cp932Length(word->text()), 120);

        QLineEdit* code = edit("edtCode");
        code->clear();
        code->insert(QString(39, u'c') + QStringLiteral("あd"));  // "あ" would pass byte 40
        QCOMPARE(code->text(), QString(39, u'c'));
        code->selectAll();
        code->insert(QStringLiteral("😀"));  // refused whole: CP932 has no emoji
        QCOMPARE(code->text(), QString(39, u'c'));

        QLineEdit* jan = edit("edtJanCode");
        jan->clear();
        // Fifteen digits in the 13-digit field keep the first 13.
        jan->insert(QStringLiteral("490123456789412"));
        QCOMPARE(jan->text(), QStringLiteral("4901234567894"));
    }

    // The settings file is CP932: what it cannot hold is refused with a beep, wherever it
    // comes from, so nothing is saved as "?" and searched differently the next time.
    void charactersTheSettingsFileCannotHoldAreRefusedWithABeep() {
        // Each case pastes a text holding one character CP932 lacks, then types that character
        // alone. Both attempts must leave the text as it was and beep once each. In edtJanCode the
        // letter is refused as a non-digit, so that box starts from a digit.
        const struct {
            const char* name;
            const char* paste;
            const char* typed;
        } cases[] = {{"edtWord", "Hermès", "è"},
                     {"edtWord", "한국", "한"},
                     {"edtCode", "café", "é"},
                     {"txtDirPath", "/tmp/café", "é"},
                     {"edtJanCode", "12a", "a"}};
        // Image saving is ticked so txtDirPath is enabled and takes input.
        child<QCheckBox>("chkImgSave")->setChecked(true);
        for (const auto& [name, text, typed] : cases) {
            QLineEdit* e = edit(name);
            e->setText(QStringLiteral("ok"));
            if (QLatin1String(name) == QLatin1String("edtJanCode")) {
                e->setText(QStringLiteral("1"));
            }
            const QString before = e->text();
            const int beeps = dialogs->beeps;
            e->setFocus();
            // end(false) moves the cursor to the end without selecting, so the insert appends
            // instead of replacing.
            e->end(false);
            e->insert(QString::fromUtf8(text));
            QCOMPARE(e->text(), before);
            QCOMPARE(dialogs->beeps, beeps + 1);
            type(e, QString::fromUtf8(typed));
            QCOMPARE(e->text(), before);
            QCOMPARE(dialogs->beeps, beeps + 2);
        }
        // Japanese, full-width forms and the wave dash are stored as Windows stores them.
        QLineEdit* word = edit("edtWord");
        word->clear();
        // These characters have CP932 forms, so they are kept as typed.
        word->insert(QStringLiteral("限定 ＡＢＣ 〜 ①"));
        QCOMPARE(word->text(), QStringLiteral("限定 ＡＢＣ 〜 ①"));

        // A folder chosen in the browser whose path the file could not keep is not taken.
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("café"));
        QVERIFY(QDir().mkpath(folder));
        edit("txtDirPath")->setText(QStringLiteral("C:\\"));
        // The browser returns a folder whose name has é. It is refused with one notice instead of
        // being put in the box.
        dialogs->folder = folder;
        dialogs->messages.clear();
        button("btnDirPath")->click();
        QCOMPARE(edit("txtDirPath")->text(), QStringLiteral("C:\\"));
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(dialogs->texts()[0].contains(QStringLiteral("保存できない文字")));
    }

    void doubleClickSelectsTheWholeText() {
        for (const char* name : {"edtWord", "edtCode"}) {
            QLineEdit* e = edit(name);
            e->setText(QStringLiteral("one two three"));
            // A double click selects the whole text, not only the word under the pointer.
            QTest::mouseDClick(e, Qt::LeftButton, {}, QPoint(5, 5));
            QCOMPARE(e->selectedText(), QStringLiteral("one two three"));
        }
    }

    void startChecksRunInOrderWithTheirMessages() {
        struct Case {
            QString name;
            std::function<void()> setup;
            QString message;
        };
        const QString missingDir = dir->filePath(QStringLiteral("no-such-folder"));
        // Each case fixes one fault at a time, in the order the window checks them.
        const Case cases[] = {
            {"no genre", [] {}, kNoGenre},
            {"jan of 7", [&] { edit("edtJanCode")->setText("1234567"); }, kBadJan},
            {"jan of 12", [&] { edit("edtJanCode")->setText("123456789012"); }, kBadJan},
            {"empty folder",
             [&] {
                 child<QCheckBox>("chkImgSave")->setChecked(true);
                 // A folder of spaces counts as no folder.
                 edit("txtDirPath")->setText("   ");
             },
             kNoImageDir},
            {"missing folder",
             [&] {
                 child<QCheckBox>("chkImgSave")->setChecked(true);
                 edit("txtDirPath")->setText(missingDir);
             },
             kImageDirMissing},
        };
        // Each case runs in a fresh window through cleanup and init. The genres are ticked in
        // every case but the first, so later cases get past the genre check and reach their own.
        for (const Case& c : cases) {
            cleanup();
            init();
            if (c.message != kNoGenre) {
                child<QCheckBox>("chkItem")->setChecked(true);
            }
            c.setup();
            dialogs->savePath = dir->filePath("x.csv");
            button("btnAction")->click();
            // Exactly one notice and no save dialog show the check ran before the file was asked
            // for, leaving the window idle.
            QCOMPARE(dialogs->texts(), QStringList{c.message});
            QCOMPARE(dialogs->messages[0].caption, QStringLiteral("Error"));
            QCOMPARE(dialogs->messages[0].flags, unsigned(kNotice));
            QVERIFY2(dialogs->saveCalls.isEmpty(), qPrintable(c.name));
            QVERIFY(button("btnAction")->isEnabled());
        }
    }

    void acceptedJanCodesAndEmptyJanStartTheJob() {
        // An empty JAN code and codes of 8 and 13 digits each reach the save dialog once.
        // waitUntilIdle lets the refused request end each job before the next round.
        for (const QString& jan :
             {QString(), QStringLiteral("12345678"), QStringLiteral("1234567890123")}) {
            cleanup();
            init();
            edit("edtJanCode")->setText(jan);
            startAllGenresJob();
            QCOMPARE(dialogs->saveCalls.size(), 1);
            waitUntilIdle();
        }
    }

    void pricesAreSwappedAndNormalisedEvenWhenALaterCheckFails() {
        // The bounds are swapped and stripped of leading zeros by the click itself, before the
        // image folder check refuses the start. So 5000 and 001000 become 1000 and 5000.
        child<QCheckBox>("chkItem")->setChecked(true);
        edit("edtPrice1")->setText("5000");
        edit("edtPrice2")->setText("001000");
        child<QCheckBox>("chkImgSave")->setChecked(true);
        edit("txtDirPath")->setText("");
        button("btnAction")->click();
        QCOMPARE(edit("edtPrice1")->text(), QStringLiteral("1000"));
        QCOMPARE(edit("edtPrice2")->text(), QStringLiteral("5000"));
        QCOMPARE(dialogs->texts(), QStringList{kNoImageDir});

        edit("edtPrice1")->setText("0070");
        edit("edtPrice2")->clear();
        button("btnAction")->click();
        QCOMPARE(edit("edtPrice1")->text(),
                 QStringLiteral("0070"));  // one bound alone is left as typed
    }

    void imageFolderGetsItsTrailingSeparatorBeforeTheDialog() {
        child<QCheckBox>("chkItem")->setChecked(true);
        child<QCheckBox>("chkImgSave")->setChecked(true);
        const QString folder = dir->path();
        // The spaces around the folder are trimmed, and a separator is added before the save
        // dialog opens.
        edit("txtDirPath")->setText(QStringLiteral("  ") + folder + QStringLiteral(" "));
        dialogs->savePath.reset();  // cancel the save dialog: nothing starts, nothing is said
        button("btnAction")->click();
        QCOMPARE(edit("txtDirPath")->text(), folder + QDir::separator());
        QVERIFY(dialogs->messages.isEmpty());
        QCOMPARE(dialogs->saveCalls.size(), 1);
        // The save dialog is asked with its caption, a default file name and the two file types,
        // in that order.
        QCOMPARE(dialogs->saveCalls[0],
                 (QStringList{"取得情報の保存先を指定してください", "Yahooショップ商品一覧.csv",
                              "CSVファイル (*.csv);;Excel ブック (*.xlsx)"}));
        QVERIFY(!button("btnCancel")->isEnabled());
        // After a cancel, csvPath holds the default name.
        QCOMPARE(window->csvPath(), QStringLiteral("Yahooショップ商品一覧.csv"));
    }

    void csvNamesGetTheirExtension() {
        // A .csv ending in any case is kept, and any other name, even one ending in .txt, gets
        // .csv added. Each case reruns in a fresh window and waits for the job's end, so the file
        // exists by then.
        const std::pair<QString, QString> cases[] = {
            {"list", "list.csv"},     {"list.txt", "list.txt.csv"}, {"list.CSV", "list.CSV"},
            {"list.Csv", "list.Csv"}, {"list.csv", "list.csv"},
        };
        for (const auto& [typed, saved] : cases) {
            cleanup();
            init();
            startAllGenresJob(typed);
            QCOMPARE(window->csvPath(), dir->filePath(saved));
            waitUntilIdle();
            QVERIFY(QFile::exists(dir->filePath(saved)));
        }
    }

    void anXlsxNameWritesAWorkbook() {
        // A .xlsx ending in any case writes a zip package. A single list* entry shows no temporary
        // file was left beside the workbook.
        for (const QString& typed : {QStringLiteral("list.xlsx"), QStringLiteral("list.XLSX")}) {
            cleanup();
            init();
            startAllGenresJob(typed);
            QCOMPARE(window->csvPath(), dir->filePath(typed));
            waitUntilIdle();
            QFile book(dir->filePath(typed));
            QVERIFY(book.open(QIODevice::ReadOnly));
            QVERIFY(book.read(2) == "PK");  // a zip package, not a CSV
            QCOMPARE(QDir(dir->path()).entryList({"list*"}, QDir::Files | QDir::Hidden).size(), 1);
        }
    }

    void theChosenFileTypeGivesTheNameItsExtension() {
        const QString csv = QStringLiteral("CSVファイル (*.csv)");
        const QString xlsx = QStringLiteral("Excel ブック (*.xlsx)");
        // The chosen type's extension is added, or it replaces the other type's extension. A name
        // already ending in the chosen extension, in any case, is kept. For example, list.txt with
        // xlsx becomes list.txt.xlsx, and list.xlsx with csv becomes list.csv.
        const struct {
            QString typed;
            QString type;
            QString result;
        } cases[] = {
            {"/d/Yahooショップ商品一覧.csv", xlsx, "/d/Yahooショップ商品一覧.xlsx"},
            {"/d/list", xlsx, "/d/list.xlsx"},
            {"/d/list.XLSX", xlsx, "/d/list.XLSX"},
            {"/d/list.txt", xlsx, "/d/list.txt.xlsx"},
            {"/d/list.xlsx", csv, "/d/list.csv"},
            {"/d/list", csv, "/d/list.csv"},
        };
        for (const auto& c : cases) {
            QCOMPARE(WithChosenFileType(c.typed, c.type, {csv, xlsx}), c.result);
        }
    }

    void anExistingFileIsReplacedAndOneInUseStopsTheStart() {
        const QString path = dir->filePath("old.csv");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(5000, 'x'));
        }
        startAllGenresJob("old.csv");
        waitUntilIdle();
        // The 5000 old bytes are gone: after the job the file holds 411 bytes.
        QCOMPARE(QFileInfo(path).size(), 411);

        // A name that cannot be deleted (here a folder) is reported as in use.
        QVERIFY(QDir(dir->path()).mkdir("busy.csv"));
        dialogs->messages.clear();
        startAllGenresJob("busy.csv");
        // The in-use notice is the only message, and nothing starts.
        QCOMPARE(dialogs->texts(), QStringList{kInUse});
        QVERIFY(button("btnAction")->isEnabled());
        QVERIFY(!button("btnCancel")->isEnabled());
    }

    void aJobLocksTheWindowAndAnEmptyResultIsReported() {
        // While running, every condition field and its label is disabled, but lblBar stays
        // enabled. The image hint's tooltip is emptied.
        useLongJobs();
        startAllGenresJob();
        QVERIFY(locked());
        QVERIFY(window->busy());
        QCOMPARE(window->jobState(), TFrmMain::JobState::Running);
        QVERIFY(child<QLabel>("img01")->toolTip().isEmpty());
        QCOMPARE(child<QLabel>("lblStatus")->text(),
                 QStringLiteral("ページ情報を取得中です。しばらくお待ちください。"));
        for (const char* name : {"edtWord", "edtCode", "edtJanCode", "txtDirPath", "lblWord"}) {
            QVERIFY(!child<QWidget>(name)->isEnabled());
        }
        QVERIFY(child<QLabel>("lblBar")->isEnabled());

        // NoRows ends the job as EndedEmpty. It untick image saving, disables its folder box,
        // empties the status and gives the tooltip back.
        endCurrentJob(JobResult::NoRows);
        QCOMPARE(dialogs->texts(), QStringList{kNothingFound});
        QCOMPARE(dialogs->messages[0].caption, QStringLiteral("検索終了"));
        QCOMPARE(window->jobState(), TFrmMain::JobState::EndedEmpty);
        QVERIFY(button("btnAction")->isEnabled());
        QVERIFY(!button("btnCancel")->isEnabled());
        QVERIFY(!child<QCheckBox>("chkImgSave")->isChecked());
        QVERIFY(!edit("txtDirPath")->isEnabled());
        QCOMPARE(child<QLabel>("lblStatus")->text(), QString());
        QVERIFY(!child<QLabel>("img01")->toolTip().isEmpty());
    }

    void cancelAnsweredNoLeavesTheJobRunning() {
        useLongJobs();
        startAllGenresJob();
        // No keeps the job Running. The short wait shows nothing unlocks later on its own.
        dialogs->answers = {kAnswerNo};
        button("btnCancel")->click();
        QCOMPARE(dialogs->texts(), QStringList{kConfirmStop});
        QCOMPARE(dialogs->messages[0].caption, QStringLiteral("中断確認"));
        QCOMPARE(window->jobState(), TFrmMain::JobState::Running);
        QTest::qWait(50);
        QVERIFY(locked());
    }

    void cancelRightAfterStartAsksInsteadOfEndingTheJob() {
        // The stop is asked and taken even before the worker has run. The window then waits for
        // the worker, and its end adds no message.
        useLongJobs();
        startAllGenresJob();
        dialogs->answers = {kAnswerYes};
        button("btnCancel")->click();  // before the worker has run at all
        QCOMPARE(dialogs->texts(), QStringList{kConfirmStop});
        QCOMPARE(window->jobState(), TFrmMain::JobState::Stopped);
        waitUntilIdle();
        QCOMPARE(dialogs->texts(), QStringList{kConfirmStop});  // a stopped job says nothing more
    }

    void secondCancelUnlocksAtOnce() {
        // After the confirmed stop, a second cancel unlocks the window at once and asks nothing.
        // The worker still ends on its own within the bound.
        useLongJobs();
        startAllGenresJob();
        dialogs->answers = {kAnswerYes};
        button("btnCancel")->click();
        QVERIFY(locked());
        button("btnCancel")->click();
        QVERIFY(button("btnAction")->isEnabled());
        QVERIFY(!button("btnCancel")->isEnabled());
        QCOMPARE(dialogs->texts(), QStringList{kConfirmStop});
        QTRY_COMPARE_WITH_TIMEOUT(window->runningWorkers(), 0, Bound(10000));
    }

    void anAbandonedWorkersLateEndLeavesTheNewerJobAlone() {
        // The first job is abandoned and a second starts into another file. Waiting for one
        // running worker lets the first end, and processEvents then delivers that end. The second
        // job must stay Running, with no message added.
        useLongJobs();
        startAllGenresJob("first.csv");
        dialogs->answers = {kAnswerYes};
        button("btnCancel")->click();
        button("btnCancel")->click();  // abandoned: the first worker still has to report
        startAllGenresJob("second.csv");
        QVERIFY(locked());
        QTRY_COMPARE_WITH_TIMEOUT(window->runningWorkers(), 1, Bound(10000));
        QCoreApplication::processEvents();  // deliver the first worker's end
        QVERIFY(locked());
        QVERIFY(window->busy());
        QCOMPARE(window->jobState(), TFrmMain::JobState::Running);
        QCOMPARE(dialogs->texts(), QStringList{kConfirmStop});

        dialogs->answers = {kAnswerYes};
        button("btnCancel")->click();
        waitUntilIdle();
        QCOMPARE(window->runningWorkers(), 0);
    }

    void finishedJobOffersToOpenTheFile() {
        // QTRY_VERIFY waits until the worker has made the CSV, so the end names a file that
        // exists. On Yes that file is opened, and the end comes with one beep and one flash.
        useLongJobs();
        startAllGenresJob();
        QTRY_VERIFY(QFile::exists(dir->filePath("out.csv")));
        dialogs->answers = {kAnswerYes};
        endCurrentJob(JobResult::Rows);
        QCOMPARE(dialogs->texts(), QStringList{kDone});
        QCOMPARE(dialogs->messages[0].caption, QStringLiteral("処理確認"));
        QCOMPARE(dialogs->messages[0].flags, unsigned(kQuestionDefaultNo));
        QCOMPARE(dialogs->beeps, 1);
        QCOMPARE(dialogs->flashes, 1);
        QCOMPARE(dialogs->opened, QStringList{dir->filePath("out.csv")});
        QCOMPARE(window->jobState(), TFrmMain::JobState::Running);
        QVERIFY(button("btnAction")->isEnabled());

        // No program takes CSV files: the user hears so, with the file's name.
        startAllGenresJob("unopened.csv");
        QTRY_VERIFY(QFile::exists(dir->filePath("unopened.csv")));
        dialogs->openSucceeds = false;
        dialogs->answers = {kAnswerYes};
        dialogs->messages.clear();
        endCurrentJob(JobResult::Rows);
        QCOMPARE(dialogs->messages.size(), 2);
        QCOMPARE(dialogs->messages[1].flags, unsigned(kNotice));
        QVERIFY(dialogs->messages[1].text.contains(
            QDir::toNativeSeparators(dir->filePath("unopened.csv"))));
        QVERIFY(button("btnAction")->isEnabled());
    }

    void theCompletionQuestionNamesTheFailedGenres() {
        // Up to five paths are listed one per line, and the rest are counted in one line. So seven
        // failed genres give five names and a line for the other two.
        const QStringList paths = {"食品 > 野菜", "A > B", "C", "D", "E", "F", "G"};
        struct Case {
            QStringList failed;
            QString expected;
        };
        const Case cases[] = {
            {paths.mid(0, 1),
             QStringLiteral("取得できなかったジャンルが1件あります。\n・食品 > 野菜\n")},
            {paths, QStringLiteral("取得できなかったジャンルが7件あります。\n・食品 > 野菜\n"
                                   "・A > B\n・C\n・D\n・E\n・ほか2件\n")},
        };
        // Both cases run on one window: each start begins a new long job, whose end is then
        // forced.
        useLongJobs();
        for (const Case& c : cases) {
            startAllGenresJob();
            dialogs->answers = {kAnswerNo};
            dialogs->messages.clear();
            endCurrentJob(JobResult::Rows, static_cast<int>(c.failed.size()), c.failed);
            QCOMPARE(dialogs->texts(), QStringList{c.expected + kDone});
        }
    }

    // With the history on, a job's end says what changed, or that the history stopped and why;
    // an end without rows says so too.
    void theEndMessageCountsTheChangesOrSaysTheHistoryStopped() {
        // With rows, the counts line comes before the completion text. A history error instead
        // gives the error, the path and a note that recording stopped. That note precedes either
        // the completion text or the nothing-found text.
        const QString counts =
            QStringLiteral("新規 3件、値下がり 1件、値上がり 0件、在庫切れ 0件、掲載終了 2件");
        const QString failure =
            QStringLiteral("履歴データベースに書き込めませんでした。\n/h.sqlite");
        const QString stopped = failure + QStringLiteral("\n履歴の記録は途中で止まりました。\n");
        struct Case {
            JobResult result;
            QString counts;
            QString error;
            QString expected;
        };
        const Case cases[] = {
            {JobResult::Rows, counts, {}, counts + u'\n' + kDone},
            {JobResult::Rows, {}, failure, stopped + kDone},
            {JobResult::NoRows, {}, failure, stopped + kNothingFound},
        };
        useLongJobs();
        for (const Case& c : cases) {
            startAllGenresJob();
            dialogs->answers = {kAnswerNo};
            dialogs->messages.clear();
            JobOutcome outcome;
            outcome.result = c.result;
            outcome.historyCounts = c.counts;
            outcome.historyError = c.error;
            endCurrentJob(outcome);
            QCOMPARE(dialogs->texts(), QStringList{c.expected});
        }
    }

    // The save dialog opens where the last CSV went, in this run and the next.
    void theSaveDialogOpensInTheFolderOfTheLastCsv() {
        // The first dialog has no folder to open in. The second opens in sub, where the first file
        // went, yet still suggests the default name.
        useLongJobs();
        QVERIFY(QDir(dir->path()).mkdir("sub"));
        startAllGenresJob("sub/first");
        endCurrentJob(JobResult::NoRows);
        startAllGenresJob("again.csv");
        endCurrentJob(JobResult::NoRows);
        QCOMPARE(dialogs->saveFolders,
                 (QStringList{QString(), QDir::toNativeSeparators(dir->filePath("sub"))}));
        QCOMPARE(dialogs->saveCalls[1][1], QStringLiteral("Yahooショップ商品一覧.csv"));
        QVERIFY(window->close());

        FakeDialogs next;
        // A new window over the same settings file opens its dialog in the folder last saved to,
        // here the temporary folder itself, since again.csv went there.
        TFrmMain reopened(next, *catalog, dir->filePath("kbr.ini"));
        reopened.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reopened));
        QCoreApplication::processEvents();  // the settings load
        // The template is copied, so the reopened window's job also hits the refusing port.
        reopened.setJobTemplate(window->jobTemplate());
        reopened.findChild<QCheckBox*>("chkItem")->setChecked(true);
        reopened.findChild<QPushButton*>("btnAction")->click();
        QCOMPARE(next.saveFolders, QStringList{QDir::toNativeSeparators(dir->path())});
    }

    // One genre of 1100 hits in the all-hits mode, fetched in two price slices of eleven pages:
    // the bar moves with the hits against the total, all the way, and the status line with
    // its price and page note fits the label.
    void aOneGenreJobMovesTheBarByHitsAndItsStatusLineFits() {
        // The names are long enough that the full status line cannot fit the label.
        const QString top = QStringLiteral("ファッション小物とアクセサリーのいろいろ");
        const GenreCatalog longNames =
            GenreCatalog::FromRows({"0:1:" + top, "1:2:レディースファッションの季節のおすすめ",
                                    "2:3:コートとジャケットとアウターのすべて"});
        test::TestServer server([](const httplib::Request& req, httplib::Response& res) {
            // A request with price_from is one of two slices of 550 hits, named after its lower
            // price. Without it the genre reports 1100. At 50 per page each slice takes 11 pages.
            const bool slice = req.has_param("price_from");
            res.set_content(PagedAnswer(req, slice ? 550 : 1100,
                                        slice ? req.get_param_value("price_from") : "all"),
                            "application/json");
        });
        FakeDialogs own;
        TFrmMain w(own, longNames, dir->filePath("long.ini"));
        JobSpec jobSpec;
        jobSpec.endpoint = QString::fromStdString(server.url("/api"));
        jobSpec.appIds = {QStringLiteral("id")};
        jobSpec.requestPauseMs = 0;
        jobSpec.options.maxHits = JobOptions::kAllHits;
        jobSpec.options.pageSize = 50;  // as after the service refused 100 a request
        w.setJobTemplate(jobSpec);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        w.genreChecks().ApplyCheck(2, true);
        auto* bar = w.findChild<QProgressBar*>("prgBar");
        auto* status = w.findChild<QLabel*>("lblStatus");
        QSignalSpy moves(bar, &QProgressBar::valueChanged);
        QString lastStatus;
        int lastValue = -1;
        int lastMaximum = -1;
        own.whileOpen = [&] {  // the completion question: the display before it is cleared
            lastStatus = status->text();
            lastValue = bar->value();
            lastMaximum = bar->maximum();
        };
        own.savePath = dir->filePath("long.csv");
        w.findChild<QPushButton*>("btnAction")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.findChild<QPushButton*>("btnAction")->isEnabled(), Bound(30000));
        QCOMPARE(own.texts(), QStringList{kDone});

        // At the question the bar stood full, at kUnitsPerEntry out of kUnitsPerEntry, for the one
        // entry.
        QCOMPARE(lastMaximum, JobProgress::kUnitsPerEntry);
        QCOMPARE(lastValue, JobProgress::kUnitsPerEntry);
        QSet<int> seen;
        for (const QList<QVariant>& move : moves) {
            seen.insert(move.at(0).toInt());
        }
        // The value 500 and more than 100 distinct values show the bar stepped with the hits, not
        // per page or per genre.
        QVERIFY2(seen.contains(500) && seen.size() > 100, "the bar did not move hit by hit");
        QVERIFY(moves.first().at(0).toInt() < JobProgress::kUnitsPerEntry);  // never full at once

        const QString note = QStringLiteral(" (価格 50,000,000円以上 11ページ目)");
        // The full line is built the same way as the window's last status line. It is wider than
        // the label, so the shown line must have been fitted.
        const QString full = FormatStatus(top +
                                              " > レディースファッションの季節のおすすめ > "
                                              "コートとジャケットとアウターのすべて",
                                          1100, 1100) +
                             note;
        const int room = status->contentsRect().width();
        QVERIFY(status->fontMetrics().horizontalAdvance(full) > room);  // it had to be fitted
        QVERIFY(status->fontMetrics().horizontalAdvance(lastStatus) <= room);
        // Too long for both names whole: the levels between go, the top keeps its first
        // characters and the leaf its beginning, and the detail stays whole.
        QVERIFY2(lastStatus.startsWith(top.left(4)), qPrintable(lastStatus));
        QVERIFY2(lastStatus.contains(QStringLiteral(" > … > コート")), qPrintable(lastStatus));
        QVERIFY2(lastStatus.endsWith(" : 1100/1100件 取得中..." + note), qPrintable(lastStatus));
    }

    // Two genres of 1,000 and 2,500 listings, 1,000 each asked for: the bar moves inside each
    // genre, from its start to its end, and the user who got the 1,000 asked for is not told
    // that some could not be fetched.
    void aJobOfSeveralGenresMovesTheBarInsideEachGenre() {
        // Genre 2 has 1000 listings and genre 3 has 2500. With maxHits 1000 each yields 1000, so
        // no failure or cap line comes before the completion text.
        const GenreCatalog twoGenres = GenreCatalog::FromRows({"0:1:食品", "1:2:野菜", "1:3:果物"});
        test::TestServer server([](const httplib::Request& req, httplib::Response& res) {
            const std::string genre = req.get_param_value("genre_category_id");
            res.set_content(PagedAnswer(req, genre == "2" ? 1000 : 2500, genre),
                            "application/json");
        });
        FakeDialogs own;
        TFrmMain w(own, twoGenres, dir->filePath("two.ini"));
        JobSpec jobSpec;
        jobSpec.endpoint = QString::fromStdString(server.url("/api"));
        jobSpec.appIds = {QStringLiteral("id")};
        jobSpec.requestPauseMs = 0;
        jobSpec.options.maxHits = 1000;
        w.setJobTemplate(jobSpec);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        w.genreChecks().ApplyCheck(1, true);
        w.genreChecks().ApplyCheck(2, true);
        auto* bar = w.findChild<QProgressBar*>("prgBar");
        QSignalSpy moves(bar, &QProgressBar::valueChanged);
        int lastValue = -1;
        own.whileOpen = [&] { lastValue = bar->value(); };
        own.savePath = dir->filePath("two.csv");
        w.findChild<QPushButton*>("btnAction")->click();
        QTRY_VERIFY_WITH_TIMEOUT(w.findChild<QPushButton*>("btnAction")->isEnabled(), Bound(30000));
        QCOMPARE(own.texts(), QStringList{kDone});

        const int step = JobProgress::kUnitsPerEntry;
        // Each genre takes kUnitsPerEntry units, so two genres end at 2 * step.
        QCOMPARE(lastValue, 2 * step);
        int inFirst = 0;
        int inSecond = 0;
        int previous = 0;
        // Values may never fall, and at least five must lie strictly inside each genre's span:
        // between 0 and step, and between step and 2 * step.
        for (const QList<QVariant>& move : moves) {
            const int value = move.at(0).toInt();
            if (value == 0) {
                continue;  // the bar cleared at the end
            }
            QVERIFY2(value >= previous, "the bar went back");
            previous = value;
            inFirst += value > 0 && value < step;
            inSecond += value > step && value < 2 * step;
        }
        QVERIFY2(inFirst >= 5 && inSecond >= 5, "the bar stood still inside a genre");
    }

    // Every status line fits the label: the path gives way first, then the line's end.
    void statusLinesAreFittedToTheLabel() {
        auto* label = child<QLabel>("lblStatus");
        const QFontMetrics metrics = label->fontMetrics();
        const int width = label->contentsRect().width();
        const QString path = QStringLiteral("ファッション > ") + QString(30, u'長') + " > コート";
        const QString detail = QStringLiteral(" : 3/128件 取得中... (価格 0〜23627円 4ページ目)");
        // A line that fits comes back unchanged. A long path loses its middle levels to an
        // ellipsis, while the detail stays whole.
        QCOMPARE(FitStatusLine("食品 : 1/2件 取得中...", metrics, width), "食品 : 1/2件 取得中...");
        const QString fitted = FitStatusLine(path + detail, metrics, width);
        QCOMPARE(fitted,
                 QStringLiteral("ファッション > … > コート") + detail);  // the middle gave way
        // Page after page of one genre the path keeps one shape, even where a narrower count
        // would have left it room to be longer.
        const QString twoLevels =
            QStringLiteral("ファッション") + QString(14, u'長') + " > " + QString(8, u'葉');
        // The fitter keeps one path shape across lines of the same genre. The counts 128, 3, 64
        // and 1 change the detail's width, yet only one shape is collected.
        StatusLineFitter fitter;
        QSet<QString> shapes;
        for (const int done : {128, 3, 64, 1}) {
            const QString line = fitter.fit(
                twoLevels + QStringLiteral(" : %1/128件 取得中... (価格 1,000〜2,000円 %2ページ目)")
                                .arg(done)
                                .arg(done % 10 + 1),
                metrics, width);
            // The shape is the text before the " : " separator.
            shapes.insert(line.left(line.indexOf(" : ")));
            QVERIFY2(metrics.horizontalAdvance(line) <= width, qPrintable(line));
            QVERIFY2(line.contains(QString(8, u'葉') + " : "), qPrintable(line));  // leaf whole
        }
        QCOMPARE(shapes.size(), 1);
        const QString noPath(80, u'文');
        const QString wideDetail = QStringLiteral("食品 :") + QString(80, u'詳');
        // Whatever the text is, the fitted line is never wider than the label. That includes a
        // path with a long detail, a text with no separator at all, and a short path with a very
        // wide detail.
        for (const QString& text : {path + detail, noPath, wideDetail}) {
            QVERIFY2(metrics.horizontalAdvance(FitStatusLine(text, metrics, width)) <= width,
                     qPrintable(text));
        }
    }

    void aFreshImageFolderIsPicturesOrHomeOffWindows() {
#ifdef Q_OS_WIN
        QSKIP("Windows keeps C:\\");
#else
        // Off Windows, the folder starts at HOME's Pictures and falls back to HOME itself when
        // Pictures is missing. The folder is made again for the later tests.
        QCOMPARE(edit("txtDirPath")->text(), home.imageDir());
        QVERIFY(QDir(home.path()).rmdir("Pictures"));
        TFrmMain noPictures(*dialogs, *catalog, dir->filePath("other.ini"));
        QCOMPARE(noPictures.findChild<QLineEdit*>("txtDirPath")->text(), home.path() + u'/');
        QVERIFY(QDir(home.path()).mkdir("Pictures"));
#endif
    }

    void finishedJobOpensNothingOnNo() {
        useLongJobs();
        startAllGenresJob();
        // No opens nothing. With two failed genres and no paths, only the count line comes before
        // the completion text.
        dialogs->answers = {kAnswerNo};
        endCurrentJob(JobResult::Rows);
        QVERIFY(dialogs->opened.isEmpty());

        startAllGenresJob("partial.csv");
        dialogs->answers = {kAnswerNo};
        dialogs->messages.clear();
        endCurrentJob(JobResult::Rows, 2);
        QCOMPARE(dialogs->texts(),
                 QStringList{QStringLiteral("取得できなかったジャンルが2件あります。\n") + kDone});
        QVERIFY(dialogs->opened.isEmpty());
    }

    void finishedJobReportsAFileThatIsGone() {
#ifdef Q_OS_WIN
        QSKIP("tested on Linux: Windows deletes no file that the job still holds open");
#endif
        useLongJobs();
        startAllGenresJob("gone.csv");
        QTRY_VERIFY(QFile::exists(dir->filePath("gone.csv")));
        dialogs->answers = {kAnswerYes};
        dialogs->messages.clear();
        // The CSV is removed after the worker made it. On Yes, a second notice then says the file
        // was not found.
        QFile::remove(dir->filePath("gone.csv"));
        endCurrentJob(JobResult::Rows);
        QCOMPARE(dialogs->texts(), (QStringList{kDone, kFileGone}));
    }

    void aStoppedWorkbookJobSaysItIsIncompleteOrThatItFailed() {
        struct Case {
            QString name;
            bool folderGone;  // the workbook cannot be finished
            QString said;
        };
        // A stopped workbook job asks the shorter question, without the note about resuming. It
        // then says either that the book holds only the rows so far or, with its folder removed,
        // that it could not be written. Only in the first case does the book exist afterwards.
        const QString incomplete = QStringLiteral(
            "取得を中断しました。ブックには中断までに取得した行だけが入っています。\n");
        const Case cases[] = {
            {"list.xlsx", false, incomplete + QDir::toNativeSeparators(dir->filePath("list.xlsx"))},
            {"gone/list.xlsx", true,
             QStringLiteral("Excelブックに書き込めませんでした。\n") +
                 QDir::toNativeSeparators(dir->filePath("gone/list.xlsx"))},
        };
        useLongJobs();
        for (const Case& c : cases) {
#ifdef Q_OS_WIN
            if (c.folderGone) {
                continue;  // tested on Linux: Windows removes no folder while a file in it is open
            }
#endif
            QVERIFY(QDir().mkpath(QFileInfo(dir->filePath(c.name)).absolutePath()));
            dialogs->messages.clear();
            startAllGenresJob(c.name);
            // The worker has begun the workbook, under its temporary name.
            const QDir folder = QFileInfo(dir->filePath(c.name)).absoluteDir();
            // Waiting for the temporary file makes the stop come after the workbook is begun.
            QTRY_VERIFY(!folder.entryList({"list.xlsx.*.tmp"}, QDir::Files).isEmpty());
            if (c.folderGone) {
                QVERIFY(QDir(dir->filePath("gone")).removeRecursively());
            }
            dialogs->answers = {kAnswerYes};
            button("btnCancel")->click();
            waitUntilIdle();
            // A workbook cannot be continued: the question does not promise it.
            QCOMPARE(dialogs->texts(), (QStringList{kConfirmStopWorkbook, c.said}));
            QCOMPARE(dialogs->messages[1].flags, unsigned(kNotice));
            QCOMPARE(QFile::exists(dir->filePath(c.name)), !c.folderGone);
        }
    }

    void aWorkbookKeptUnderAFreeNameSaysWhereAndOpensThatFile() {
        useLongJobs();
        startAllGenresJob("list.xlsx");
        const QString kept = dir->filePath("list (2).xlsx");
        QFile book(kept);
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.close();
        // keptAs is the name the workbook was saved under. The message names it, and Yes opens
        // that file, not the one chosen.
        JobOutcome outcome;
        outcome.result = JobResult::Rows;
        outcome.keptAs = kept;
        dialogs->answers = {kAnswerYes};
        endCurrentJob(outcome);
        QCOMPARE(dialogs->texts(),
                 QStringList{QStringLiteral("同じ名前のファイルが作成されていたため、ブックを次の"
                                            "名前で保存しました。\n") +
                             QDir::toNativeSeparators(kept) + u'\n' + kDone});
        QCOMPARE(dialogs->opened, QStringList{kept});
    }

    void failuresAreNoticesNotSuccess() {
        // The refusing port ends as Unreachable with an Error caption. An empty answer from the
        // server gives the nothing-found text. A save path in a folder that does not exist ends in
        // one Error notice naming the file.
        startAllGenresJob();  // the refused endpoint: no row, and the request failed
        waitUntilIdle();
        QCOMPARE(dialogs->texts(), QStringList{kUnreachable});
        QCOMPARE(dialogs->messages[0].caption, QStringLiteral("Error"));
        QCOMPARE(window->jobState(), TFrmMain::JobState::Unreachable);

        test::TestServer server([](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"totalResultsAvailable":0,"hits":[]})", "application/json");
        });
        window->setJobTemplate(
            test::QuickJob(QString::fromStdString(server.url("/api")), QStringLiteral("id")));
        dialogs->messages.clear();
        startAllGenresJob();
        waitUntilIdle();
        QCOMPARE(dialogs->texts(), QStringList{kNothingFound});

        dialogs->messages.clear();
        dialogs->savePath = dir->filePath("missing-folder/out.csv");
        button("btnAction")->click();
        waitUntilIdle();
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(dialogs->messages[0].text.contains("out.csv"));
        QCOMPARE(dialogs->messages[0].flags, unsigned(kNotice));
        QCOMPARE(dialogs->messages[0].caption, QStringLiteral("Error"));
    }

    // Another program writing the chosen file keeps it: the start is refused with a notice and
    // nothing of the file is touched; once it is done, the start goes ahead.
    void aFileAnotherProgramIsWritingIsRefusedAndLeftAlone() {
        QFile csv(dir->filePath("out.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("rows of the other program\r\n");
        csv.close();
        // The window looks for out.csv.lock beside the CSV. While this lock is held, the start is
        // refused with a notice, and the CSV keeps the bytes written above.
        QLockFile other(dir->filePath("out.csv.lock"));  // held as another program holds it
        QVERIFY(other.tryLock(0));
        startAllGenresJob();
        waitUntilIdle();
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(dialogs->messages[0].text.contains(QStringLiteral("別のKobarin")));
        QCOMPARE(dialogs->messages[0].caption, QStringLiteral("Error"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), QByteArray("rows of the other program\r\n"));
        csv.close();

        // Once the lock is released, the start goes ahead and reaches the refusing port.
        other.unlock();
        dialogs->messages.clear();
        startAllGenresJob();
        waitUntilIdle();
        QCOMPARE(dialogs->texts(), QStringList{kUnreachable});
    }

    void everyIdRefusedIsANoticeAndTheNextStartIntoTheFileAsksToGoOn() {
        std::atomic<int> requests{0};
        // Every request gets a 403. The job tries each of the two IDs once and stops as
        // AppIdsRefused, with a question that mentions the options screen once. No opens no
        // options dialog, and a .resume file is left beside the CSV.
        test::TestServer server([&requests](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.status = 403;
            res.set_content(R"({"Error":{"Message":"Forbidden"}})", "application/json");
        });
        JobSpec jobSpec =
            test::QuickJob(QString::fromStdString(server.url("/api")), QStringLiteral("one"));
        jobSpec.appIds.append(QStringLiteral("two"));
        window->setJobTemplate(jobSpec);
        dialogs->answers = {kAnswerNo};
        startAllGenresJob("refused.csv");
        waitUntilIdle();
        QCOMPARE(requests.load(), 2);  // each ID once, then the job stops
        QCOMPARE(window->jobState(), TFrmMain::JobState::AppIdsRefused);
        QCOMPARE(dialogs->messages.size(), 1);
        QVERIFY(dialogs->messages[0].text.startsWith(
            QStringLiteral("アプリケーションIDが受け付けられませんでした。")));
        QVERIFY(!dialogs->messages[0].text.contains(QStringLiteral("取得済み")));  // no row yet
        QCOMPARE(dialogs->messages[0].caption, QStringLiteral("Error"));
        QCOMPARE(dialogs->messages[0].flags, unsigned(kQuestion));
        QCOMPARE(dialogs->optionDialogs, 0);  // not asked for
        QCOMPARE(dialogs->messages[0].text.count(QStringLiteral("オプション画面")), 1);
        QVERIFY(QFile::exists(dir->filePath("refused.csv.resume")));

        // The file holds a job that can go on: the save dialog does not ask to replace it, and
        // the one question says what each answer does (nothing was written yet).
        dialogs->messages.clear();
        dialogs->answers = {kAnswerNo};  // start over
        startAllGenresJob("refused.csv");
        waitUntilIdle();
        // continuable is the hook the window gives the save dialog. It holds for the stopped file
        // with or without .csv, and not for another name.
        QVERIFY(dialogs->continuable && dialogs->continuable(dir->filePath("refused.csv")));
        QVERIFY(dialogs->continuable(dir->filePath("refused")));  // ".csv" is added to the name
        QVERIFY(!dialogs->continuable(dir->filePath("other.csv")));
        // No rows were written, so both answers speak of 0 rows.
        QCOMPARE(dialogs->texts().value(0),
                 QStringLiteral("前回中断した取得を続けますか？\n\n"
                                "はい : 続きから取得します（0件取得済み）。\n"
                                "いいえ : 取得済みの0件を削除して、最初から取得し直します。"));
        QCOMPARE(dialogs->messages[0].flags, unsigned(kQuestion));
    }

    void manyQuickStartsAndCancelsLeaveNothingBehind() {
        useLongJobs();
        // Runs 200 rounds of start and double cancel over three file names. Every 20th round,
        // processEvents lets some late ends arrive between starts.
        for (int i = 0; i < 200; ++i) {
            startAllGenresJob(QStringLiteral("cycle%1.csv").arg(i % 3));
            QVERIFY(locked());
            dialogs->answers = {kAnswerYes};
            button("btnCancel")->click();
            button("btnCancel")->click();  // abandoned at once, every time
            QVERIFY(button("btnAction")->isEnabled());
            if (i % 20 == 0) {
                QCoreApplication::processEvents();  // some ends arrive between starts
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(window->runningWorkers(), 0, Bound(30000));
        QCoreApplication::processEvents();
        QVERIFY(button("btnAction")->isEnabled());
        QVERIFY(!button("btnCancel")->isEnabled());
        QCOMPARE(dialogs->texts().count(kConfirmStop), 200);
        // A stopped job's file may be taken up again, so a start into it asks; beyond that
        // there is no late result message from any of them.
        const qsizetype resumeQuestions =
            dialogs->texts().filter(QStringLiteral("前回中断した取得を続けますか？")).size();
        // Each round asked one stop question. Any other message must be a resume question from
        // starting into a stopped file.
        QCOMPARE(dialogs->messages.size(), 200 + resumeQuestions);
    }

    void cancelAtRandomMomentsAlwaysEndsCleanly() {
        // Every page holds the same 50 hits.
        test::TestServer server([](const httplib::Request&, httplib::Response& res) {
            std::string hits;
            for (int i = 0; i < 50; ++i) {
                hits += (i ? "," : "") + std::string("{\"code\":\"c") + std::to_string(i) + "\"}";
            }
            res.set_content(R"({"totalResultsAvailable":50,"hits":[)" + hits + "]}",
                            "application/json");
        });
        JobSpec jobSpec;
        jobSpec.endpoint = QString::fromStdString(server.url("/api"));
        jobSpec.appIds = {QStringLiteral("id")};
        jobSpec.requestPauseMs = 5;
        window->setJobTemplate(jobSpec);
        // The seed 7 makes the random waits of under 30 ms the same on every run. The answers are
        // Yes to the stop and No to a question after it.
        QRandomGenerator random(7);
        for (int i = 0; i < 20; ++i) {
            startAllGenresJob(QStringLiteral("random.csv"));
            QTest::qWait(static_cast<int>(random.bounded(30)));
            dialogs->answers = {kAnswerYes, kAnswerNo};
            if (button("btnCancel")->isEnabled()) {
                button("btnCancel")->click();
            }
            waitUntilIdle();
            QFile csv(dir->filePath("random.csv"));
            QVERIFY(csv.open(QIODevice::ReadOnly));
            const QByteArray bytes = csv.readAll();
            // The file must end with a whole line and hold at most 51 line ends, one more than the
            // 50 hits served.
            QVERIFY(bytes.endsWith("\r\n"));
            QVERIFY(bytes.count('\n') <= 51);
        }
    }

    void closeDuringAJobAsksAndEndsOnlyOnYes() {
        useLongJobs();
        QSignalSpy terminate(window.get(), &TFrmMain::terminateRequested);
        startAllGenresJob();
        // No keeps the job and the window as they were. Yes moves to Closing and still refuses the
        // close. Once the worker has ended, terminateRequested is emitted once, with no result
        // message and no unlock, and close is then accepted.
        dialogs->answers = {kAnswerNo};
        QVERIFY(!window->close());
        QCOMPARE(dialogs->texts(), QStringList{kConfirmQuit});
        QCOMPARE(dialogs->messages[0].caption, QStringLiteral("終了確認"));
        QVERIFY(locked());
        QVERIFY(window->isVisible());

        dialogs->answers = {kAnswerYes};
        QVERIFY(!window->close());
        QCOMPARE(window->jobState(), TFrmMain::JobState::Closing);
        QVERIFY(window->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(terminate.count(), 1, Bound(10000));
        QCOMPARE(dialogs->texts(), (QStringList{kConfirmQuit, kConfirmQuit}));  // no result message
        QVERIFY(!button("btnCancel")->isEnabled());
        QVERIFY(!button("btnAction")->isEnabled());  // not unlocked: the program ends
        QVERIFY(window->close());
    }

    // The question is about a job that is gone: it closes, and the job's end is reported.
    void aCloseQuestionGoesAwayWhenItsJobEnds() {
        useLongJobs();
        QSignalSpy terminate(window.get(), &TFrmMain::terminateRequested);
        startAllGenresJob();
        dialogs->answers = {kAnswerYes};
        // whileOpen runs while the fake question is open. Ending the job there makes the window
        // dismiss the question, and the nothing-found result follows without any terminate.
        dialogs->whileOpen = [this] { endCurrentJob(JobResult::NoRows); };
        QVERIFY(!window->close());
        QCOMPARE(dialogs->dismissals, 1);
        QCOMPARE(dialogs->texts(), (QStringList{kConfirmQuit, kNothingFound}));
        QCOMPARE(terminate.count(), 0);
        QVERIFY(button("btnAction")->isEnabled());
        QVERIFY(window->isVisible());
        QCOMPARE(window->jobState(), TFrmMain::JobState::EndedEmpty);
    }

    // The same for the cancel question: the completion never stacks over a stale question.
    void aCancelQuestionGoesAwayWhenItsJobEnds() {
        useLongJobs();
        startAllGenresJob();
        dialogs->answers = {kAnswerYes};
        // Ending the job while the stop question is open dismisses it, and the result is shown
        // after.
        dialogs->whileOpen = [this] { endCurrentJob(JobResult::NoRows); };
        button("btnCancel")->click();
        QCOMPARE(dialogs->dismissals, 1);
        QCOMPARE(dialogs->texts(), (QStringList{kConfirmStop, kNothingFound}));
        QVERIFY(button("btnAction")->isEnabled());
        QCOMPARE(window->jobState(), TFrmMain::JobState::EndedEmpty);
    }

    void cancelAfterACloseRequestEndsTheProgramAtOnce() {
        useLongJobs();
        QSignalSpy terminate(window.get(), &TFrmMain::terminateRequested);
        startAllGenresJob();
        // After a confirmed close, the cancel button ends the program at once, without a stop
        // question.
        dialogs->answers = {kAnswerYes};
        window->close();
        button("btnCancel")->click();
        QCOMPARE(terminate.count(), 1);
        QCOMPARE(dialogs->texts(), QStringList{kConfirmQuit});
    }

    void theOptionsButtonEditsTheOptionsAndIsLockedDuringAJob() {
        QToolButton* options = child<QToolButton>("spbOptions");
        QCOMPARE(options->geometry(), QRect(551, 9, 15, 15));
        // The default maxHits is 50. A cancelled options dialog keeps it, and an accepted one
        // takes 200. The button is disabled during a job and enabled again by its end, whose
        // message starts with the capped-genre count.
        dialogs->optionsAnswer.reset();  // Cancel changes nothing
        options->click();
        QCOMPARE(window->jobTemplate().options.maxHits, 50);
        JobOptions chosen;
        chosen.maxHits = 200;
        dialogs->optionsAnswer = chosen;
        options->click();
        QCOMPARE(dialogs->optionDialogs, 2);
        QCOMPARE(window->jobTemplate().options.maxHits, 200);

        useLongJobs();
        startAllGenresJob();
        QVERIFY(!options->isEnabled());
        dialogs->answers = {kAnswerNo};
        JobOutcome outcome;
        outcome.result = JobResult::Rows;
        outcome.cappedGenres = 1;
        QMetaObject::invokeMethod(window.get(), "onJobEnd", Q_ARG(quint64, window->currentJobId()),
                                  Q_ARG(kobarin::JobOutcome, outcome));
        QVERIFY(options->isEnabled());
        QVERIFY(dialogs->texts().last().startsWith(
            QStringLiteral("件数が多く取得しきれなかったジャンルが1件あります。\n")));
    }

    // Every ID refused: Yes to the question opens the options, once the window is free again;
    // Ctrl+, opens them too, but not during a job.
    void refusedIdsLeadToTheOptionsAndCtrlCommaOpensThem() {
        useLongJobs();
        startAllGenresJob();
        // Ctrl+, does nothing during a job. AppIdsRefused answered Yes opens the options once the
        // window is unlocked, and Ctrl+, opens them again afterwards.
        QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(dialogs->optionDialogs, 0);
        dialogs->answers = {kAnswerYes};
        JobOutcome outcome;
        outcome.result = JobResult::AppIdsRefused;
        outcome.errorMessage = QStringLiteral("refused");
        QMetaObject::invokeMethod(window.get(), "onJobEnd", Q_ARG(quint64, window->currentJobId()),
                                  Q_ARG(kobarin::JobOutcome, outcome));
        QCOMPARE(dialogs->optionDialogs, 1);
        QVERIFY(button("btnAction")->isEnabled());
        QTest::keyClick(window.get(), Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(dialogs->optionDialogs, 2);
    }

    // Both buttons carry Alt+C; only the enabled one answers it.
    void altCClearsWhileIdleAndCancelsDuringAJob() {
        // The window must be active for the Alt shortcut to reach its buttons.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        edit("edtWord")->setText(QStringLiteral("bag"));
        dialogs->answers = {kAnswerYes};
        QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(dialogs->texts(),
                     QStringList{kConfirmClear});  // the button's click is animated
        QVERIFY(edit("edtWord")->text().isEmpty());

        useLongJobs();
        edit("edtWord")->setText(QStringLiteral("keep"));
        startAllGenresJob();
        QVERIFY(locked());
        dialogs->messages.clear();
        dialogs->answers = {kAnswerYes};
        // During a job Clear is disabled, so Alt+C goes to the cancel button.
        QTest::keyClick(window.get(), Qt::Key_C, Qt::AltModifier);
        QTRY_COMPARE(dialogs->texts(), QStringList{kConfirmStop});
        QCOMPARE(window->jobState(), TFrmMain::JobState::Stopped);
        waitUntilIdle();
        QCOMPARE(dialogs->texts(), QStringList{kConfirmStop});      // a stop ends without a message
        QCOMPARE(edit("edtWord")->text(), QStringLiteral("keep"));  // nothing was cleared
    }

    // A close confirmed while the worker is stopping moves from state 2 to 6 and ends the
    // program once the worker has ended, with the settings saved and no result message.
    void closeWhileStoppingEndsTheProgramWhenTheWorkerEnds() {
        useLongJobs();
        QSignalSpy terminate(window.get(), &TFrmMain::terminateRequested);
        startAllGenresJob();
        // Waiting for a running worker makes the stop reach a worker that is live.
        QTRY_VERIFY_WITH_TIMEOUT(window->runningWorkers() == 1, Bound(5000));
        dialogs->answers = {kAnswerYes};
        button("btnCancel")->click();
        QCOMPARE(window->jobState(), TFrmMain::JobState::Stopped);
        dialogs->answers = {kAnswerYes};
        QVERIFY(!window->close());
        QCOMPARE(window->jobState(), TFrmMain::JobState::Closing);
        QTRY_COMPARE_WITH_TIMEOUT(terminate.count(), 1, Bound(10000));
        QCOMPARE(dialogs->texts(), (QStringList{kConfirmStop, kConfirmQuit}));
        // The settings file was written before terminating.
        QVERIFY(QFile::exists(dir->filePath("kbr.ini")));
        QVERIFY(window->close());
    }

    void closeWhileIdleCloses() {
        QVERIFY(window->close());
        QVERIFY(dialogs->messages.isEmpty());
    }

    void clearResetsEveryConditionOnYesOnly() {
        edit("edtWord")->setText("bag");
        edit("edtPrice1")->setText("100");
        child<QComboBox>("cmbSort")->setCurrentIndex(3);
        child<QCheckBox>("chkItem")->setChecked(true);
        child<QCheckBox>("chkImgSave")->setChecked(true);
        edit("txtDirPath")->setText("/tmp/");
        // No keeps every condition as it was.
        dialogs->answers = {kAnswerNo};
        button("btnClear")->click();
        QCOMPARE(dialogs->texts(), QStringList{kConfirmClear});
        QCOMPARE(dialogs->messages[0].caption, QStringLiteral("変更確認"));
        QCOMPARE(edit("edtWord")->text(), QStringLiteral("bag"));

        // Yes empties the text fields and resets the folder to the home default. It also disables
        // the folder controls, resets the sort list and unticks both boxes.
        dialogs->answers = {kAnswerYes};
        button("btnClear")->click();
        for (const char* name : {"edtWord", "edtCode", "edtJanCode", "edtPrice1", "edtPrice2"}) {
            QVERIFY(edit(name)->text().isEmpty());
        }
        QCOMPARE(edit("txtDirPath")->text(), home.imageDir());
        QVERIFY(!edit("txtDirPath")->isEnabled());
        QVERIFY(!button("btnDirPath")->isEnabled());
        QCOMPARE(child<QComboBox>("cmbSort")->currentIndex(), 0);
        QVERIFY(!child<QCheckBox>("chkItem")->isChecked());
        QVERIFY(!child<QCheckBox>("chkImgSave")->isChecked());
    }

    void imageFolderControlsFollowTheCheckBoxAndTheBrowser() {
        QCheckBox* save = child<QCheckBox>("chkImgSave");
        // Ticking image saving enables the folder box and its browse button.
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(edit("txtDirPath")->isEnabled());
        QVERIFY(button("btnDirPath")->isEnabled());

        dialogs->folder = dir->path();
        button("btnDirPath")->click();
        QCOMPARE(dialogs->browseInstructions,
                 QStringList{"画像の保存先フォルダを指定して下さい。"});
        // A folder from the browser gets a trailing separator unless it already ends in one, as
        // the root does. A cancelled browse keeps the text.
        QCOMPARE(edit("txtDirPath")->text(),
                 QDir::toNativeSeparators(dir->path()) + QDir::separator());

        dialogs->folder = QDir::rootPath();
        button("btnDirPath")->click();
        QCOMPARE(edit("txtDirPath")->text(), QDir::toNativeSeparators(QDir::rootPath()));

        dialogs->folder.reset();
        button("btnDirPath")->click();
        QCOMPARE(edit("txtDirPath")->text(), QDir::toNativeSeparators(QDir::rootPath()));

        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(!edit("txtDirPath")->isEnabled());
        QVERIFY(!button("btnDirPath")->isEnabled());
    }
};

KOBARIN_QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
