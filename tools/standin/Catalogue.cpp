/*
 * Invents a marketplace catalogue that is the same for a given seed: one list of listings per leaf
 * genre of the built-in genre table, built on first request and then aged day by day. itemsOf
 * makes a genre's starting listings with MakeItem and replays passDay for each day up to the
 * configured one. itemsFor gathers the listings of a genre and every genre below it, under the
 * catalogue's mutex. HitJson then writes one listing as a search hit, with its genre chain, using
 * JsonString for every text value.
 */
#include "Catalogue.h"

#include "genres/Uniresrc.h"

#include <algorithm>
#include <cstdio>

namespace standin {
namespace {

const char* const kAdjectives[] = {"人気の",   "限定",   "国産",   "大容量",
                                   "送料込み", "訳あり", "高品質", "お得な"};
const char* const kNouns[] = {"保存水", "カップ", "コート", "ジャケット",
                              "トマト", "CD",     "ソフト", "セット"};
// kStores and kStoreNames are indexed by the same draw in MakeItem, so they must keep the same
// order and both hold four entries.
const char* const kStores[] = {"kobarin-shop", "tokyo-mart", "osaka-store", "hokkaido-farm"};
const char* const kStoreNames[] = {"こばりんショップ", "東京マート", "大阪ストア &amp; 倉庫",
                                   "北海道ファーム😀"};

// A xorshift generator: the same seed always yields the same sequence, which is what makes the
// catalogue repeatable.
class Random {
public:
    explicit Random(std::uint32_t seed) : m_state(seed * 2654435761u + 1u) {}
    std::uint32_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // n must be positive; the result is in [0, n).
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint32_t m_state;
};

// Every draw comes from the shared generator in a fixed order, so adding, removing or reordering a
// draw here changes every later listing of the same genre. The code is seller, genre id and
// serial, for example "tokyo-mart_2505-3", and is unique within a genre because serials never
// repeat.
Item MakeItem(Random& r, const Genre& genre, int genreIndex, int serial) {
    Item it;
    const int store = r.below(4);
    it.genreIndex = genreIndex;
    it.sellerId = kStores[store];
    it.sellerName = kStoreNames[store];
    it.code = it.sellerId + "_" + std::to_string(genre.id) + "-" + std::to_string(serial);
    it.name = std::string(kAdjectives[r.below(8)]) + kNouns[r.below(8)] + ", " +
              std::to_string(r.below(24) + 1) + "個入り \"" + genre.name + "\"";
    it.description =
        "商品説明です。<br>サイズ: 大, 中, 小&amp;特大&lt;限定&gt;\n二行目   も  あります。";
    if (r.below(3) == 0) {
        it.description += " 絵文字😀と〜波ダッシュ";
    }
    it.headLine = r.below(2) ? "送料無料, 即日発送" : "";
    // From 100 to 50099 yen; a discount, when drawn, is nine tenths of it, rounded down.
    it.price = 100 + r.below(50000);
    if (r.below(3) == 0) {
        it.discountedPrice = it.price * 9 / 10;
    }
    if (r.below(2) == 0) {
        it.fixedPrice = it.price + 500;
    }
    it.inStock = r.below(5) != 0;
    it.isNew = r.below(4) != 0;
    it.preorder = r.below(10) == 0;
    it.taxable = r.below(6) != 0;
    it.shippingCode = 1 + r.below(3);
    it.reviewCount = r.below(300);
    it.reviewRate = std::to_string(r.below(5)) + "." + std::to_string(r.below(10));
    it.sellerRate = std::to_string(3 + r.below(2)) + "." + std::to_string(r.below(100));
    it.sellerCount = r.below(10000);
    it.pointAmount = it.price / 100;
    it.pointTimes = 1 + r.below(3);
    if (r.below(3) != 0) {
        it.brand = "ブランド" + std::to_string(r.below(20));
        char jan[16];
        // "49" followed by eleven zero-padded digits from a value below 100000000, always 13
        // characters: 1234567 gives "4900001234567".
        std::snprintf(jan, sizeof jan, "49%011u", r.next() % 100000000u);
        it.janCode = jan;
    }
    return it;
}

// A draw that depends only on the seed, the day, the listing and what is drawn, so that each
// listing's fate is its own and does not shift with the others.
std::uint32_t Draw(std::uint32_t seed, int day, const std::string& code, std::uint32_t what) {
    // Hashes the code byte by byte with the seed folded in, then mixes in the day and what is
    // drawn. No generator state is shared, so one listing's draws never depend on how many others
    // were drawn.
    std::uint32_t h = 2166136261u ^ seed;
    for (const char c : code) {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    h ^= static_cast<std::uint32_t>(day) * 0x9E3779B9u + what * 0x85EBCA6Bu;
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

std::string Number(std::optional<int> v) {
    return v ? std::to_string(*v) : "null";
}

// Code 1, like any unknown code, is written as 設定なし.
const char* ShippingName(int code) {
    switch (code) {
        case 2:
            return "送料無料";
        case 3:
            return "条件付き送料無料";
        default:
            return "設定なし";
    }
}

// As on the marketplace, some genres go below the third level: in every fifth third-level genre
// half the items sit one level deeper, and in every tenth some of those deeper still.
void AddDeeperGenres(Item& item, const Genre& genre, int serial) {
    // parents.size() of at least 2 means a third-level genre or deeper. For a genre with id 2510,
    // odd serials go into 902510; serials 3, 7, 11 and so on also go into 802510, since 2510 is a
    // multiple of ten.
    if (genre.parents.size() < 2 || genre.id % 5 != 0 || serial % 2 == 0) {
        return;
    }
    item.deeper.emplace_back(900000 + genre.id, genre.name + "（細分類）");
    if (genre.id % 10 == 0 && serial % 4 == 3) {
        item.deeper.emplace_back(800000 + genre.id, genre.name + "（詳細）");
    }
}

}  // namespace

// dayChanges is clamped to [0, kDayChanges]. Only genres below the top level that have no children
// become genres here. Each one's parents are collected walking upward and inserted at the front,
// so they run from the top level down. m_items starts as one empty pointer per genre.
Catalogue::Catalogue(std::uint32_t seed, std::map<int, int> sizes, int maxItems, int day,
                     int dayChanges)
    : m_seed(seed),
      m_sizes(std::move(sizes)),
      m_maxItems(maxItems),
      m_day(day),
      m_dayChanges(std::clamp(dayChanges, 0, kDayChanges)) {
    const kobarin::GenreCatalog& table = kobarin::BuiltInGenreCatalog();
    for (int i = 0; i < table.size(); ++i) {
        if (table.node(i).level == 0 || table.hasChildren(i)) {
            continue;
        }
        Genre genre{table.node(i).id.toInt(), table.node(i).name.toStdString(), {}, i};
        for (int p = table.node(i).parent; p >= 0; p = table.node(p).parent) {
            genre.parents.insert(genre.parents.begin(),
                                 {table.node(p).id.toInt(), table.node(p).name.toStdString()});
        }
        m_genres.push_back(std::move(genre));
    }
    m_items.resize(m_genres.size());
}

// Not locked itself: itemsFor calls it under the mutex. Once a genre's list is made it is never
// replaced, so pointers into it stay valid for the catalogue's lifetime.
const std::vector<Item>& Catalogue::itemsOf(std::size_t g) {
    if (!m_items[g]) {
        // Most genres hold a few dozen items, one in ten several hundred, some none.
        Random r(m_seed * 7919u + static_cast<std::uint32_t>(m_genres[g].id));
        const int roll = r.below(10);
        // A roll of 0 gives 100 to 300 listings, 1 gives none, any other gives 0 to 60. m_maxItems
        // caps this, but a size given for the genre replaces both, even above the cap.
        int count = roll == 0 ? 100 + r.below(201) : roll == 1 ? 0 : r.below(61);
        count = std::min(count, m_maxItems);
        if (const auto size = m_sizes.find(m_genres[g].id); size != m_sizes.end()) {
            count = size->second;
        }
        auto items = std::make_unique<std::vector<Item>>();
        for (int i = 0; i < count; ++i) {
            items->push_back(MakeItem(r, m_genres[g], static_cast<int>(g), i));
            AddDeeperGenres(items->back(), m_genres[g], i);
        }
        // New listings continue the serials after the starting ones, so their codes cannot clash.
        int serial = count;
        // Days are replayed from day 1 in order, so a genre looks the same on a given day
        // whichever genre is asked for first.
        for (int day = 1; day <= m_day; ++day) {
            passDay(*items, g, day, serial);
        }
        m_items[g] = std::move(items);
    }
    return *m_items[g];
}

// One day of a genre: see the class. serial: the next new listing's number in the genre.
void Catalogue::passDay(std::vector<Item>& items, std::size_t g, int day, int& serial) const {
    const Genre& genre = m_genres[g];
    std::vector<Item> kept;
    for (Item& item : items) {
        auto draw = [&](std::uint32_t what, int below) {
            return static_cast<int>(Draw(m_seed, day, item.code, what) %
                                    static_cast<std::uint32_t>(below));
        };
        // Out of 100: 0–1 ends the listing, 2–5 changes its price, 6–8 flips its stock and the
        // rest leave it alone. Below full dayChanges, a change is kept only with chance
        // m_dayChanges / kDayChanges; zero suppresses every change, endings included.
        int roll = draw(0, 100);
        if (roll < 9 && m_dayChanges < kDayChanges && draw(3, kDayChanges) >= m_dayChanges) {
            roll = 99;  // a quieter day leaves it as it was
        }
        if (roll < 2) {
            continue;  // the listing ended
        }
        if (roll < 6) {
            // A change of 5 to 30 percent, rounded down to tens. A 10 percent cut of 1237 gives
            // 1113, then 1110. A cut never goes below 10; a rise has no ceiling.
            const int percent = 5 + draw(1, 26);
            switch (draw(2, 3)) {
                case 0:
                    item.price = std::max(10, item.price * (100 - percent) / 100 / 10 * 10);
                    break;
                case 1:
                    item.price = item.price * (100 + percent) / 100 / 10 * 10;
                    break;
                default:
                    if (item.discountedPrice) {
                        item.discountedPrice.reset();
                    } else {
                        item.discountedPrice = item.price * 9 / 10;
                    }
            }
            // A price cut can leave the discount at or above the new price; it is then recomputed
            // as nine tenths of it.
            if (item.discountedPrice && item.discountedPrice >= item.price) {
                item.discountedPrice = item.price * 9 / 10;
            }
            item.pointAmount = item.price / 100;
        } else if (roll < 9) {
            item.inStock = !item.inStock;
        }
        kept.push_back(std::move(item));
    }
    // Arrivals draw from a generator of their own per genre and day, apart from the listings'
    // hashed draws.
    Random r(m_seed * 104729u + static_cast<std::uint32_t>(genre.id) * 31u +
             static_cast<std::uint32_t>(day) * 7u);
    // items still has its size from before the endings (its elements were only moved from). 200
    // listings at full dayChanges give 200 / 50 = 4 arrivals. Any non-empty genre gets at least
    // one, even with dayChanges at zero; an empty genre stays empty.
    const int arrivals =
        items.empty()
            ? 0
            : std::max<int>(1, static_cast<int>(items.size()) * m_dayChanges / (50 * kDayChanges));
    for (int i = 0; i < arrivals; ++i, ++serial) {
        kept.push_back(MakeItem(r, genre, static_cast<int>(g), serial));
        AddDeeperGenres(kept.back(), genre, serial);
    }
    items = std::move(kept);
}

// With no genre id every listing is returned. The pointers point into the cached lists, in genre
// order.
std::vector<const Item*> Catalogue::itemsFor(std::optional<int> genreId) {
    std::lock_guard lock(m_mutex);
    std::vector<const Item*> items;
    for (std::size_t g = 0; g < m_genres.size(); ++g) {
        if (!genreId || covers(*genreId, m_genres[g])) {
            for (const Item& item : itemsOf(g)) {
                items.push_back(&item);
            }
        }
    }
    return items;
}

// Matches the genre itself or any of its ancestors. The deeper levels added to listings are not
// checked.
bool Catalogue::covers(int requestedId, const Genre& genre) const {
    if (genre.id == requestedId) {
        return true;
    }
    for (const auto& [id, name] : genre.parents) {
        if (id == requestedId) {
            return true;
        }
    }
    return false;
}

// Escapes only the quote, backslash, newline, carriage return and slash; all other bytes, UTF-8
// included, are copied as they are.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '/':
                out += "\\/";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

std::string HitJson(const Item& it, const Genre& g, const std::string& host) {
    // Without an image URL of its own, the medium image is served from host under the listing's
    // code.
    const std::string image = it.imageUrl.empty() ? host + "/img/i/g/" + it.code : it.imageUrl;
    // The chain from the top level down to the item's own genre; depth counts from 1.
    std::vector<std::pair<int, std::string>> chain = g.parents;
    chain.emplace_back(g.id, g.name);
    chain.insert(chain.end(), it.deeper.begin(), it.deeper.end());
    std::string parents;
    int depth = 1;
    // Every link but the last becomes a parent entry. With two parents, the genre itself and one
    // deeper level, the parents are at depths 1 to 3 and genreCategory is the deeper level at
    // depth 4.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        parents += (parents.empty() ? "" : ",") + std::string("{\"depth\":") +
                   std::to_string(depth++) + ",\"id\":" + std::to_string(chain[i].first) +
                   ",\"name\":" + JsonString(chain[i].second) + "}";
    }
    std::string j = "{";
    j += "\"index\":0,\"name\":" + JsonString(it.name);
    j += ",\"description\":" + JsonString(it.description);
    j += ",\"headLine\":" + JsonString(it.headLine);
    j += ",\"url\":" +
         JsonString("https://store.shopping.yahoo.co.jp/" + it.sellerId + "/" + it.code + ".html");
    j += ",\"inStock\":" + std::string(it.inStock ? "true" : "false");
    j += ",\"code\":" + JsonString(it.code);
    j += ",\"condition\":" + JsonString(it.isNew ? "new" : "used");
    j += ",\"image\":{\"small\":" + JsonString(host + "/img/i/c/" + it.code) +
         ",\"medium\":" + JsonString(image) + "}";
    j += ",\"review\":{\"count\":" + std::to_string(it.reviewCount) + ",\"url\":" +
         JsonString("https://shopping.yahoo.co.jp/review/item/list?store_id=" + it.sellerId) +
         ",\"rate\":" + it.reviewRate + "}";
    // The price shown is the discounted one when there is one, otherwise the default price.
    j +=
        ",\"affiliateRate\":1.0,\"price\":" + std::to_string(it.discountedPrice.value_or(it.price));
    j += ",\"priceLabel\":{\"taxable\":" + std::string(it.taxable ? "true" : "false") +
         ",\"defaultPrice\":" + std::to_string(it.price) +
         ",\"discountedPrice\":" + Number(it.discountedPrice) +
         ",\"fixedPrice\":" + Number(it.fixedPrice) + "}";
    j += ",\"point\":{\"amount\":" + std::to_string(it.pointAmount) +
         ",\"times\":" + std::to_string(it.pointTimes) + "}";
    j += ",\"shipping\":{\"code\":" + std::to_string(it.shippingCode) +
         ",\"name\":" + JsonString(ShippingName(it.shippingCode)) + "}";
    j += ",\"genreCategory\":{\"id\":" + std::to_string(chain.back().first) +
         ",\"name\":" + JsonString(chain.back().second) + ",\"depth\":" + std::to_string(depth) +
         "}";
    j += ",\"parentGenreCategories\":[" + parents + "]";
    j += ",\"brand\":" + (it.brand.empty() ? std::string("{\"id\":null,\"name\":null}")
                                           : "{\"id\":1,\"name\":" + JsonString(it.brand) + "}");
    j += ",\"janCode\":" + (it.janCode.empty() ? std::string("null") : JsonString(it.janCode));
    j += ",\"seller\":{\"sellerId\":" + JsonString(it.sellerId) +
         ",\"name\":" + JsonString(it.sellerName) +
         ",\"url\":" + JsonString("https://store.shopping.yahoo.co.jp/" + it.sellerId + "/") +
         ",\"isBestSeller\":false,\"review\":{\"rate\":" + it.sellerRate +
         ",\"count\":" + std::to_string(it.sellerCount) + "}}";
    return j + "}";
}

}  // namespace standin
