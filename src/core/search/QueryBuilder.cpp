/*
 * Turns the user's search conditions into the filter part of a request URL, and picks the
 * application ID a job uses. Free-text fields go through AppendText and EncodeQueryText, while
 * combo-box choices add fixed text. PickAppId starts from a fixed state, so for the same ID list
 * the same millisecond always gives the same ID.
 */
#include "search/QueryBuilder.h"

#include "Unicommon.h"

namespace kobarin {
namespace {

bool StaysUnencoded(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
           QByteArrayView("!$'()*-.@_").contains(static_cast<char>(b));
}

// A text condition goes in only when it is not blank; its value is always encoded, so a
// store ID with a space or "&" still makes a valid URL.
void AppendText(QString& query, const char* name, const QString& value) {
    const QString trimmed = TrimText(value);
    if (!trimmed.isEmpty()) {
        query += QLatin1String(name) + EncodeQueryText(trimmed.toUtf8());
    }
}

// An index outside the list, such as -1 for no selection, adds nothing. An entry of "" also adds
// nothing, so index 0 means no condition, except in the sort list.
void AppendChoice(QString& query, int index, std::initializer_list<const char*> byIndex) {
    if (index >= 0 && index < static_cast<int>(byIndex.size())) {
        query += QLatin1String(byIndex.begin()[index]);
    }
}

}  // namespace

QString EncodeQueryText(const QByteArray& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (StaysUnencoded(b)) {
            out += QLatin1Char(c);
        } else if (b == ' ') {
            out += u'+';
        } else {
            out += u'%';
            out += QLatin1Char(kHex[b >> 4]);
            out += QLatin1Char(kHex[b & 0x0F]);
        }
    }
    return out;
}

QString BuildQuery(const SearchConditions& c, int start) {
    QString q = QStringLiteral("&results=50");
    // Example: start 51 gives "&results=50&start=51"; the first page leaves start out.
    if (start > 1) {
        q += QStringLiteral("&start=%1").arg(start);
    }
    AppendText(q, "&query=", c.word);
    AppendText(q, "&seller_id=", c.shopCode);
    AppendText(q, "&jan_code=", c.janCode);
    AppendText(q, "&price_from=", c.price1);
    AppendText(q, "&price_to=", c.price2);
    AppendChoice(q, c.stock, {"", "&in_stock=true"});
    AppendChoice(q, c.cond, {"", "&condition=new", "&condition=used"});
    AppendChoice(q, c.target, {"", "&preorder=true", "&is_discounted=true"});
    AppendChoice(q, c.postage, {"", "&shipping=free", "&shipping=free%2Cconditional_free"});
    // Sort always adds one of its four values for index 0 to 3. "+" is written as %2B because a
    // bare "+" here stands for a space.
    AppendChoice(q, c.sort,
                 {"&sort=-score", "&sort=%2Bprice", "&sort=-price", "&sort=-review_count"});
    return q;
}

QString PickAppId(const QStringList& appIds, int millisecond) {
    if (appIds.isEmpty()) {
        return QString();
    }
    // A job's generator starts at 1, so the choice depends on the millisecond alone.
    std::uint32_t state = 1;
    auto draw = [&state] {
        state = state * 22695477u + 1u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    };
    // The loop discards millisecond + 1 draws and the next draw picks the index, so only the first
    // five IDs can ever be chosen.
    for (int i = 0; i <= millisecond; ++i) {
        draw();
    }
    const int pool = std::min<int>(5, static_cast<int>(appIds.size()));
    return appIds.at(draw() % pool);
}

}  // namespace kobarin
