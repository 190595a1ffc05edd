#include <gtest/gtest.h>

#include "job/StatusText.h"
#include "text/Codepage.h"

using namespace kobarin;

TEST(StatusText, ShowsPathAndCounts) {
    EXPECT_EQ(
        FormatStatus(QStringLiteral("ファッション > レディースファッション > コート"), 3, 128),
        QStringLiteral("ファッション > レディースファッション > コート : 3/128件 取得中..."));
}

TEST(StatusText, CutsLongPathsAt76BytesOnACharacterBoundary) {
    const QString ascii80(80, u'a');
    EXPECT_EQ(FormatStatus(ascii80, 0, 0),
              QString(76, u'a') + QStringLiteral("... : 0/0件 取得中..."));
    const QString exact76(76, u'b');
    EXPECT_EQ(FormatStatus(exact76, 1, 2), exact76 + QStringLiteral(" : 1/2件 取得中..."));
    // One ASCII byte, then double-byte characters: byte 76 is the first half of a character,
    // which must go whole.
    const QString mixed = u'a' + QString(40, u'あ');
    const QString shown = FormatStatus(mixed, 0, 0);
    const QString cut = shown.left(shown.indexOf(QStringLiteral("...")));
    EXPECT_EQ(cut, u'a' + QString(37, u'あ'));
    EXPECT_EQ(Codepage::Cp932Length(cut), 75);
}

TEST(StatusText, NamesFiveGenresThenCountsTheRest) {
    const QStringList seven = {"a", "b", "c", "d", "e", "f", "g"};
    EXPECT_EQ(GenresToName(seven),
              (QStringList{"a", "b", "c", "d", "e", QStringLiteral("ほか2件")}));
    EXPECT_EQ(GenresToName(seven.mid(0, 5)), seven.mid(0, 5));
    EXPECT_EQ(GenresToName({}), QStringList());
}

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
        EXPECT_FALSE(text.contains(QStringLiteral("いのため"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral(") のため再"))) << text.toStdString();
    }
}
