// kobarin-standin: a local stand-in for the marketplace's item-search service (V3, JSON).
#include <httplib.h>

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "Catalogue.h"
#include "CategorySearch.h"

namespace {

struct Options {
    int port = 0;
    std::uint32_t seed = 1;
    std::set<std::string> appIds;
    int failEvery = 0;         // every Nth search answers 500
    int invalidJsonEvery = 0;  // every Nth search answers 200 with a broken document
    int cutEvery = 0;          // every Nth search closes the connection halfway through the body
    int stallEvery = 0;        // every Nth search sends half its body, then nothing
    int stallSeconds = 300;
    int trickleMs = 0;                 // pause between 256-byte pieces of every body
    int minIntervalMs = 0;             // 429 when one appid calls again sooner than this
    bool retryAfter = true;            // whether a 429 says when to come back
    std::set<std::string> failGenres;  // searches in these genres always answer 500
    int padMegabytes = 0;              // a filler member that makes every answer this large
    bool hostile = false;              // the first hits carry unsafe item codes and image URLs
    bool categoryForbidden = false;    // the category search answers 403
    int maxItems = 300;                // --max-items N: no genre holds more
    bool odd = false;  // answers open with a byte-order mark; the first hits are spelled oddly
    std::map<int, int> genreSizes;  // --genre-size ID=N: a genre with exactly N items
    std::string servedLog;
    std::string cert, key;
};

void Usage() {
    std::cerr << "usage: kobarin-standin [--port N] [--seed N] --appid ID [--appid ID ...]\n"
                 "         [--served FILE] [--cert PEM --key PEM]\n"
                 "         faults: [--fail-every N] [--invalid-json-every N] [--cut-every N]\n"
                 "                 [--stall-every N] [--stall-seconds S] [--trickle-ms M]\n"
                 "                 [--min-interval-ms M] [--no-retry-after] [--fail-genre ID]\n"
                 "                 [--pad-mb N] [--hostile] [--genre-size ID=N]\n"
                 "                 [--odd-answers] [--category-forbidden] [--max-items N]\n";
}

// A whole number given as an option's value; false when the text is not one.
template <typename T>
bool ParseNumber(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, out);
    return !text.empty() && error == std::errc() && stop == end;
}

// False on an unknown option or a value that is not a number: the caller shows the usage.
bool ParseOptions(int argc, char** argv, Options& o) {
    bool numbersOk = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        auto number = [&](auto& out) { numbersOk = ParseNumber(value(), out) && numbersOk; };
        if (arg == "--port") {
            number(o.port);
        } else if (arg == "--seed") {
            number(o.seed);
        } else if (arg == "--appid") {
            o.appIds.insert(value());
        } else if (arg == "--fail-every") {
            number(o.failEvery);
        } else if (arg == "--invalid-json-every") {
            number(o.invalidJsonEvery);
        } else if (arg == "--cut-every") {
            number(o.cutEvery);
        } else if (arg == "--stall-every") {
            number(o.stallEvery);
        } else if (arg == "--stall-seconds") {
            number(o.stallSeconds);
        } else if (arg == "--trickle-ms") {
            number(o.trickleMs);
        } else if (arg == "--min-interval-ms") {
            number(o.minIntervalMs);
        } else if (arg == "--no-retry-after") {
            o.retryAfter = false;
        } else if (arg == "--fail-genre") {
            o.failGenres.insert(value());
        } else if (arg == "--pad-mb") {
            number(o.padMegabytes);
        } else if (arg == "--genre-size") {
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos) {
                return false;
            }
            int genre = 0;
            int size = 0;
            if (!ParseNumber(v.substr(0, eq), genre) || !ParseNumber(v.substr(eq + 1), size)) {
                return false;
            }
            o.genreSizes[genre] = size;
        } else if (arg == "--max-items") {
            number(o.maxItems);
        } else if (arg == "--category-forbidden") {
            o.categoryForbidden = true;
        } else if (arg == "--hostile") {
            o.hostile = true;
        } else if (arg == "--odd-answers") {
            o.odd = true;
        } else if (arg == "--served") {
            o.servedLog = value();
        } else if (arg == "--cert") {
            o.cert = value();
        } else if (arg == "--key") {
            o.key = value();
        } else {
            return false;
        }
    }
    return numbersOk && !o.appIds.empty();
}

void Error(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content("{\"Error\":{\"Message\":" + standin::JsonString(message) + "}}",
                    "application/json; charset=UTF-8");
}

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

bool ShippingMatches(const std::string& shipping, int code) {
    const auto choice = ShippingChoice(shipping);
    return !choice || choice->empty() || (choice->count("free") && code == 2) ||
           (choice->count("conditional_free") && code == 3);
}

bool Matches(const httplib::Request& req, const standin::Item& it) {
    const int price = it.discountedPrice.value_or(it.price);
    const std::string shipping = req.get_param_value("shipping");
    return (!req.has_param("query") ||
            (it.name + it.description).find(req.get_param_value("query")) != std::string::npos) &&
           (!req.has_param("seller_id") || it.sellerId == req.get_param_value("seller_id")) &&
           (!req.has_param("jan_code") || it.janCode == req.get_param_value("jan_code")) &&
           price >= IntParam(req, "price_from", 0) && price <= IntParam(req, "price_to", 1 << 30) &&
           (req.get_param_value("in_stock") != "true" || it.inStock) &&
           (req.get_param_value("condition") != "new" || it.isNew) &&
           (req.get_param_value("condition") != "used" || !it.isNew) &&
           (req.get_param_value("preorder") != "true" || it.preorder) &&
           (req.get_param_value("is_discounted") != "true" || it.discountedPrice.has_value()) &&
           ShippingMatches(shipping, it.shippingCode);
}

void Sort(std::vector<const standin::Item*>& hits, const std::string& sort) {
    auto price = [](const standin::Item* i) { return i->discountedPrice.value_or(i->price); };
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

std::string JpegFor(const std::string& path) {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(static_cast<int>(std::hash<std::string>{}(path) % 360), 160, 220));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes.toStdString();
}

// Item codes that try to leave the image folder or upset the file system, and image
// addresses the program must not follow.
void MakeHostile(standin::Item& item, int position) {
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
void MakeOddItem(standin::Item& item, const std::string& host, int position) {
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
    return every > 0 && n % every == 0;
}

enum class Delivery { Whole, Cut, Stall };

// Sends a body whole, in slow pieces, or broken off halfway (closed, or left hanging).
void SendBody(httplib::Response& res, std::string body, Delivery delivery, const Options& o) {
    auto shared = std::make_shared<std::string>(std::move(body));
    const std::size_t half = shared->size() / 2;
    res.set_content_provider(
        shared->size(), "application/json; charset=UTF-8",
        [shared, half, delivery, &o](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (delivery != Delivery::Whole && offset >= half) {
                if (delivery == Delivery::Stall) {
                    for (int i = 0; i < o.stallSeconds * 10 && sink.is_writable(); ++i) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    }
                }
                return false;  // the connection is closed with the body unfinished
            }
            const std::size_t limit = delivery == Delivery::Whole ? shared->size() : half;
            const std::size_t piece =
                std::min<std::size_t>(o.trickleMs > 0 ? 256 : limit, limit - offset);
            if (o.trickleMs > 0 && offset > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(o.trickleMs));
            }
            return sink.write(shared->data() + offset, piece);
        });
}

// Answers 429 when the same appid comes back sooner than the set interval.
class RateLimit {
public:
    explicit RateLimit(int minIntervalMs) : m_interval(minIntervalMs) {}
    bool tooSoon(const std::string& appId) {
        if (m_interval.count() <= 0) {
            return false;
        }
        std::lock_guard lock(m_mutex);
        const auto now = std::chrono::steady_clock::now();
        const auto last = m_lastCall.find(appId);
        const bool soon = last != m_lastCall.end() && now - last->second < m_interval;
        m_lastCall[appId] = now;
        return soon;
    }
    int retryAfterSeconds() const { return static_cast<int>((m_interval.count() + 999) / 1000); }

private:
    std::chrono::milliseconds m_interval;
    std::mutex m_mutex;
    std::map<std::string, std::chrono::steady_clock::time_point> m_lastCall;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // image plug-ins for the JPEGs
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        Usage();
        return 2;
    }
    standin::Catalogue catalogue(options.seed, options.genreSizes, options.maxItems);
    std::unique_ptr<httplib::Server> server;
    if (!options.cert.empty()) {
        server = std::make_unique<httplib::SSLServer>(options.cert.c_str(), options.key.c_str());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    std::atomic<int> searches{0};
    RateLimit rateLimit(options.minIntervalMs);
    std::mutex logMutex;
    std::ofstream served;
    if (!options.servedLog.empty()) {
        served.open(options.servedLog, std::ios::app);
    }

    server->Get("/ShoppingWebService/V3/itemSearch", [&](const httplib::Request& req,
                                                         httplib::Response& res) {
        const int n = ++searches;
        {
            // Tests follow what arrived on standard output, one line per search.
            std::lock_guard lock(logMutex);
            std::printf("search %s\n", req.target.c_str());
            std::fflush(stdout);
        }
        if (!req.has_param("appid") || req.get_param_value("appid").empty()) {
            return Error(res, 401, "appid is required");
        }
        if (!options.appIds.count(req.get_param_value("appid"))) {
            return Error(res, 403, "Your Request was Forbidden");
        }
        if (rateLimit.tooSoon(req.get_param_value("appid"))) {
            if (options.retryAfter) {
                res.set_header("Retry-After", std::to_string(rateLimit.retryAfterSeconds()));
            }
            return Error(res, 429, "Too Many Requests");
        }
        if (!ShippingChoice(req.get_param_value("shipping"))) {
            return Error(res, 400, "shipping must be free, conditional_free or both");
        }
        if (Every(options.failEvery, n) ||
            options.failGenres.count(req.get_param_value("genre_category_id"))) {
            return Error(res, 500, "Internal Server Error");
        }
        const int results = std::clamp(IntParam(req, "results", 20), 1, 50);
        const int start = std::max(1, IntParam(req, "start", 1));
        if (start + results - 1 > 1000) {
            return Error(res, 400, "start + results must not exceed 1000");
        }
        std::vector<const standin::Item*> hits;
        const std::optional<int> genre =
            req.has_param("genre_category_id")
                ? std::optional<int>(IntParam(req, "genre_category_id", -1))
                : std::nullopt;
        for (const standin::Item* item : catalogue.itemsFor(genre)) {
            if (Matches(req, *item)) {
                hits.push_back(item);
            }
        }
        Sort(hits, req.get_param_value("sort"));
        const std::string host =
            (options.cert.empty() ? "http://" : "https://") + req.get_header_value("Host");
        std::string body;
        std::vector<std::string> servedHits;
        for (int i = start - 1;
             i < static_cast<int>(hits.size()) && static_cast<int>(servedHits.size()) < results;
             ++i) {
            standin::Item item = *hits[static_cast<std::size_t>(i)];
            const int position = static_cast<int>(servedHits.size());
            if (options.hostile) {
                MakeHostile(item, position);
            }
            if (options.odd) {
                MakeOddItem(item, host, position);
            }
            servedHits.push_back(standin::HitJson(
                item, catalogue.genres()[static_cast<std::size_t>(item.genreIndex)], host));
            if (options.odd) {
                servedHits.back() = MakeOddHit(servedHits.back(), position);
            }
            body += (servedHits.size() > 1 ? "," : "") + servedHits.back();
        }
        const std::string total = std::to_string(hits.size());
        body = std::string(options.odd ? "\xEF\xBB\xBF" : "") +
               "{\"totalResultsAvailable\":" + (options.odd ? "\"" + total + "\"" : total) +
               ",\"totalResultsReturned\":" + std::to_string(servedHits.size()) +
               ",\"firstResultsPosition\":" + std::to_string(start) +
               ",\"request\":{\"query\":" + standin::JsonString(req.get_param_value("query")) +
               "},\"hits\":[" + body + "]}";
        if (Every(options.invalidJsonEvery, n)) {
            body = body.substr(0, body.size() / 2) + "<html>";
            return res.set_content(body, "application/json; charset=UTF-8");
        }
        const Delivery delivery = Every(options.cutEvery, n)     ? Delivery::Cut
                                  : Every(options.stallEvery, n) ? Delivery::Stall
                                                                 : Delivery::Whole;
        // Only what reaches the client whole counts as served.
        if (delivery == Delivery::Whole && served.is_open()) {
            std::lock_guard lock(logMutex);
            for (const std::string& hit : servedHits) {
                served << hit << '\n';
            }
            served.flush();
        }
        SendBody(res, std::move(body), delivery, options);
    });
    standin::ServeCategorySearch(*server, options.categoryForbidden);
    server->Get(R"(/img/.*)", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(JpegFor(req.path), "image/jpeg");
    });

    const int port = options.port == 0
                         ? server->bind_to_any_port("127.0.0.1")
                         : (server->bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::cerr << "kobarin-standin: cannot listen on port " << options.port << "\n";
        return 1;
    }
    std::printf("listening on %s://127.0.0.1:%d\n", options.cert.empty() ? "http" : "https", port);
    std::fflush(stdout);
    return server->listen_after_bind() ? 0 : 1;
}
