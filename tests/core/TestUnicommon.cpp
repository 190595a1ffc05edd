/*
 * Pins TrimText and SplitText, the shared trimming and splitting helpers.
 */
#include <gtest/gtest.h>

#include "Unicommon.h"

using namespace kobarin;

TEST(Unicommon, TrimRemovesControlsAndBlanksButKeepsFullWidthSpace) {
    // Control characters such as \x01 go along with ASCII blanks at both ends, while U+3000 is
    // kept. An all-blank string gives a null QString.
    EXPECT_EQ(TrimText(QStringLiteral(" \t\r\n abc \x01")), QStringLiteral("abc"));
    EXPECT_EQ(TrimText(QStringLiteral("\u3000abc\u3000 ")), QStringLiteral("\u3000abc\u3000"));
    EXPECT_EQ(TrimText(QStringLiteral("  ")), QString());
    EXPECT_EQ(TrimText(QStringLiteral("a b")), QStringLiteral("a b"));
}

TEST(Unicommon, SplitDropsEmptyPieces) {
    const QString comma = QStringLiteral(",");
    // Leading, doubled and trailing separators produce no empty pieces.
    EXPECT_EQ(SplitText(QStringLiteral("a,,b,"), comma), (QStringList{"a", "b"}));
    EXPECT_EQ(SplitText(QStringLiteral(",a"), comma), (QStringList{"a"}));
    EXPECT_EQ(SplitText(QStringLiteral("5,9,"), comma), (QStringList{"5", "9"}));
    EXPECT_TRUE(SplitText(QString(), comma).isEmpty());
}
