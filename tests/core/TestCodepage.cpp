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
        {QStringLiteral("\u00E9t\u00E9"), "ete"},  // é is not in CP932: Windows' best fit
        {QString(), QByteArray()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Codepage::ToCp932(c.text), c.bytes) << c.text.toStdString();
    }
}

// Both builds write these bytes: iconv on Linux, Windows' own code page on Windows. Windows'
// table lacks the first five forms of the first four rows, glibc's the best fits of the last.
TEST(Codepage, BothBuildsWriteTheSameBytesForTheCharactersTheirTablesTellApart) {
    struct Case {
        const char16_t* text;
        QByteArray bytes;
    };
    const Case cases[] = {
        {u"\u301C\uFF5E", "\x81\x60\x81\x60"},  // wave dash, full-width tilde
        {u"\u2016\u2225", "\x81\x61\x81\x61"},  // double vertical line, parallel to
        {u"\u2212\uFF0D", "\x81\x7C\x81\x7C"},  // minus sign, full-width hyphen-minus
        {u"\u2014\u2015", "\x81\x5C\x81\x5C"},  // em dash, horizontal bar
        {u"\u00A5\u203E", "\x5C\x7E"},          // yen sign and overline: best fit
        {u"\u00A2\u00A3\u00AC", "\x81\x91\x81\x92\x81\xCA"},
        {u"\u2460\u2170\uFFE4", "\x87\x40\xFA\x40\xFA\x55"},  // NEC and IBM extensions
        {u"\u9AD9\uFA11", "\xFB\xFC\xFA\xB1"},                // 髙 and 﨑 of names
        {u"x\U0001F600y\U00020BB7", "x?y?"},                  // beyond the BMP: one "?" each
        {u"\u00B5\u00C5\u00E9\u00AB\u00B2", "\x83\xCA\x41\x65\x81\xE1\x32"},  // µÅé«²: best fit
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(Codepage::ToCp932(text), c.bytes) << text.toStdString();
    }
    // And back: what the file holds reads as the same characters on both.
    EXPECT_EQ(Codepage::FromCp932("\x81\x60\x81\x61\x81\x7C\x87\x40\xFA\x55"),
              QString::fromUtf16(u"\uFF5E\u2225\uFF0D\u2460\uFFE4"));
}

TEST(Codepage, OnlyCharactersWrittenAsThemselvesAreHeld) {
    for (const char16_t* held : {u"abc?", u"あ漢〜～‖−―—", u"\u2460\uFFE4\uFFE5", u""}) {
        EXPECT_TRUE(Codepage::Holds(QString::fromUtf16(held)))
            << QString::fromUtf16(held).toStdString();
    }
    for (const char16_t* lost :
         {u"è", u"µ", u"한", u"\U0001F600", u"a\u00E9", u"\u00A5", u"\u00A2"}) {
        EXPECT_FALSE(Codepage::Holds(QString::fromUtf16(lost)))
            << QString::fromUtf16(lost).toStdString();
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
