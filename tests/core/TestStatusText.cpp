/*
 * Pins the Japanese status-line texts: the genre path with its counts, and how a long path is
 * shortened. It also covers the page note for price-sliced walks, how many genre names a summary
 * lists, and the retry message for each kind of failure. Cut lengths are checked in CP932 bytes
 * through Codepage::Cp932Length.
 */
#include <gtest/gtest.h>

#include "job/StatusText.h"
#include "text/Codepage.h"

using namespace kobarin;

// The path is shown as given, followed by " : done/total" and the in-progress suffix.
TEST(StatusText, ShowsPathAndCounts) {
    EXPECT_EQ(
        FormatStatus(QStringLiteral("ファッション > レディースファッション > コート"), 3, 128),
        QStringLiteral("ファッション > レディースファッション > コート : 3/128件 取得中..."));
}

// A long path keeps its top genre and its leaf whole; only a path of one level is cut.
TEST(StatusText, ALongPathGivesUpItsMiddleLevelsAndKeepsItsTopAndLeaf) {
    // In this three-level path the long middle level is replaced by "…", while the top and leaf
    // stay intact.
    const QString top = QStringLiteral("スマホ、タブレット、パソコン");
    const QString leaf = QStringLiteral("インクジェットプリンター用インクカートリッジ");
    const QString path =
        top + QStringLiteral(" > プリンター、スキャナー、複合機の周辺機器 > ") + leaf;
    EXPECT_EQ(FormatStatus(path, 4, 50),
              top + QStringLiteral(" > … > ") + leaf + QStringLiteral(" : 4/50件 取得中..."));
    // A path of only two levels is not cut even though its leaf is doubled. The fourth argument
    // switches to the image-saving suffix.
    EXPECT_EQ(FormatStatus(top + " > " + leaf + leaf, 1, 2, true),
              top + " > " + leaf + leaf + QStringLiteral(" : 1/2件 取得・画像保存中..."));
}

TEST(StatusText, PageNotesGroupThePricesAndOpenTopsReadAsAtLeast) {
    constexpr qint64 kHighest = 99999999;
    // Without price slicing, only the page number appears.
    EXPECT_EQ(FormatPageNote(false, 0, kHighest, kHighest, 3), QStringLiteral(" (3ページ目)"));
    EXPECT_EQ(FormatPageNote(true, 1000, 23627, kHighest, 4),
              QStringLiteral(" (価格 1,000〜23,627円 4ページ目)"));
    // A top equal to the highest price reads as "at least" the lower bound. Prices get thousands
    // separators, so 34904 shows as 34,904.
    EXPECT_EQ(FormatPageNote(true, 34904, kHighest, kHighest, 11),
              QStringLiteral(" (価格 34,904円以上 11ページ目)"));
    EXPECT_EQ(FormatPageNote(true, 0, 999, kHighest, 1),
              QStringLiteral(" (価格 0〜999円 1ページ目)"));
}

TEST(StatusText, CutsLongPathsOfOneLevelAt76BytesOnACharacterBoundary) {
    // 80 ASCII characters are cut to 76 bytes and get "..."; exactly 76 stays whole with no mark.
    const QString ascii80(80, u'a');
    EXPECT_EQ(FormatStatus(ascii80, 0, 0),
              QString(76, u'a') + QStringLiteral("... : 0/0件 取得中..."));
    const QString exact76(76, u'b');
    EXPECT_EQ(FormatStatus(exact76, 1, 2), exact76 + QStringLiteral(" : 1/2件 取得中..."));
    // One ASCII byte, then double-byte characters: byte 76 is the first half of a character,
    // which must go whole.
    const QString mixed = u'a' + QString(40, u'あ');
    // One byte plus two-byte characters: 1 + 2×37 = 75 bytes. The 38th character would reach past
    // byte 76, so it is dropped whole and the cut ends at 75.
    const QString shown = FormatStatus(mixed, 0, 0);
    const QString cut = shown.left(shown.indexOf(QStringLiteral("...")));
    EXPECT_EQ(cut, u'a' + QString(37, u'あ'));
    EXPECT_EQ(Codepage::Cp932Length(cut), 75);
}

TEST(StatusText, NamesFiveGenresThenCountsTheRest) {
    // Seven names give the first five plus a count of the remaining two. Five names come back
    // unchanged, and no names give an empty list.
    const QStringList seven = {"a", "b", "c", "d", "e", "f", "g"};
    EXPECT_EQ(GenresToName(seven),
              (QStringList{"a", "b", "c", "d", "e", QStringLiteral("ほか2件")}));
    EXPECT_EQ(GenresToName(seven.mid(0, 5)), seven.mid(0, 5));
    EXPECT_EQ(GenresToName({}), QStringList());
}

// Each case pairs an HTTP status and a wait with the exact expected line. Status 0 means no
// connection, 429 puts its code after the wait, and the wait in milliseconds is shown in whole
// seconds, with 1 ms shown as 1.
TEST(StatusText, EveryRetryTextReadsAsJapanese) {
    const struct {
        long status;
        int waitMs;
        const char* expected;
    } cases[] = {
        {0, 5000, "食品 : 接続できないため5秒後に再試行します (1/2)"},
        {500, 5000, "食品 : サーバーエラー (HTTP 500) のため5秒後に再試行します (1/2)"},
        {503, 1, "食品 : サーバーエラー (HTTP 503) のため1秒後に再試行します (1/2)"},
        {429, 60000, "食品 : アクセスが集中しているため60秒後に再試行します (HTTP 429) (1/2)"},
    };
    for (const auto& c : cases) {
        const QString text = FormatRetryStatus(QStringLiteral("食品"), c.status, c.waitMs, 1, 2);
        EXPECT_EQ(text, QString::fromUtf8(c.expected));
        // These two checks catch message parts joined in a malformed way.
        EXPECT_FALSE(text.contains(QStringLiteral("いのため"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral(") のため再"))) << text.toStdString();
    }
}
