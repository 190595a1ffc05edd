/*
 * Tests ParseSearchResponse, which turns a search answer's JSON into its total plus one ItemRow
 * per hit. Each row is a fixed list of kColumnCount text columns. The tests cover how each column
 * is derived: entity decoding, the genre path, fixed labels for flags, trimmed numbers and URLs
 * built from the seller. They also check that missing members, string-typed values, byte order
 * marks, invalid bytes and NULs still yield rows instead of failures.
 */
#include <gtest/gtest.h>

#include "items/ItemParser.h"

using namespace kobarin;

namespace {

// A hit in the V3 layout with every member the columns use.
const char kFullHit[] = R"({
  "name": "青い &amp; 白い, カップ &lt;大&gt;",
  "description": "説明, \"引用\"<br>次の行\r\n三行目   です",
  "headLine": "送料無料, 即日発送",
  "url": "https:\/\/store.shopping.yahoo.co.jp\/shop\/item.html",
  "inStock": true,
  "code": " shop_item-1 ",
  "condition": "new",
  "image": {"small": "https://item-shopping.c.yimg.jp/i/c/x", "medium": "https://item-shopping.c.yimg.jp/i/g/shop_item/G/x"},
  "review": {"count": 12, "url": "https://shopping.yahoo.co.jp/review/item/list?store_id=shop", "rate": 4.0},
  "affiliateRate": 1.0,
  "price": 1980,
  "priceLabel": {"taxable": true, "defaultPrice": 2200, "discountedPrice": 1980, "fixedPrice": null},
  "point": {"amount": 18, "times": 1},
  "shipping": {"code": 1, "name": "設定なし"},
  "genreCategory": {"id": 37019, "name": "コート", "depth": 3},
  "parentGenreCategories": [{"depth": 1, "id": 13457, "name": "ファッション"}, {"depth": 2, "id": 2494, "name": "レディースファッション"}],
  "brand": {"id": 1, "name": "ブランドA"},
  "janCode": "4901234567894",
  "seller": {"sellerId": "shop", "name": "お店 😀", "url": "https://store.shopping.yahoo.co.jp/shop/", "isBestSeller": false, "review": {"rate": 4.51, "count": 1234}}
})";

// Wraps one hit in the smallest answer and expects it to come back as exactly one row.
ItemRow ParseOne(const std::string& hit) {
    const std::string json =
        R"({"totalResultsAvailable":1,"totalResultsReturned":1,"hits":[)" + hit + "]}";
    const auto parsed = ParseSearchResponse(QByteArray::fromStdString(json));
    EXPECT_TRUE(parsed) << parsed.error().toStdString();
    EXPECT_EQ(parsed.value().rows.size(), 1u);
    return parsed.value().rows.at(0);
}

}  // namespace

// Traced from kFullHit: the genre is the parents in order, then the item's own genre, joined by "
// > ". The <br> and the CR LF become spaces, and the run of spaces folds to one. The code loses
// its blanks, and the null fixedPrice leaves its column empty. The medium image URL comes back
// with its size parts changed, and the store rating link is built from sellerId "shop". The review
// rate 4.0 keeps its one decimal.
TEST(ItemParser, MapsEveryColumnOfAFullHit) {
    const ItemRow r = ParseOne(kFullHit);
    const ItemRow expected = {
        "shop_item-1",
        "青い & 白い, カップ <大>",
        "ファッション > レディースファッション > コート",
        "説明, \"引用\" 次の行 三行目 です",
        "送料無料, 即日発送",
        "2200",
        "1980",
        "税込",
        "",
        "18",
        "1",
        "在庫あり",
        "新品",
        "送料有り",
        "ブランドA",
        "4901234567894",
        "",
        "4.0",
        "12",
        "4.51",
        "1234",
        "shop",
        "お店 😀",
        "https://store.shopping.yahoo.co.jp/shop/",
        "https://item-shopping.c.yimg.jp/i/l/shop_item/l/x",
        "https://shopping.yahoo.co.jp/review/item/list?store_id=shop",
        "https://shopping.yahoo.co.jp/store_rating/shop/store/review/",
        "https://store.shopping.yahoo.co.jp/shop/item.html",
    };
    // Failures name columns counting from 1.
    for (int i = 0; i < kColumnCount; ++i) {
        EXPECT_EQ(r[static_cast<std::size_t>(i)], expected[static_cast<std::size_t>(i)])
            << "column " << i + 1;
    }
}

// An absent member leaves its column empty, but a present null reads as false. A null inStock or
// condition gives the out-of-stock or used label, while a false taxable gives no label at all. A
// genre with no parents is just its own name, and parents with no genre are joined on their own.
TEST(ItemParser, MissingAndNullMembersGiveEmptyValues) {
    const ItemRow bare = ParseOne(R"({"code":"x"})");
    for (int i = 1; i < kColumnCount; ++i) {
        EXPECT_TRUE(bare[static_cast<std::size_t>(i)].isEmpty()) << "column " << i + 1;
    }
    const ItemRow nulls = ParseOne(
        R"({"code":"x","inStock":null,"condition":null,"priceLabel":{"taxable":false,"discountedPrice":null},"genreCategory":{"name":"C"},"parentGenreCategories":[]})");
    EXPECT_EQ(nulls[kInStock], QStringLiteral("在庫無し"));
    EXPECT_EQ(nulls[kCondition], QStringLiteral("中古"));
    EXPECT_EQ(nulls[kTaxIncluded], QString());
    EXPECT_EQ(nulls[kDiscountedPrice], QString());
    EXPECT_EQ(nulls[kGenre], QStringLiteral("C"));
    const ItemRow parentsOnly = ParseOne(
        R"({"parentGenreCategories":[{"name":"A"},{"name":"B"}],"condition":"used","inStock":false})");
    EXPECT_EQ(parentsOnly[kGenre], QStringLiteral("A > B"));
    EXPECT_EQ(parentsOnly[kCondition], QStringLiteral("中古"));
    EXPECT_EQ(parentsOnly[kInStock], QStringLiteral("在庫無し"));
}

// Members other than the total and the hits are passed over, and rows keep the hits' order.
TEST(ItemParser, ReadsTotalAndEveryHitInOrder) {
    const auto parsed = ParseSearchResponse(
        R"({"totalResultsAvailable":1234,"totalResultsReturned":2,"firstResultsPosition":1,"request":{"query":"x"},"hits":[{"code":"a"},{"code":"b"}]})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.value().totalResultsAvailable, 1234);
    ASSERT_EQ(parsed.value().rows.size(), 2u);
    EXPECT_EQ(parsed.value().rows[1][kCode], QStringLiteral("b"));
}

// Either refusing or returning nothing passes. Anything that does parse, like the error document,
// must have no total and no rows.
TEST(ItemParser, RefusesWhatIsNotAResponse) {
    for (const char* bad :
         {"", "not json", "[1,2]", R"({"totalResultsAvailable":2,"hits":[{"code":"a"},{"code":"b")",
          R"({"Error":{"Message":"Your Request was Forbidden"}})"}) {
        const auto parsed = ParseSearchResponse(QByteArray(bad));
        if (parsed) {
            // An error document parses but carries no hits and no total.
            EXPECT_EQ(parsed.value().totalResultsAvailable, 0) << bad;
            EXPECT_TRUE(parsed.value().rows.empty()) << bad;
        }
    }
}

// "true" as a string counts as true, and numbers sent as text lose their blanks and tabs, the
// total included.
TEST(ItemParser, StringTypedNumbersAndBooleansReadLikeTheTypedOnes) {
    const ItemRow r = ParseOne(
        R"({"code":"x","inStock":"true","condition":"new","priceLabel":{"taxable":"true","defaultPrice":" 100 ","discountedPrice":"\t90 ","fixedPrice":" 120"},"point":{"amount":" 1 ","times":"2 "},"review":{"count":" 3 ","rate":" 4.5 "},"seller":{"sellerId":"s","review":{"rate":" 4.1 ","count":" 7 "}}})");
    EXPECT_EQ(r[kInStock], QStringLiteral("在庫あり"));
    EXPECT_EQ(r[kTaxIncluded], QStringLiteral("税込"));
    const std::pair<Column, const char*> trimmed[] = {
        {kDefaultPrice, "100"}, {kDiscountedPrice, "90"},  {kFixedPrice, "120"},
        {kPointAmount, "1"},    {kPointTimes, "2"},        {kReviewCount, "3"},
        {kReviewRate, "4.5"},   {kStoreReviewRate, "4.1"}, {kStoreReviewCount, "7"},
    };
    for (const auto& [column, value] : trimmed) {
        EXPECT_EQ(r[column], QString::fromLatin1(value)) << "column " << column + 1;
    }
    const auto total = ParseSearchResponse(R"({"totalResultsAvailable":" 7 ","hits":[]})");
    ASSERT_TRUE(total);
    EXPECT_EQ(total.value().totalResultsAvailable, 7);
}

// Brand and store names get the same entity decoding and trimming as the item name.
TEST(ItemParser, StoreAndBrandNamesAreDecodedLikeTheItemName) {
    const ItemRow r = ParseOne(
        R"({"code":"x","brand":{"name":"A &amp; B"},"seller":{"sellerId":"s","name":" 大阪ストア &amp; 倉庫 &lt;本店&gt; "}})");
    EXPECT_EQ(r[kBrand], QStringLiteral("A & B"));
    EXPECT_EQ(r[kStoreName], QStringLiteral("大阪ストア & 倉庫 <本店>"));
}

// The description is flattened before it is decoded: an escaped "<br>" is text, not a break,
// and an "&nbsp;" between spaces adds a space after the runs were folded.
TEST(ItemParser, TheDescriptionIsFlattenedThenDecodedThenTrimmed) {
    // The third case folds to "x &nbsp; y" first and only then turns the &nbsp; into a space,
    // giving three spaces. In the fourth case, trimming after decoding leaves "x".
    const struct {
        const char* json;
        const char* expected;
    } cases[] =
        {
            {R"(a&lt;br&gt;b)", "a<br>b"},  {R"(a<br>b)", "a b"},
            {R"(x  &nbsp;  y)", "x   y"},   {R"(&nbsp; x &nbsp;)", "x"},
            {R"(p &amp;nbsp; q)", "p   q"},  // "&amp;" first, so its "&nbsp;" is decoded too
        };
    for (const auto& c : cases) {
        const ItemRow r =
            ParseOne(std::string(R"({"code":"x","description":")") + c.json + R"("})");
        EXPECT_EQ(r[kDescription], QString::fromUtf8(c.expected)) << c.json;
    }
}

// Each invalid byte becomes U+FFFD, and NUL characters are dropped, so a description of one NUL
// ends empty. A space inside a code stays, and a leading byte order mark changes nothing. All
// three rows survive either way.
TEST(ItemParser, AByteOrderMarkBadBytesAndNulsCostNoRow) {
    const QByteArray hits =
        R"({"totalResultsAvailable":3,"hits":[{"code":"a","name":"bad )" + QByteArray("\xFF\xC3") +
        R"( byte"},{"code":"b c","name":"n\u0000ul","description":"\u0000"},{"code":"c"}]})";
    for (const QByteArray& answer : {hits, QByteArray("\xEF\xBB\xBF") + hits}) {
        const auto parsed = ParseSearchResponse(answer);
        ASSERT_TRUE(parsed) << parsed.error().toStdString();
        ASSERT_EQ(parsed.value().rows.size(), 3u);
        EXPECT_EQ(parsed.value().totalResultsAvailable, 3);
        const auto& rows = parsed.value().rows;
        EXPECT_EQ(rows[0][kName], QStringLiteral("bad \uFFFD\uFFFD byte"));
        EXPECT_EQ(rows[1][kCode], QStringLiteral("b c"));
        EXPECT_EQ(rows[1][kName], QStringLiteral("nul"));
        EXPECT_EQ(rows[1][kDescription], QString());
        EXPECT_EQ(rows[2][kCode], QStringLiteral("c"));
    }
}
