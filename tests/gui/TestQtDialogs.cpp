/*
 * Tests the dialogs behind QtDialogs with Qt's Japanese translations installed once by
 * initTestCase: message boxes, the save and folder dialogs, and dismissal. Each dialog method
 * blocks in its own event loop, so a test first arms WhenOpen and only then calls the method. The
 * armed check runs inside that loop, reads the open dialog's texts into locals captured by
 * reference, and ends the dialog by clicking a button or rejecting it. The assertions run after
 * the blocking call returns. Where a second dialog follows, such as the overwrite question, the
 * check arms another WhenOpen before the click that opens it.
 */
#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "../support/QtTestMain.h"
#include "QtDialogs.h"
#include "platform/Fonts.h"
#include "platform/Translations.h"

using namespace kobarin;

namespace {

// Runs `check` on the modal dialog once it is open.
template <typename Dialog>
void WhenOpen(std::function<void(Dialog*)> check) {
    // A zero-delay timer fires only once an event loop runs, and the next one to run is the modal
    // dialog's own, so by then the dialog is the active modal widget.
    QTimer::singleShot(0, [check] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            // Closing whatever other modal widget is open lets the blocked dialog call return, so
            // the test reports a failure instead of hanging.
            QApplication::activeModalWidget()->close();
            // QFAIL records the failure and returns from this lambda, so check never runs on a
            // null dialog.
            QFAIL("the expected dialog is not open");
        }
        check(dialog);
    });
}

// A box without that button yields an empty string, which fails the caller's startsWith checks
// instead of dereferencing null.
QString ButtonText(QMessageBox* box, QMessageBox::StandardButton which) {
    return box->button(which) != nullptr ? box->button(which)->text() : QString();
}

}  // namespace

// The real dialogs with Qt's Japanese translations, as the window's users meet them.
class TestQtDialogs : public QObject {
    Q_OBJECT

private slots:
    // An empty setting maps to Japanese, as the cases below show, so every later test sees Qt's
    // Japanese texts; if this fails, QtTest runs none of them.
    void initTestCase() { QVERIFY(InstallQtTranslations(*qApp, QtLanguageFromSetting(QString()))); }

    // The setting is read without regard to surrounding spaces or case, so " JA " is taken like
    // "ja".
    void theLanguageSettingChoosesQtsTranslations() {
        const std::pair<QString, QtLanguage> cases[] = {
            {"", QtLanguage::Japanese},     {"ja", QtLanguage::Japanese},
            {" JA ", QtLanguage::Japanese}, {"system", QtLanguage::System},
            {"en", QtLanguage::Off},        {"off", QtLanguage::Off},
        };
        for (const auto& [value, language] : cases) {
            QCOMPARE(QtLanguageFromSetting(value), language);
        }
        // Off installs nothing, which InstallQtTranslations reports as false.
        QVERIFY(!InstallQtTranslations(*qApp, QtLanguage::Off));
    }

    void messageBoxButtonsReadHaiAndIie() {
        QtDialogs dialogs;
        QString yes;
        QString no;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        WhenOpen<QMessageBox>([&](QMessageBox* box) {
            yes = ButtonText(box, QMessageBox::Yes);
            no = ButtonText(box, QMessageBox::No);
            // standardButton maps the default button back to its enum, so this shows which answer
            // kQuestionDefaultNo made the default.
            defaultButton = box->standardButton(box->defaultButton());
            // Clicking Yes ends the box's loop, which is why messageBox returns kAnswerYes below.
            box->button(QMessageBox::Yes)->click();
        });
        QCOMPARE(dialogs.messageBox(nullptr, "本文", "確認", kQuestionDefaultNo), int(kAnswerYes));
        // startsWith leaves room for any text the translation puts after the word.
        QVERIFY2(yes.startsWith(QStringLiteral("はい")), qPrintable(yes));
        QVERIFY2(no.startsWith(QStringLiteral("いいえ")), qPrintable(no));
        QCOMPARE(defaultButton, QMessageBox::No);
    }

    // The save dialog is Qt's own, in Japanese, opens in the folder it is given with the
    // default name, and asks in Japanese before it replaces a file.
    void theSaveDialogSpeaksJapaneseAndOpensInItsFolder() {
        QTemporaryDir dir;
        // An existing job2.csv makes the later save of that name ask before replacing it.
        QFile existing(dir.filePath("job2.csv"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        QtDialogs dialogs;
        QStringList buttons;
        QString folder;
        QString name;
        QString overwrite;
        WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
            folder = dialog->directory().absolutePath();
            // The name field is found by its object name in Qt's own, non-native file dialog.
            name = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
            for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons()) {
                buttons.append(b->text());
            }
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("job2.csv");
            // Armed before Save is clicked, this timer fires inside the overwrite question's loop
            // rather than the file dialog's.
            WhenOpen<QMessageBox>([&](QMessageBox* box) {
                overwrite = box->text();
                box->button(QMessageBox::Yes)->click();
            });
            // Saving over the existing file opens the question first, and the dialog accepts only
            // after Yes.
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        });
        const auto chosen =
            dialogs.saveFile(nullptr, "保存先", dir.path(), "既定.csv", "CSVファイル (*.csv)", {});
        QCOMPARE(folder, QDir(dir.path()).absolutePath());
        QCOMPARE(name, QStringLiteral("既定.csv"));
        QVERIFY2(buttons.join(u' ').contains(QStringLiteral("保存")),
                 qPrintable(buttons.join(u' ')));
        QVERIFY2(buttons.join(u' ').contains(QStringLiteral("キャンセル")),
                 qPrintable(buttons.join(u' ')));
        QVERIFY2(overwrite.contains(QStringLiteral("置き換え")), qPrintable(overwrite));
        QCOMPARE(chosen, std::optional<QString>(dir.filePath("job2.csv")));
    }

    // A file that holds a stopped job that can go on is not "replaced": the window asks
    // whether to go on with it instead, so the dialog asks nothing.
    void theSaveDialogLeavesAContinuableFileToTheResumeQuestion() {
        QTemporaryDir dir;
        QFile existing(dir.filePath("stopped.csv"));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.close();
        QtDialogs dialogs;
        bool asked = false;
        // The timer below is tied to this object, so if no question opens, the timer dies with the
        // test's locals instead of firing later against them.
        QObject whileThisTestRuns;
        WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText("stopped.csv");
            // With no question open, qobject_cast gets null and nothing is recorded.
            QTimer::singleShot(0, &whileThisTestRuns, [&] {  // a question would be open by now
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    asked = true;
                    box->button(QMessageBox::Yes)->click();
                }
            });
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
        });
        const auto chosen =
            dialogs.saveFile(nullptr, "保存先", dir.path(), "既定.csv", "CSVファイル (*.csv)",
                             [&](const QString& path) { return path.endsWith("stopped.csv"); });
        QVERIFY(!asked);
        QCOMPARE(chosen, std::optional<QString>(dir.filePath("stopped.csv")));
    }

    // The type column speaks Japanese too, and the columns are as wide as what they hold.
    void theFileDialogsColumnsFitTheirJapaneseTexts() {
#ifdef Q_OS_WIN
        // The type texts checked here come from Qt only off Windows.
        QSKIP("Windows names the file types itself, in its own language");
#endif
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("画像"));
        // The type text is checked as Qt's translation before any width is measured against it.
        QCOMPARE(QAbstractFileIconProvider().type(QFileInfo(dir.filePath("画像"))),
                 QStringLiteral("フォルダー"));
        QFile listing(dir.filePath("一覧.csv"));
        QVERIFY(listing.open(QIODevice::WriteOnly));
        // The file's bytes give the size column a non-empty text to measure.
        QVERIFY(listing.write(QByteArray(706000, 'a')) == 706000);
        listing.close();
        // As on a Japanese desktop, whose interface font has wide kana.
        const QFont before = QApplication::font();
        QApplication::setFont(JapaneseProportionalFont(13));
        QtDialogs dialogs;
        QStringList cut;
        WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
            auto* details = dialog->findChild<QTreeView*>("treeView");
            auto* model = dialog->findChild<QFileSystemModel*>();
            // QFileSystemModel fills in its rows and sizes asynchronously, so this polls,
            // processing events, until the file's size text is present.
            QTRY_VERIFY(model->index(dir.filePath("一覧.csv")).isValid() &&
                        !model->data(model->index(dir.filePath("一覧.csv")).siblingAtColumn(1))
                             .toString()
                             .isEmpty());
            // Lets the view take in the newly loaded data before its column widths are read.
            QCoreApplication::processEvents();
            // A cell's text has the focus frame's margin and a pixel on each side.
            const int margins =
                2 *
                (details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1);
            for (const QString& name : {QStringLiteral("一覧.csv"), QStringLiteral("画像")}) {
                const QModelIndex row = model->index(dir.filePath(name));
                // In QFileSystemModel, column 1 is the size and column 2 the type.
                for (int column = 1; column <= 2; ++column) {
                    const QString text = model->data(row.siblingAtColumn(column)).toString();
                    if (details->header()->sectionSize(column) <
                        details->fontMetrics().horizontalAdvance(text) + margins) {
                        cut.append(text);
                    }
                }
            }
            // Rejecting makes saveFile return nullopt, which the comparison below expects.
            dialog->reject();
        });
        QCOMPARE(
            dialogs.saveFile(nullptr, "保存先", dir.path(), "既定.csv", "CSVファイル (*.csv)", {}),
            std::nullopt);
        // The font is restored before the final check, so a failure does not leave the wide font
        // for later tests.
        QApplication::setFont(before);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'|')));
    }

    void theFolderDialogIsQtsOwnInJapanese() {
        QtDialogs dialogs;
        QStringList buttons;
        WhenOpen<QFileDialog>([&](QFileDialog* dialog) {
            for (QAbstractButton* b : dialog->findChild<QDialogButtonBox*>()->buttons()) {
                buttons.append(b->text());
            }
            dialog->reject();
        });
        // Rejecting the folder dialog makes browseFolder return nullopt.
        QCOMPARE(dialogs.browseFolder(nullptr, "画像の保存先"), std::nullopt);
        QVERIFY2(buttons.join(u' ').contains(QStringLiteral("キャンセル")),
                 qPrintable(buttons.join(u' ')));
    }

    void aDismissedQuestionIsAnsweredNo() {
        QtDialogs dialogs;
        // Fires inside the message box's loop, so dismissMessageBox acts on the open box.
        QTimer::singleShot(0, [&dialogs] { dialogs.dismissMessageBox(); });
        QCOMPARE(dialogs.messageBox(nullptr, "本文", "確認", kQuestion), int(kAnswerNo));
        // Dismissing leaves no modal widget behind.
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        dialogs.dismissMessageBox();  // nothing open: nothing happens
    }
};

KOBARIN_QTEST_MAIN(TestQtDialogs)
#include "TestQtDialogs.moc"
