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
