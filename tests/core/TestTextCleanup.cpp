/*
 * Pins four text helpers: entity unescaping, flattening of breaks and spaces, case-insensitive
 * replacement, and joining of lines.
 */
#include <gtest/gtest.h>

#include "text/TextCleanup.h"

using namespace kobarin;

// Entities match regardless of case. "&amp;gt;" ending as ">" shows that &amp; is decoded before
// &gt;, so one call can chain them.
TEST(TextCleanup, UnescapeDecodesFourEntitiesAndTheEscapedSlash) {
    const std::pair<const char*, const char*> cases[] = {
        {"A &AMP; B &lt;b&gt;", "A & B <b>"},
        {"&amp;gt;", ">"},
        {"&nbsp;&nbsp;", "  "},
        {"a\\/b\\/c", "a/b/c"},
        {"&quot;&#39;", "&quot;&#39;"},  // other entities stay
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(UnescapeText(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
}

TEST(TextCleanup, FlattenTurnsBreaksToSpacesAndFoldsRuns) {
    // Each <BR>, in either case, becomes a space, and the resulting run is folded.
    EXPECT_EQ(FlattenText(QStringLiteral("a<BR><br>b")), QStringLiteral("a b"));
    EXPECT_EQ(FlattenText(QStringLiteral("a   b")), QStringLiteral("a b"));
    for (int run : {1, 2, 3, 4, 5, 10, 12}) {
        EXPECT_EQ(FlattenText(u'a' + QString(run, u' ') + u'b'), QStringLiteral("a b")) << run;
    }
    // Runs of 11, 13 and 22 spaces leave two, so folding is not a full collapse, and these exact
    // lengths are pinned. Tabs and full-width spaces are left untouched.
    for (int run : {11, 13, 22}) {
        EXPECT_EQ(FlattenText(u'a' + QString(run, u' ') + u'b'), QStringLiteral("a  b")) << run;
    }
    EXPECT_EQ(FlattenText(QStringLiteral("a\t\tb\u3000\u3000c")),
              QStringLiteral("a\t\tb\u3000\u3000c"));
}

TEST(TextCleanup, ReplaceIgnoresCaseAndNeverRescans) {
    // The pattern also matches "/G/", and replacement text is not searched again, so "aaa" grows
    // to six characters instead of looping.
    EXPECT_EQ(ReplaceText(QStringLiteral("x/G/y/g/"), QStringLiteral("/g/"), QStringLiteral("/l/")),
              QStringLiteral("x/l/y/l/"));
    EXPECT_EQ(ReplaceText(QStringLiteral("aaa"), QStringLiteral("a"), QStringLiteral("aa")),
              QStringLiteral("aaaaaa"));
}

TEST(TextCleanup, JoinLinesMakesEachBreakOneSpace) {
    // CR LF counts as one break, and two LFs in a row give two spaces.
    EXPECT_EQ(JoinLines(QStringLiteral("a\r\nb\rc\nd\n\ne")), QStringLiteral("a b c d  e"));
}
