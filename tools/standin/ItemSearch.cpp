/*
 * Serves the item search. handle checks a request in a fixed order (appid, per-appid limit, rate,
 * shipping, forced 500s, results and paging), then matches every catalogue item of the requested
 * genre with a Filter, sorts the hits and serialises one page with HitJson. The odd and hostile
 * options rewrite hits by their position on the page; the every-N options pick, by the search's
 * running number, a truncated document, a body cut at half, or one that stalls. SendBody streams
 * the finished body through a content provider.
 */
#include "ItemSearch.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace standin {
namespace {

void Error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content("{\"Error\":{\"Message\":" + JsonString(message) + "}}",
                    "application/json; charset=UTF-8");
}

// A missing or unreadable value gives the fallback; std::stoi reads a leading number, so "12abc"
// gives 12.
int IntParam(const httplib::Request& req, const char* name, int fallback) {
    if (!req.has_param(name)) {
        return fallback;
    }
    try {
        return std::stoi(req.get_param_value(name));
    } catch (...) {
        return fallback;
    }
}

// The service knows "free" (code 2) and "conditional_free" (code 3), alone or together; it
// refuses any other value.
std::optional<std::set<std::string>> ShippingChoice(const std::string& shipping) {
    // An empty value gives an empty set, which matches every item. A trailing comma leaves an
    // empty last part and refuses the whole value: "free," fails, while "free,free" gives one
    // entry.
    std::set<std::string> choice;
    std::size_t begin = 0;
    while (!shipping.empty() && begin <= shipping.size()) {
        const std::size_t comma = std::min(shipping.find(',', begin), shipping.size());
        const std::string part = shipping.substr(begin, comma - begin);
        if (part != "free" && part != "conditional_free") {
            return std::nullopt;
        }
        choice.insert(part);
        begin = comma + 1;
    }
    return choice;
}

// A search's conditions, read from the request once: a large genre's every item is matched
// against them.
struct Filter final {
    // Absent price bounds become 0 and 1 << 30, so only given bounds narrow the search; each flag
    // is set only by its exact text, so in_stock=1 leaves it off.
    explicit Filter(const httplib::Request& req)
        : query(Param(req, "query")),
          sellerId(Param(req, "seller_id")),
          janCode(Param(req, "jan_code")),
          priceFrom(IntParam(req, "price_from", 0)),
          priceTo(IntParam(req, "price_to", 1 << 30)),
          inStock(req.get_param_value("in_stock") == "true"),
          onlyNew(req.get_param_value("condition") == "new"),
          onlyUsed(req.get_param_value("condition") == "used"),
          preorder(req.get_param_value("preorder") == "true"),
          discounted(req.get_param_value("is_discounted") == "true"),
          shipping(ShippingChoice(req.get_param_value("shipping"))) {}

    static std::optional<std::string> Param(const httplib::Request& req, const char* name) {
        return req.has_param(name) ? std::optional(req.get_param_value(name)) : std::nullopt;
    }

    bool ShippingMatches(int code) const {
        // An unset or empty choice matches every code; handle answers an invalid shipping value
        // with 400 before it builds a Filter.
        return !shipping || shipping->empty() || (shipping->count("free") && code == 2) ||
               (shipping->count("conditional_free") && code == 3);
    }

    bool Matches(const Item& it) const {
        // Price bounds, like sorting, use the discounted price when there is one; the query is a
        // plain substring match over the name followed by the description.
        const int price = it.discountedPrice.value_or(it.price);
        return (!query || (it.name + it.description).find(*query) != std::string::npos) &&
               (!sellerId || it.sellerId == *sellerId) && (!janCode || it.janCode == *janCode) &&
               price >= priceFrom && price <= priceTo && (!inStock || it.inStock) &&
               (!onlyNew || it.isNew) && (!onlyUsed || !it.isNew) && (!preorder || it.preorder) &&
               (!discounted || it.discountedPrice.has_value()) && ShippingMatches(it.shippingCode);
    }

    std::optional<std::string> query;
    std::optional<std::string> sellerId;
    std::optional<std::string> janCode;
    int priceFrom;
    int priceTo;
    bool inStock;
    bool onlyNew;
    bool onlyUsed;
    bool preorder;
    bool discounted;
    std::optional<std::set<std::string>> shipping;
};

// Stable sorts keep the catalogue order among equal keys; any other sort value leaves that order
// unchanged.
void Sort(std::vector<const Item*>& hits, const std::string& sort) {
    auto price = [](const Item* i) { return i->discountedPrice.value_or(i->price); };
    if (sort == "+price") {
        std::stable_sort(hits.begin(), hits.end(),
                         [&](auto a, auto b) { return price(a) < price(b); });
    } else if (sort == "-price") {
        std::stable_sort(hits.begin(), hits.end(),
                         [&](auto a, auto b) { return price(a) > price(b); });
    } else if (sort == "-review_count") {
        std::stable_sort(hits.begin(), hits.end(),
                         [](auto a, auto b) { return a->reviewCount > b->reviewCount; });
    }
}

// Item codes that try to leave the image folder or upset the file system, and image
// addresses the program must not follow.
void MakeHostile(Item& item, int position) {
    // Only the first four hits of a page change; the third gets a 300-character code and an image
    // address at a local port 1, the fourth an empty code.
    switch (position) {
        case 0:
            item.code = "../../x";
            item.imageUrl = "file:///etc/hostname";
            break;
        case 1:
            item.code = "CON";
            item.imageUrl = "ftp://127.0.0.1/x.jpg";
            break;
        case 2:
            item.code = std::string(300, 'a');
            item.imageUrl = "http://127.0.0.1:1/unreachable.jpg";
            break;
        case 3:
            item.code.clear();
            break;
        default:
            break;
    }
}

// Answers that are valid but spelled as the real service sometimes spells them: numbers and
// booleans as strings (numbers with blanks around them), a byte that is not UTF-8, an
// escaped NUL, and an item code with spaces inside.
void MakeOddItem(Item& item, const std::string& host, int position) {
    if (position == 2) {
        std::replace(item.code.begin(), item.code.end(), '_', ' ');
        std::string path = item.code;
        for (std::size_t at = path.find(' '); at != std::string::npos; at = path.find(' ', at)) {
            path.replace(at, 1, "%20");
        }
        item.imageUrl = host + "/img/i/g/" + path;
    }
}

std::string MakeOddHit(std::string hit, int position) {
    // The first hit's numeric members become strings padded with blanks, so "price":1200 turns
    // into "price":" 1200 ", and its listed booleans become strings; the second hit gets a raw
    // 0xFF byte at the start of its name and an escaped NUL at the start of its description.
    if (position == 0) {
        static const std::regex number(
            R"re("(price|defaultPrice|discountedPrice|fixedPrice|amount|times|count|rate)":(-?[0-9.]+))re");
        hit = std::regex_replace(hit, number, "\"$1\":\" $2 \"");
        static const std::regex boolean(R"re("(inStock|taxable|isBestSeller)":(true|false))re");
        hit = std::regex_replace(hit, boolean, "\"$1\":\"$2\"");
    } else if (position == 1) {
        const std::string name = "\"name\":\"";
        hit.insert(hit.find(name) + name.size(), "\xFF");
        const std::string description = "\"description\":\"";
        hit.insert(hit.find(description) + description.size(), "\\u0000");
    }
    return hit;
}

bool Every(int every, int n) {
    // Zero or a negative value turns the option off; with 3, searches 3, 6, 9 and so on are
    // picked.
    return every > 0 && n % every == 0;
}

enum class Delivery { Whole, Cut, Stall };

// Sends a body whole, in slow pieces, or broken off halfway (closed, or left hanging).
void SendBody(httplib::Response& res, std::string body, Delivery delivery, const Options& o) {
    // The provider may run after handle returns, so it shares ownership of the body; o is captured
    // by reference and must outlive the response.
    auto shared = std::make_shared<std::string>(std::move(body));
    const std::size_t half = shared->size() / 2;
    res.set_content_provider(
        shared->size(), "application/json; charset=UTF-8",
        [shared, half, delivery, &o](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Cut and Stall send only the first half: once the offset reaches it, Stall first
            // waits up to stallSeconds in 100 ms steps while the sink stays writable, and both
            // then return false.
            if (delivery != Delivery::Whole && offset >= half) {
                if (delivery == Delivery::Stall) {
                    for (int i = 0; i < o.stallSeconds * 10 && sink.is_writable(); ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                }
                return false;  // the connection is closed with the body unfinished
            }
            const std::size_t limit = delivery == Delivery::Whole ? shared->size() : half;
            // With trickleMs set, pieces are 256 bytes with a pause before each but the first; a
            // 1000-byte body that is cut goes out as 256 and 244 bytes, then stops at offset 500.
            const std::size_t piece =
                std::min<std::size_t>(o.trickleMs > 0 ? 256 : limit, limit - offset);
            if (o.trickleMs > 0 && offset > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(o.trickleMs));
            }
            return sink.write(shared->data() + offset, piece);
        });
}

}  // namespace

ItemSearch::ItemSearch(const Options& options, Catalogue& catalogue)
    : m_options(options), m_catalogue(catalogue), m_rateLimit(options.minIntervalMs) {
    // Logs open in append mode, so several runs can share one file; an empty path leaves that log
    // closed and unwritten.
    if (!options.servedLog.empty()) {
        m_served.open(options.servedLog, std::ios::app);
    }
    if (!options.arrivals.empty()) {
        m_arrivals.open(options.arrivals, std::ios::app);
    }
}

void ItemSearch::handle(const httplib::Request& req, httplib::Response& res) {
    // n counts every search from 1, refused ones included, and drives all the every-N options.
    const int n = ++m_searches;
    const std::string appId = req.get_param_value("appid");
    int appIdSearches = 0;
    {
        // Tests follow what arrived on standard output, one line per search.
        std::lock_guard lock(m_logMutex);
        std::printf("search %s\n", req.target.c_str());
        std::fflush(stdout);
        // Counted before any check, so refused searches also count toward refuseAfter: with
        // --refuse-after 5, an appid's sixth search gets 403.
        appIdSearches = ++m_searchesPerAppId[appId];
        if (m_arrivals.is_open()) {
            const auto since = std::chrono::steady_clock::now().time_since_epoch();
            m_arrivals << appId << ' '
                       << std::chrono::duration_cast<std::chrono::milliseconds>(since).count()
                       << std::endl;
        }
    }
    // Each check returns at once, so a request that fails several gets the status of the first one
    // in this order.
    if (appId.empty()) {
        return Error(res, 401, "appid is required");
    }
    if (!m_options.appIds.count(appId) ||
        (m_options.refuseAfter > 0 && appIdSearches > m_options.refuseAfter)) {
        return Error(res, 403, "Your Request was Forbidden");
    }
    if (m_rateLimit.tooSoon(req.get_param_value("appid"))) {
        if (m_options.retryAfter) {
            res.set_header("Retry-After", std::to_string(m_rateLimit.retryAfterSeconds()));
        }
        return Error(res, 429, "Too Many Requests");
    }
    if (!ShippingChoice(req.get_param_value("shipping"))) {
        return Error(res, 400, "shipping must be free, conditional_free or both");
    }
    if (Every(m_options.failEvery, n) ||
        m_options.failGenres.count(req.get_param_value("genre_category_id"))) {
        return Error(res, 500, "Internal Server Error");
    }
    // The raw results value is compared with resultsMax before it is clamped to 1..100; a missing
    // one counts as 20.
    if (IntParam(req, "results", 20) > m_options.resultsMax) {
        return Error(res, 400, "Invalid parameter: results");
    }
    const int results = std::clamp(IntParam(req, "results", 20), 1, 100);
    const int start = std::max(1, IntParam(req, "start", 1));
    // start + results - 1 is the last position asked for: start 991 with 20 results reaches 1010
    // and is refused.
    if (start + results - 1 > 1000) {
        return Error(res, 400, "start + results must not exceed 1000");
    }
    std::vector<const Item*> hits;
    // An absent genre covers every genre; one that is present but unreadable becomes -1.
    const std::optional<int> genre =
        req.has_param("genre_category_id")
            ? std::optional<int>(IntParam(req, "genre_category_id", -1))
            : std::nullopt;
    const Filter filter(req);
    for (const Item* item : m_catalogue.itemsFor(genre)) {
        if (filter.Matches(*item)) {
            hits.push_back(item);
        }
    }
    Sort(hits, req.get_param_value("sort"));
    // Image addresses in hits point back at the host the client named, with https when a
    // certificate is configured.
    const std::string host =
        (m_options.cert.empty() ? "http://" : "https://") + req.get_header_value("Host");
    std::string body;
    std::vector<std::string> servedHits;
    for (int i = start - 1;
         i < static_cast<int>(hits.size()) && static_cast<int>(servedHits.size()) < results; ++i) {
        // A copy, so the rewrites below never touch the catalogue; position is the index on this
        // page, not in the full hit list.
        Item item = *hits[static_cast<std::size_t>(i)];
        const int position = static_cast<int>(servedHits.size());
        if (m_options.hostile) {
            MakeHostile(item, position);
        }
        if (m_options.odd) {
            MakeOddItem(item, host, position);
        }
        servedHits.push_back(
            HitJson(item, m_catalogue.genres()[static_cast<std::size_t>(item.genreIndex)], host));
        if (m_options.odd) {
            servedHits.back() = MakeOddHit(servedHits.back(), position);
        }
        body += (servedHits.size() > 1 ? "," : "") + servedHits.back();
    }
    // totalResultsAvailable counts all matches, not just this page; with odd answers the body
    // opens with a UTF-8 byte-order mark and the total is written as a string.
    const std::string total = std::to_string(hits.size());
    body = std::string(m_options.odd ? "\xEF\xBB\xBF" : "") +
           "{\"totalResultsAvailable\":" + (m_options.odd ? "\"" + total + "\"" : total) +
           ",\"totalResultsReturned\":" + std::to_string(servedHits.size()) +
           ",\"firstResultsPosition\":" + std::to_string(start) +
           ",\"request\":{\"query\":" + JsonString(req.get_param_value("query")) + "},\"hits\":[" +
           body + "]}";
    // No error status is set, so the halved document ending in "<html>" goes out as a success;
    // this takes precedence over cut and stall, and cut beats stall when both pick the same
    // search.
    if (Every(m_options.invalidJsonEvery, n)) {
        body = body.substr(0, body.size() / 2) + "<html>";
        return res.set_content(body, "application/json; charset=UTF-8");
    }
    const Delivery delivery = Every(m_options.cutEvery, n)     ? Delivery::Cut
                              : Every(m_options.stallEvery, n) ? Delivery::Stall
                                                               : Delivery::Whole;
    // Only what reaches the client whole counts as m_served.
    if (delivery == Delivery::Whole && m_served.is_open()) {
        // One mutex guards standard output and both logs, so lines from concurrent searches do not
        // interleave.
        std::lock_guard lock(m_logMutex);
        for (const std::string& hit : servedHits) {
            m_served << hit << '\n';
        }
        m_served.flush();
    }
    SendBody(res, std::move(body), delivery, m_options);
}

}  // namespace standin
