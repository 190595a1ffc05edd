#include <gtest/gtest.h>

#include "text/Codepage.h"

using namespace kobarin;

TEST(Codepage, ConvertsToWindowsShiftJis) {
    struct Case {
        QString text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), "abc"},
        {QStringLiteral("あ"), "\x82\xA0"},
        {QStringLiteral("\u3000"), "\x81\x40"},
        {QStringLiteral("\u301C"), "\x81\x60"},    // wave dash, Windows best fit
        {QStringLiteral("\u2460"), "\x87\x40"},    // NEC circled digit one
        {QStringLiteral("a\U0001F600b"), "a?b"},   // an emoji CP932 cannot hold
        {QStringLiteral("\u00E9t\u00E9"), "?t?"},  // é is not in CP932
        {QString(), QByteArray()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Codepage::ToCp932(c.text), c.bytes) << c.text.toStdString();
    }
}

TEST(Codepage, ReadsShiftJisBackAndReplacesBrokenBytes) {
    EXPECT_EQ(Codepage::FromCp932("\x8F\xA4\x95\x69"), QStringLiteral("商品"));
    EXPECT_EQ(Codepage::FromCp932("a\x82"), QStringLiteral("a?"));  // a cut double-byte char
}

TEST(Codepage, LengthAndPrefixCountBytesAndKeepCharactersWhole) {
    EXPECT_EQ(Codepage::Cp932Length(QStringLiteral("aあ")), 3);
    EXPECT_EQ(Codepage::LeftCp932(QStringLiteral("aあい"), 4), QStringLiteral("aあ"));
    EXPECT_EQ(Codepage::LeftCp932(QStringLiteral("aあい"), 5), QStringLiteral("aあい"));
    EXPECT_EQ(Codepage::LeftCp932(QStringLiteral("ab\U0001F600c"), 3),
              QStringLiteral("ab\U0001F600"));
    EXPECT_EQ(Codepage::LeftCp932(QStringLiteral("あ"), 1), QString());
}
