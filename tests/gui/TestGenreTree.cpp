/*
 * Exercises the genre tree inside a real TFrmMain built over the built-in catalogue. Each test
 * gets a fresh window and FakeDialogs from init(). Clicks are aimed at the check indicator's
 * rectangle, which is worked out the way the style lays out an item. The tests tell apart two
 * kinds of state: the window's check store, read by checked() and countChecked(), and the check
 * state the model shows, which may be partial while the store says unchecked. Between them the
 * tests cover branch checking, the master box, expand and collapse, clearing, and collecting the
 * checked genres for a job.
 */
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include "../support/QtTestMain.h"
#include "FakeDialogs.h"
#include "GenreTreeModel.h"
#include "Unikobarin.h"
#include "genres/Uniresrc.h"

using namespace kobarin;

// The genre tree in the real window over the built-in table, driven with mouse and keys.
class TestGenreTree : public QObject {
    Q_OBJECT

private:
    // The window holds a reference to the dialogs. cleanup() therefore destroys only the window,
    // and init() replaces the dialogs only after that.
    std::unique_ptr<test::FakeDialogs> dialogs;
    std::unique_ptr<TFrmMain> window;
    // The directory lives as long as the test object, so every window in every test uses the same
    // kbr.ini path.
    QTemporaryDir dir;
    QTreeView* tree = nullptr;
    GenreTreeModel* model = nullptr;
    QCheckBox* master = nullptr;

    // Nodes are numbered by their row in the flat genre table, not by their position in the tree.
    QModelIndex node(int n) { return model->indexOfNode(n); }
    // Reads the window's check store, which can differ from what the model shows for a parent.
    bool checked(int n) { return window->genreChecks().GetNodeChecked(n); }
    int countChecked() {
        int count = 0;
        for (int i = 0; i < kGenreTableRows; ++i) {
            count += checked(i);
        }
        return count;
    }
    // Builds a view-item option like the one the delegate paints with, so the style returns where
    // the check indicator sits. scrollTo comes first because visualRect is empty for items out of
    // view; it also opens collapsed ancestors, which later tests rely on when clicking deep nodes.
    QRect boxRect(int n) {
        const QModelIndex index = node(n);
        tree->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(tree->viewport());
        option.rect = tree->visualRect(index);
        option.features =
            QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        option.text = index.data().toString();
        return tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    }
    void clickBox(int n, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(tree->viewport(), button, {}, boxRect(n).center());
    }

private slots:
    void init() {
        dialogs = std::make_unique<test::FakeDialogs>();
        window =
            std::make_unique<TFrmMain>(*dialogs, BuiltInGenreCatalog(), dir.filePath("kbr.ini"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        tree = window->findChild<QTreeView*>("TreeView");
        model = window->genreModel();
        master = window->findChild<QCheckBox*>("chkItem");
    }
    void cleanup() { window.reset(); }

    void treeShowsTheTableCollapsedAndUnchecked() {
        // The tree has 22 top-level genres.
        QCOMPARE(model->rowCount(), 22);
        QCOMPARE(node(0).data().toString(), QStringLiteral(" ファッション"));
        QCOMPARE(node(0).data(Qt::UserRole).toString(), QStringLiteral("13457"));
        QCOMPARE(node(3824).data().toString(), QStringLiteral(" その他サービス"));
        QCOMPARE(node(3824).data(Qt::UserRole).toString(), QStringLiteral("48837"));
        // Node 3824 has the same label as its parent. Labels are not unique; the UserRole ID tells
        // them apart, as with nodes 3060 and 3076 below.
        QCOMPARE(node(3824).parent().data().toString(), QStringLiteral(" その他サービス"));
        QCOMPARE(node(3824).parent().parent().data().toString(),
                 QStringLiteral(" レンタル、各種サービス"));
        QCOMPARE(node(516).data().toString(), QStringLiteral(" 非常用食品"));
        // 非常用食品 is a leaf.
        QCOMPARE(model->rowCount(node(516)), 0);
        QCOMPARE(node(1099).data(Qt::UserRole).toString(), QStringLiteral("3"));
        QCOMPARE(node(2265).data().toString(), QStringLiteral(" Wii U"));
        QCOMPARE(node(3060).data().toString(), node(3076).data().toString());
        QCOMPARE(node(3060).data(Qt::UserRole).toString(), QStringLiteral("5314"));
        QCOMPARE(node(3076).data(Qt::UserRole).toString(), QStringLiteral("5332"));
        for (int top : {0, 51, 3749}) {
            QVERIFY(!tree->isExpanded(node(top)));
        }
        QCOMPARE(countChecked(), 0);
        QCOMPARE(node(0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(!tree->testAttribute(Qt::WA_InputMethodEnabled));
    }

    void clickingABoxChecksTheBranchButTextAndRightClicksDoNot() {
        // This click lands 40 px right of the item's centre, on its text. It and the right click
        // on the box below are both expected to leave every check as it was.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualRect(node(0)).center() + QPoint(40, 0));
        QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, boxRect(0).center());
        QCOMPARE(countChecked(), 0);

        clickBox(0);
        // Node 0's branch is table rows 0 to 50; row 51 starts the next top-level genre.
        QCOMPARE(countChecked(), 51);
        QVERIFY(checked(50) && !checked(51));
        QCOMPARE(node(0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

        tree->expand(node(0));
        tree->expand(node(1));
        clickBox(5);  // one leaf of the full branch
        // Unchecking one leaf unchecks its ancestors but leaves its siblings checked.
        QVERIFY(!checked(5) && checked(4) && !checked(1) && !checked(0));
        clickBox(5);
        // Once the branch under node 1 is full again, nodes 1 and 0 are checked again as well.
        QVERIFY(checked(1) && checked(0));
    }

    void spaceActsOnTheSelectedNodeOnly() {
        tree->setFocus();
        tree->setCurrentIndex(node(1099));  // one of many "その他"
        // Space toggles only the current node; the count of 1 shows nothing else was checked.
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(countChecked(), 1);
        QVERIFY(checked(1099));
        QTest::keyClick(tree, Qt::Key_Space);
        QCOMPARE(countChecked(), 0);
    }

    void masterBoxChecksAllAndFollowsTheTree() {
        master->click();
        QCOMPARE(countChecked(), kGenreTableRows);
        clickBox(2);
        QVERIFY(!master->isChecked());
        // Unchecking any node also unchecks the master box.
        QCOMPARE(countChecked(), kGenreTableRows - 3);  // node 2, its parent, its top node
        clickBox(2);
        QVERIFY(master->isChecked());  // every second-level node is checked again
        master->click();
        QCOMPARE(countChecked(), 0);
    }

    void expandAndCollapseButtonsWorkOnTheWholeTree() {
        window->findChild<QToolButton*>("spbExpand")->click();
        QVERIFY(tree->isExpanded(node(0)) && tree->isExpanded(node(1)) &&
                tree->isExpanded(node(3823)));
        // Expanding everything also selects node 0, focuses the tree and leaves node 0 at the top
        // of the view.
        QCOMPARE(tree->currentIndex(), node(0));
        QVERIFY(tree->hasFocus());
        QCOMPARE(tree->indexAt(QPoint(5, 5)), node(0));
        window->findChild<QToolButton*>("spbCollapse")->click();
        QVERIFY(!tree->isExpanded(node(0)) && !tree->isExpanded(node(1)));
        QCOMPARE(tree->currentIndex(), node(0));
    }

    // With an empty catalogue the expand button must find no node to select, so the current index
    // stays invalid.
    void buttonsDoNothingOnAnEmptyTree() {
        const GenreCatalog none;
        TFrmMain empty(*dialogs, none, dir.filePath("kbr.ini"));
        empty.show();
        empty.findChild<QToolButton*>("spbExpand")->click();
        QVERIFY(!empty.findChild<QTreeView*>("TreeView")->currentIndex().isValid());
    }

    void clearUnchecksAndCollapsesEverything() {
        master->click();
        window->findChild<QToolButton*>("spbExpand")->click();
        tree->setCurrentIndex(node(2265));
        // Clearing asks a question first, and Yes lets it go ahead.
        dialogs->answers = {kAnswerYes};
        window->btnClearClick();
        QCOMPARE(countChecked(), 0);
        QVERIFY(!master->isChecked());
        QVERIFY(!tree->isExpanded(node(0)) && !tree->isExpanded(node(2260)));
        // Node 2265 was current before clearing; clearing moves the current index back to node 0.
        QCOMPARE(tree->currentIndex(), node(0));
    }

    // Clear after single checks deep in the tree: every check gone, every branch closed, node
    // 0 selected at the very top, and the status line empty in the normal text colour.
    void clearResetsTheTreeAndTheStatusLine() {
        clickBox(516);   // 非常用食品, under 食品 (51)
        clickBox(2265);  // deep in a later branch
        QVERIFY(checked(516) && checked(2265));
        // Scrolling node 2265 to the top makes the later check that node 0 is back at the top
        // meaningful.
        tree->scrollTo(node(2265), QAbstractItemView::PositionAtTop);
        QVERIFY(tree->indexAt(QPoint(5, 5)) != node(0));
        auto* status = window->findChild<QLabel*>("lblStatus");
        // A progress-style text in red stands in for a line left over from a job, so the test can
        // show that clearing empties it and restores the palette colour.
        status->setText(QStringLiteral("食品 : 1/2件 取得中..."));
        QPalette red = status->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        status->setPalette(red);

        dialogs->answers = {kAnswerYes};
        window->btnClearClick();
        QCOMPARE(countChecked(), 0);
        QVERIFY(!master->isChecked());
        for (int n : {51, 2260, 2261}) {
            QVERIFY(!tree->isExpanded(node(n)));
        }
        QCOMPARE(tree->currentIndex(), node(0));
        QCOMPARE(tree->indexAt(QPoint(5, 5)), node(0));
        QVERIFY(status->text().isEmpty());
        QCOMPARE(status->palette().color(QPalette::WindowText),
                 QApplication::palette(status).color(QPalette::WindowText));
    }

    void startCollectsTheCheckedGenres() {
        clickBox(516);
        window->genreChecks().ApplyCheck(2, true);
        // With no save path the save dialog returns nothing, so the job stops there, but the
        // genres have already been collected.
        dialogs->savePath.reset();  // stop at the save dialog
        window->btnActionClick();
        // Node 2 is checked through the store without a click, yet it still comes first: the list
        // is in table order, each entry followed by a comma.
        QCOMPARE(window->selectedGenres(), QStringLiteral("2,516,"));
        master->click();
        window->btnActionClick();
        // With every node checked, the collected list is empty rather than naming each genre.
        QCOMPARE(window->selectedGenres(), QString());
    }

    // A parent some of whose descendants are ticked shows a partial mark, however deep the tick
    // hides; the check states themselves keep their rules.
    void aParentWithTickedDescendantsShowsAPartialMark() {
        // What the model displays, unlike checked(), which reads the store.
        auto shown = [this](int n) { return node(n).data(Qt::CheckStateRole).toInt(); };
        clickBox(2);  // a third-level node under 1 under 0
        QCOMPARE(shown(2), int(Qt::Checked));
        QCOMPARE(shown(1), int(Qt::PartiallyChecked));
        QCOMPARE(shown(0), int(Qt::PartiallyChecked));
        QCOMPARE(shown(51), int(Qt::Unchecked));
        // The partial marks are display only; the store holds just node 2.
        QVERIFY(!checked(1) && !checked(0));
        QCOMPARE(countChecked(), 1);

        tree->collapseAll();
        clickBox(0);  // a partial box takes a click as an unchecked one: the whole branch
        QVERIFY(checked(0) && checked(1) && checked(50));
        QCOMPARE(shown(0), int(Qt::Checked));
        tree->expand(node(0));
        tree->expand(node(1));
        clickBox(2);
        // Unchecking one child of a full branch unchecks its ancestors, while the remaining
        // checked siblings keep the parents' marks partial.
        QVERIFY(!checked(2) && !checked(1) && !checked(0));
        QCOMPARE(shown(1), int(Qt::PartiallyChecked));
        QCOMPARE(shown(0), int(Qt::PartiallyChecked));
        // With nodes 1 and 0 unchecked, the collected list starts with node 3, the sibling after
        // node 2.
        QCOMPARE(window->genreChecks().CollectSelectedGenres(false).split(u',').first(),
                 QStringLiteral("3"));
    }
};

// KOBARIN_QTEST_MAIN supplies main() for this test class.
KOBARIN_QTEST_MAIN(TestGenreTree)
#include "TestGenreTree.moc"
