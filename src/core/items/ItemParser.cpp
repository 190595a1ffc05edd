/*
 * Parses a shopping search response with simdjson's on-demand API into CSV rows.
 * ParseSearchResponse turns the bytes into valid UTF-8 and walks the top object. For each hit,
 * ReadHit collects the named members into a RawHit, sending nested objects through ReadNested,
 * ReadSeller and ReadParents. ToRow then trims, unescapes and maps those values into the row's
 * columns. Members are matched by name in a single forward pass, so their order in the response
 * does not matter, and unknown members are skipped. Each hit adds one price, one row and one genre
 * chain, at the same index in each list.
 */
#include "items/ItemParser.h"

#include <simdjson.h>

#include <QStringList>

#include "Unicommon.h"
#include "text/TextCleanup.h"

namespace kobarin {
namespace {

namespace od = simdjson::ondemand;

QString FromView(std::string_view v) {
    QString s = QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
    if (s.contains(QChar(0))) {
        s.remove(QChar(0));  // an escaped NUL must not reach the CSV
    }
    return s;
}

// The answer as valid UTF-8 without a byte-order mark: one bad byte must not cost a page.
// Invalid sequences become U+FFFD, which the CSV shows as "?" in CP932.
QByteArray ReadableJson(const QByteArray& json) {
    // Validation runs first, so an answer that is already valid is returned as it is. Only invalid
    // bytes take the round trip through QString.
    const QByteArray bom = "\xEF\xBB\xBF";
    const QByteArray body = json.startsWith(bom) ? json.mid(bom.size()) : json;
    if (simdjson::validate_utf8(body.constData(), static_cast<std::size_t>(body.size()))) {
        return body;
    }
    return QString::fromUtf8(body).toUtf8();
}

// A scalar as the CSV shows it: strings decoded, numbers as spelled, true/false as words,
// null (and anything nested) empty.
QString Scalar(od::value value) {
    // A failure to read the type gives an empty string rather than an error, so one odd member
    // never fails the hit.
    od::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS) {
        return QString();
    }
    switch (type) {
        case od::json_type::string: {
            std::string_view s;
            return value.get_string().get(s) == simdjson::SUCCESS ? FromView(s) : QString();
        }
        case od::json_type::number: {
            // raw_json_token can carry trailing whitespace, hence the trim. The number keeps its
            // spelling, so 1.50 stays "1.50" and 1e3 stays "1e3".
            return TrimText(FromView(value.raw_json_token()));
        }
        case od::json_type::boolean: {
            bool b = false;
            if (value.get_bool().get(b) != simdjson::SUCCESS) {
                return QString();
            }
            return b ? QStringLiteral("true") : QStringLiteral("false");
        }
        default:
            return QString();
    }
}

// Calls onField(key, value) for each member of an object; anything else is skipped.
template <typename OnField>
void ForEachField(od::value value, OnField onField) {
    // A value that is not an object yields no calls. A key that fails to unescape is skipped
    // together with its value.
    od::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
        return;
    }
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS) {
            continue;
        }
        od::value member;
        if (field.value().get(member) == simdjson::SUCCESS) {
            onField(key, member);
        }
    }
}

// The values of one hit as the response names them; columns are made from these.
struct RawHit {
    QString code, name, description, headLine, url, janCode, isbn, price;
    // These are optional so that a missing member can be told apart from one that is present. A
    // missing member leaves its column empty, while any present value maps to one of the two texts
    // in ToRow.
    std::optional<QString> inStock, condition;
    QString taxable, defaultPrice, discountedPrice, fixedPrice;
    QString pointAmount, pointTimes, shipping, brand, genreName;
    QStringList parentGenres;
    std::vector<HitGenre> parentChain;
    std::optional<HitGenre> ownGenre;
    QString reviewRate, reviewCount, reviewUrl, imageMedium;
    QString sellerId, sellerName, sellerUrl, sellerReviewRate, sellerReviewCount;
};

using Targets = std::initializer_list<std::pair<std::string_view, QString*>>;

// Where a member of the given name goes, or nullptr when it is not one of the targets.
QString* Target(std::string_view key, Targets targets) {
    // This is a linear search over a short list, and the first entry with the name wins.
    for (const auto& [name, target] : targets) {
        if (name == key) {
            return target;
        }
    }
    return nullptr;
}

// Stores the scalar members of an object that the targets name; the rest is skipped.
void ReadScalars(od::value value, Targets targets) {
    // When a member name repeats within an object, the value of the last one stays.
    ForEachField(value, [&](std::string_view key, od::value v) {
        if (QString* target = Target(key, targets)) {
            *target = Scalar(v);
        }
    });
}

HitGenre ReadGenre(od::value value) {
    HitGenre genre;
    // depth is kept as text, like every other scalar.
    ReadScalars(value, {{"id", &genre.id}, {"name", &genre.name}, {"depth", &genre.depth}});
    return genre;
}

// Each parent is stored both as a whole genre and as its name, even an empty name, so both lists
// keep the same length. GenrePath drops the empty names later. A value that is not an array adds
// nothing.
void ReadParents(od::value value, RawHit& h) {
    od::array parents;
    if (value.get_array().get(parents) != simdjson::SUCCESS) {
        return;
    }
    for (auto element : parents) {
        od::value parent;
        if (element.get(parent) == simdjson::SUCCESS) {
            h.parentChain.push_back(ReadGenre(parent));
            h.parentGenres.append(h.parentChain.back().name);
        }
    }
}

// The seller's own "review" object fills the store review columns, which are separate from the
// item's review read in ReadNested.
void ReadSeller(od::value value, RawHit& h) {
    ForEachField(value, [&](std::string_view key, od::value v) {
        if (key == "review") {
            ReadScalars(v, {{"rate", &h.sellerReviewRate}, {"count", &h.sellerReviewCount}});
        } else if (QString* target = Target(key, {{"sellerId", &h.sellerId},
                                                  {"name", &h.sellerName},
                                                  {"url", &h.sellerUrl}})) {
            *target = Scalar(v);
        }
    });
}

void ReadNested(RawHit& h, std::string_view key, od::value v) {
    if (key == "priceLabel") {
        ReadScalars(v, {{"taxable", &h.taxable},
                        {"defaultPrice", &h.defaultPrice},
                        {"discountedPrice", &h.discountedPrice},
                        {"fixedPrice", &h.fixedPrice}});
    } else if (key == "point") {
        ReadScalars(v, {{"amount", &h.pointAmount}, {"times", &h.pointTimes}});
    } else if (key == "shipping") {
        ReadScalars(v, {{"name", &h.shipping}});
    } else if (key == "brand") {
        ReadScalars(v, {{"name", &h.brand}});
    } else if (key == "genreCategory") {
        // A genreCategory that is not an object still sets ownGenre, with empty fields, and
        // ParseSearchResponse appends it to the chain.
        h.ownGenre = ReadGenre(v);
        h.genreName = h.ownGenre->name;
    } else if (key == "parentGenreCategories") {
        ReadParents(v, h);
    } else if (key == "review") {
        ReadScalars(v, {{"rate", &h.reviewRate}, {"count", &h.reviewCount}, {"url", &h.reviewUrl}});
    } else if (key == "image") {
        ReadScalars(v, {{"medium", &h.imageMedium}});
    } else if (key == "seller") {
        ReadSeller(v, h);
    }
}

// Plain scalar members are tried first, then the two optional ones. Every other key goes to
// ReadNested, which ignores the names it does not know.
RawHit ReadHit(od::value hit) {
    RawHit h;
    ForEachField(hit, [&](std::string_view key, od::value v) {
        if (QString* target = Target(key, {{"code", &h.code},
                                           {"name", &h.name},
                                           {"description", &h.description},
                                           {"headLine", &h.headLine},
                                           {"url", &h.url},
                                           {"janCode", &h.janCode},
                                           {"isbn", &h.isbn},
                                           {"price", &h.price}})) {
            *target = Scalar(v);
        } else if (key == "inStock") {
            h.inStock = Scalar(v);
        } else if (key == "condition") {
            h.condition = Scalar(v);
        } else {
            ReadNested(h, key, v);
        }
    });
    return h;
}

// For example, parents "A", "" and "B" with the own genre "C" give "A > B > C".
QString GenrePath(const RawHit& h) {
    QStringList names = h.parentGenres;
    if (!h.genreName.isEmpty()) {
        names.append(h.genreName);
    }
    names.removeAll(QString());
    return TrimText(names.join(QStringLiteral(" > ")));
}

// In stock, "true" gives the first text and any other present value, "false" or an empty one
// included, gives the second. In condition, only "new" gives the first text. One particular
// shipping text is swapped for another. The image address has "/g/" replaced with "/l/". The store
// review address is built only when a store ID is present.
ItemRow ToRow(const RawHit& h) {
    ItemRow r;
    r[kCode] = TrimText(h.code);
    r[kName] = TrimText(UnescapeText(h.name));
    r[kGenre] = GenrePath(h);
    r[kDescription] = TrimText(UnescapeText(FlattenText(JoinLines(h.description))));
    r[kHeadline] = TrimText(UnescapeText(h.headLine));
    r[kDefaultPrice] = TrimText(h.defaultPrice);
    r[kDiscountedPrice] = TrimText(h.discountedPrice);
    r[kTaxIncluded] = h.taxable == QLatin1String("true") ? QStringLiteral("税込") : QString();
    r[kFixedPrice] = TrimText(h.fixedPrice);
    r[kPointAmount] = TrimText(h.pointAmount);
    r[kPointTimes] = TrimText(h.pointTimes);
    if (h.inStock) {
        r[kInStock] = *h.inStock == QLatin1String("true") ? QStringLiteral("在庫あり")
                                                          : QStringLiteral("在庫無し");
    }
    if (h.condition) {
        r[kCondition] =
            *h.condition == QLatin1String("new") ? QStringLiteral("新品") : QStringLiteral("中古");
    }
    r[kShipping] = TrimText(h.shipping == QStringLiteral("設定なし") ? QStringLiteral("送料有り")
                                                                     : h.shipping);
    r[kBrand] = UnescapeText(h.brand);
    r[kJanCode] = h.janCode;
    r[kIsbn] = h.isbn;
    r[kReviewRate] = TrimText(h.reviewRate);
    r[kReviewCount] = TrimText(h.reviewCount);
    r[kStoreReviewRate] = TrimText(h.sellerReviewRate);
    r[kStoreReviewCount] = TrimText(h.sellerReviewCount);
    r[kStoreId] = TrimText(h.sellerId);
    r[kStoreName] = TrimText(UnescapeText(h.sellerName));
    r[kStoreUrl] = TrimText(h.sellerUrl);
    r[kImageUrl] =
        TrimText(ReplaceText(h.imageMedium, QStringLiteral("/g/"), QStringLiteral("/l/")));
    r[kReviewUrl] = TrimText(h.reviewUrl);
    if (!r[kStoreId].isEmpty()) {
        r[kStoreReviewUrl] = QStringLiteral("https://shopping.yahoo.co.jp/store_rating/") +
                             r[kStoreId] + QStringLiteral("/store/review/");
    }
    r[kItemUrl] = TrimText(UnescapeText(h.url));
    return r;
}

QString JsonError(simdjson::error_code code) {
    return QStringLiteral("invalid response: %1")
        .arg(QString::fromUtf8(simdjson::error_message(code)));
}

}  // namespace

// Any error at the top level, in the hits array or in reading an element fails the whole response.
// Errors inside a hit's members only leave those values empty. The padded_string copies the text
// into the padded buffer that simdjson's parser requires.
Result<SearchResponse> ParseSearchResponse(const QByteArray& json) {
    // One parser per response, not one per thread: with MinGW's runtime a thread-local object's
    // destructor can run on storage already freed as the thread ends, and the worker crashed.
    od::parser parser;
    const QByteArray text = ReadableJson(json);
    const simdjson::padded_string padded(text.constData(), static_cast<std::size_t>(text.size()));
    od::document doc;
    if (auto error = parser.iterate(padded).get(doc); error) {
        return Result<SearchResponse>::fail(JsonError(error));
    }
    SearchResponse response;
    od::object top;
    if (auto error = doc.get_object().get(top); error) {
        return Result<SearchResponse>::fail(JsonError(error));
    }
    for (auto field : top) {
        std::string_view key;
        od::value value;
        // Each get returns an error code, which is non-zero on failure.
        if (field.unescaped_key().get(key) || field.value().get(value)) {
            return Result<SearchResponse>::fail(QStringLiteral("invalid response"));
        }
        if (key == "totalResultsAvailable") {
            // A count that is not an integer text, such as "" or "12.5", becomes 0.
            response.totalResultsAvailable = Scalar(value).toLongLong();
        } else if (key == "hits") {
            od::array hits;
            if (auto error = value.get_array().get(hits); error) {
                return Result<SearchResponse>::fail(JsonError(error));
            }
            for (auto element : hits) {
                od::value hit;
                if (auto error = element.get(hit); error) {
                    return Result<SearchResponse>::fail(JsonError(error));
                }
                const RawHit raw = ReadHit(hit);
                bool ok = false;
                // A price of "1200" gives 1200, while "", "12.5" or a missing price gives -1.
                const long long price = raw.price.toLongLong(&ok);
                response.prices.push_back(ok ? price : -1);
                response.rows.push_back(ToRow(raw));
                // The chain holds the parents in order, followed by the hit's own genre when it
                // has one.
                response.genreChains.push_back(raw.parentChain);
                if (raw.ownGenre) {
                    response.genreChains.back().push_back(*raw.ownGenre);
                }
            }
        }
    }
    return Result<SearchResponse>::ok(std::move(response));
}

}  // namespace kobarin
