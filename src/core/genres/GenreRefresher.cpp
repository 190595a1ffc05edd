#include "genres/GenreRefresher.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTime>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "Unicommon.h"
#include "genres/GenreFile.h"
#include "items/ItemParser.h"
#include "job/StatusText.h"
#include "search/QueryBuilder.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"

namespace kobarin {
namespace {

// Sort orders whose first pages show different corners of a genre's listings.
const QStringList kSorts = {QStringLiteral("-score"), QStringLiteral("+price"),
                            QStringLiteral("-price"), QStringLiteral("-review_count")};
constexpr int kPageSize = 50;
constexpr int kApiHitCap = 1000;
constexpr int kDepths = 3;  // the table keeps three levels

// The work a refresh kept at statePath; nothing when there is none.
std::optional<QJsonObject> SavedState(const QString& statePath) {
    QFile file(statePath);
    if (statePath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A JSON value that should hold an ID: the category search sends strings, item search numbers.
QString IdText(const QJsonValue& value) {
    if (value.isDouble()) {
        return QString::number(static_cast<qint64>(value.toDouble()));
    }
    return value.toString();
}

// Names stay as the marketplace spells them (full-width spaces too); a row is one line.
QString CleanName(QString name) {
    for (QChar& c : name) {
        c = c < u' ' ? QChar(u' ') : c;
    }
    return TrimText(name);
}

}  // namespace

GenreRefreshSpec MakeGenreRefreshSpec(const IniFile& ini, const SettingsValues& settings,
                                      const QString& settingsPath, const GenreCatalog& known) {
    GenreRefreshSpec setup;
    setup.categoryEndpoint = ini.ReadString(
        QStringLiteral("Api"), QStringLiteral("CategoryEndpoint"), kDefaultCategoryEndpoint);
    setup.itemEndpoint = settings.endpoint;
    setup.appId = PickAppId(settings.appIds, QTime::currentTime().msec());
    setup.known = &known;
    setup.statePath = GenreFilePathBeside(settingsPath) + QStringLiteral(".partial");
    return setup;
}

GenreRefresher::GenreRefresher(GenreRefreshSpec setup, Progress progress)
    : m_spec(std::move(setup)), m_progress(std::move(progress)) {
    m_http.stallSeconds = m_spec.stallSeconds;
}

int GenreRefresher::CategoryEstimate(const GenreCatalog& known) {
    int withChildren = 1;  // the root
    for (int i = 0; i < known.size(); ++i) {
        withChildren += known.node(i).level < 2 ? 1 : 0;
    }
    return withChildren;
}

int GenreRefresher::ListingsEstimate(const GenreCatalog& known) {
    // Each top-level and second-level genre: a few sort orders, about two pages each.
    return (CategoryEstimate(known) - 1) * static_cast<int>(kSorts.size()) * 2;
}

QString GenreRefresher::EstimateText(const GenreCatalog& known, int requestPauseMs) {
    auto minutes = [requestPauseMs](int requests) {
        return (static_cast<qint64>(requests) * requestPauseMs + 59999) / 60000;
    };
    const int byCategory = CategoryEstimate(known);
    const int byListings = ListingsEstimate(known);
    return QStringLiteral(
               "カテゴリ検索で約 %1 回 (約 %2 分)、使えないときは商品検索で約 %3 回 (約 %4 分)")
        .arg(byCategory)
        .arg(minutes(byCategory))
        .arg(byListings)
        .arg(minutes(byListings));
}

QString GenreRefresher::ContinuationText(const GenreCatalog& known, const QString& statePath,
                                         int requestPauseMs) {
    const std::optional<QJsonObject> saved = SavedState(statePath);
    if (!saved) {
        return QString();
    }
    const QJsonObject& state = *saved;
    const int requests = state.value(QStringLiteral("requests")).toInt();
    const bool listings = state.value(QStringLiteral("method")).toString() == "listings";
    const int estimate =
        std::max(listings ? ListingsEstimate(known) : CategoryEstimate(known), requests);
    const int left = estimate - requests;
    const qint64 minutes = (static_cast<qint64>(left) * requestPauseMs + 59999) / 60000;
    return QStringLiteral("前回の続きから更新します。約 %1% 済み、残りは約 %2 回 (約 %3 分)")
        .arg(estimate > 0 ? requests * 100 / estimate : 0)
        .arg(left)
        .arg(minutes);
}

GenreRefreshOutcome GenreRefresher::run() {
    QElapsedTimer clock;
    clock.start();
    loadState();
    bool ok = false;
    if (m_method.isEmpty() || m_method == QLatin1String("category")) {
        m_method = QStringLiteral("category");
        ok = runCategorySearch();
        if (!ok && !m_stop.isSet() && m_error.isEmpty()) {
            // The category search is retired or broken: learn the tree from listings.
            m_method = QStringLiteral("listings");
            m_genres.clear();
            m_done.clear();
        }
    }
    if (m_method == QLatin1String("listings")) {
        ok = runListings();
    }
    GenreRefreshOutcome outcome;
    outcome.method = m_method;
    outcome.requests = m_requests;
    outcome.elapsedMs = m_elapsedBefore + clock.elapsed();
    m_elapsedBefore = outcome.elapsedMs;
    outcome.stopped = m_stop.isSet();
    if (ok && !outcome.stopped) {
        outcome.rows = makeRows();
        outcome.ok = !outcome.rows.isEmpty();
        if (!outcome.ok) {
            m_error = QStringLiteral("ジャンルが一つも見つかりませんでした。");
        }
    }
    outcome.error = m_error;
    // Kept even when done: it goes only once the table is written (writeTable).
    saveState();
    return outcome;
}

Status GenreRefresher::writeTable(const QString& path, const QStringList& rows) const {
    const Status written = WriteGenreFile(path, rows);
    if (written && !m_spec.statePath.isEmpty()) {
        QFile::remove(m_spec.statePath);
    }
    return written;
}

bool GenreRefresher::runCategorySearch() {
    // The root, then every top-level and second-level genre: one level of children each.
    const Answer root =
        m_done.count(QStringLiteral("1")) ? Answer::Ok : exploreCategory(QStringLiteral("1"), -1);
    if (root != Answer::Ok) {
        return false;
    }
    for (int depth = 0; depth < kDepths - 1; ++depth) {
        QStringList level;
        for (const auto& [id, genre] : m_genres) {
            if (genre.depth == depth && !m_done.count(id)) {
                level.append(id);
            }
        }
        for (const QString& id : level) {
            if (m_stop.isSet() || exploreCategory(id, depth) != Answer::Ok) {
                return false;
            }
        }
    }
    return true;
}

GenreRefresher::Answer GenreRefresher::exploreCategory(const QString& id, int depth) {
    report(id == QLatin1String("1") ? QStringLiteral("カテゴリ一覧") : m_genres[id].name);
    const auto response = get(m_spec.categoryEndpoint + QStringLiteral("?appid=") + m_spec.appId +
                              QStringLiteral("&category_id=") + id);
    // No answer, a server error or a rate limit is passing: the refresh ends to go on by
    // category search later. A refusal (403 for a retired service, 404, 410) or anything
    // that is no category answer means the service is of no use.
    if (m_stop.isSet()) {
        return Answer::Failed;
    }
    if (!response) {
        m_error = response.error();
        return Answer::Failed;
    }
    const long status = response.value().status;
    if (status >= 500 || status == 429) {
        m_error = QStringLiteral("カテゴリ検索が HTTP %1 を返しました。").arg(status);
        return Answer::Failed;
    }
    if (status != 200) {
        return Answer::Malformed;
    }
    const QJsonObject categories = QJsonDocument::fromJson(response.value().body)
                                       .object()
                                       .value(QStringLiteral("ResultSet"))
                                       .toObject()
                                       .value(QStringLiteral("0"))
                                       .toObject()
                                       .value(QStringLiteral("Result"))
                                       .toObject()
                                       .value(QStringLiteral("Categories"))
                                       .toObject();
    if (IdText(
            categories.value(QStringLiteral("Current")).toObject().value(QStringLiteral("Id"))) !=
        id) {
        return Answer::Malformed;
    }
    const QJsonValue childrenValue = categories.value(QStringLiteral("Children"));
    const QJsonObject children = childrenValue.toObject();
    if (!childrenValue.isUndefined() && !childrenValue.isObject()) {
        return Answer::Malformed;
    }
    for (auto it = children.begin(); it != children.end(); ++it) {
        bool numeric = false;
        const int position = it.key().toInt(&numeric);
        if (!numeric) {
            continue;  // "_container"
        }
        const QJsonObject child = it.value().toObject();
        const QString childId = IdText(child.value(QStringLiteral("Id")));
        const QJsonObject title = child.value(QStringLiteral("Title")).toObject();
        QString name;
        for (const char* form : {"Short", "Medium", "Long"}) {
            name = name.isEmpty() ? CleanName(title.value(QLatin1String(form)).toString()) : name;
        }
        if (!IsDecimalGenreId(childId) || name.isEmpty()) {
            return Answer::Malformed;
        }
        bool hasOrder = false;
        const int order = child.value(QStringLiteral("_attributes"))
                              .toObject()
                              .value(QStringLiteral("sortOrder"))
                              .toVariant()
                              .toInt(&hasOrder);
        m_genres[childId] =
            Learned{name, depth + 1, depth < 0 ? QString() : id, hasOrder ? order : position};
    }
    m_done.insert(id);
    saveStateEveryFewSeconds();
    return Answer::Ok;
}

bool GenreRefresher::runListings() {
    // The known table's top-level genres seed the search; its second-level ones are searched
    // too, as a large top-level genre may show some of them on none of the pages read.
    std::vector<QString> candidates;
    if (m_spec.known) {
        for (int top : m_spec.known->children(-1)) {
            const GenreNode& node = m_spec.known->node(top);
            m_genres.try_emplace(node.id, Learned{node.name, 0, QString(), -1});
            for (int second : m_spec.known->children(top)) {
                candidates.push_back(m_spec.known->node(second).id);
            }
        }
    }
    for (int depth = 0; depth < kDepths - 1; ++depth) {
        while (!m_stop.isSet()) {
            QString next;
            for (const auto& [id, genre] : m_genres) {
                if (genre.depth == depth && !m_done.count(id)) {
                    next = id;
                    break;
                }
            }
            for (std::size_t i = 0; next.isEmpty() && depth == 1 && i < candidates.size(); ++i) {
                next = m_done.count(candidates[i]) ? QString() : candidates[i];
            }
            if (next.isEmpty()) {
                break;
            }
            if (exploreListings(next) != Answer::Ok) {
                return false;
            }
        }
    }
    return !m_stop.isSet();
}

// Pages through a genre's listings in a few sort orders, reading the genre chains. A genre with
// no more hits than the API pages through is read whole, so none of its genres is missed; a
// larger one is read in each order until two pages in a row show nothing new.
GenreRefresher::Answer GenreRefresher::exploreListings(const QString& id) {
    const auto learned = m_genres.find(id);
    report(learned != m_genres.end() ? learned->second.name : id);
    // A genre's pages count as read only all together: how far an order is read depends on
    // what is new, so a genre cut off halfway forgets what it taught and is read again whole.
    const std::map<QString, Learned> before = m_genres;
    auto fail = [this, &before] {
        m_genres = before;
        return Answer::Failed;
    };
    for (const QString& sort : kSorts) {
        int barren = 0;
        bool readWhole = false;
        for (int start = 1; start + kPageSize - 1 <= kApiHitCap; start += kPageSize) {
            const QString url = m_spec.itemEndpoint + QStringLiteral("?appid=") + m_spec.appId +
                                QStringLiteral("&results=%1&start=%2&sort=%3&genre_category_id=%4")
                                    .arg(kPageSize)
                                    .arg(start)
                                    .arg(QString::fromLatin1(QUrl::toPercentEncoding(sort)), id);
            const auto response = get(url);
            if (m_stop.isSet()) {
                return fail();
            }
            const long status = response ? response.value().status : 0;
            if (status == 400 || status == 404) {
                readWhole = true;  // an ID the service does not take (an old one): no listings
                break;
            }
            if (!response || status != 200) {
                m_error = response ? QStringLiteral("商品検索が HTTP %1 を返しました。")
                                         .arg(response.value().status)
                                   : response.error();
                return fail();
            }
            long long total = 0;
            int returned = 0;
            const int found = learnHits(response.value().body, &total, &returned);
            if (found < 0) {
                m_error = QStringLiteral("商品検索の応答を読めませんでした。");
                return fail();
            }
            readWhole = total <= kApiHitCap;
            if (start - 1 + returned >= total || returned == 0) {
                break;  // every hit of this order read
            }
            barren = found > 0 ? 0 : barren + 1;
            if (!readWhole && barren >= 2) {
                break;
            }
        }
        if (readWhole) {
            break;  // other orders show the same hits
        }
    }
    m_done.insert(id);
    saveStateEveryFewSeconds();
    return Answer::Ok;
}

// Reads every hit's genre chain, with the job's own reader: what a job can read, a refresh
// can. The number of genres new to the table, or -1 for an answer that is no search result.
int GenreRefresher::learnHits(const QByteArray& body, long long* total, int* returned) {
    const auto response = ParseSearchResponse(body);
    if (!response) {
        return -1;
    }
    *total = response.value().totalResultsAvailable;
    *returned = static_cast<int>(response.value().genreChains.size());
    int found = 0;
    for (const std::vector<HitGenre>& chain : response.value().genreChains) {
        QString parent;
        // Depth counts from 1 at the top level; deeper genres than the table keeps fold away.
        for (std::size_t level = 0; level < std::min<std::size_t>(chain.size(), kDepths); ++level) {
            const HitGenre& genre = chain[level];
            const QString id = TrimText(genre.id);
            const QString name = CleanName(genre.name);
            if (genre.depth.trimmed() != QString::number(level + 1) || !IsDecimalGenreId(id) ||
                name.isEmpty()) {
                break;  // a chain that does not read top down is not trusted below this point
            }
            auto [it, added] =
                m_genres.try_emplace(id, Learned{name, static_cast<int>(level), parent, -1});
            if (!added && it->second.depth == static_cast<int>(level) &&
                it->second.parent == parent) {
                it->second.name = name;  // the marketplace's current name
            }
            found += added ? 1 : 0;
            parent = id;
        }
    }
    return found;
}

Result<HttpResponse> GenreRefresher::get(const QString& url) {
    if (m_requests > 0) {
        m_stop.sleepFor(m_spec.requestPauseMs);
    }
    if (m_stop.isSet()) {
        return Result<HttpResponse>::fail(QStringLiteral("stopped"));
    }
    ++m_requests;
    return GetWithRetries(m_http, url.toStdString(), m_spec.retry, m_stop,
                          [this](long status, int waitMs, int retry) {
                              report(FormatRetryStatus(QStringLiteral("ジャンル表"), status, waitMs,
                                                       retry, m_spec.retry.maxRetries));
                          });
}

QStringList GenreRefresher::makeRows() const {
    QHash<QString, int> knownOrder;
    if (m_spec.known) {
        for (int i = 0; i < m_spec.known->size(); ++i) {
            knownOrder.insert(m_spec.known->node(i).id, i);
        }
    }
    std::map<QString, std::vector<QString>> children;
    for (const auto& [id, genre] : m_genres) {
        children[genre.parent].push_back(id);
    }
    // The marketplace's order where it gives one, else the known table's, then by ID.
    auto rank = [&](const QString& id) {
        const Learned& g = m_genres.at(id);
        const int known = knownOrder.value(id, -1);
        return std::make_tuple(g.sortOrder < 0, g.sortOrder, known < 0, known, id.size(), id);
    };
    for (auto& [parent, ids] : children) {
        std::sort(ids.begin(), ids.end(),
                  [&](const QString& a, const QString& b) { return rank(a) < rank(b); });
    }
    QStringList rows;
    std::function<void(const QString&)> walk = [&](const QString& parent) {
        const auto it = children.find(parent);
        if (it == children.end()) {
            return;
        }
        for (const QString& id : it->second) {
            const Learned& g = m_genres.at(id);
            rows.append(QStringLiteral("%1:%2:%3").arg(g.depth).arg(id, g.name));
            if (g.depth < kDepths - 1) {
                walk(id);
            }
        }
    };
    walk(QString());
    return rows;
}

void GenreRefresher::loadState() {
    const std::optional<QJsonObject> saved = SavedState(m_spec.statePath);
    if (!saved) {
        return;
    }
    const QJsonObject& state = *saved;
    m_method = state.value(QStringLiteral("method")).toString();
    m_requests = state.value(QStringLiteral("requests")).toInt();
    m_elapsedBefore = static_cast<qint64>(state.value(QStringLiteral("elapsedMs")).toDouble());
    for (const QJsonValue& v : state.value(QStringLiteral("genres")).toArray()) {
        const QJsonArray g = v.toArray();
        m_genres[g[0].toString()] =
            Learned{g[1].toString(), g[2].toInt(), g[3].toString(), g[4].toInt()};
    }
    for (const QJsonValue& v : state.value(QStringLiteral("done")).toArray()) {
        m_done.insert(v.toString());
    }
}

// Writing the state after every genre would cost more than the requests on a fast service; a
// few seconds of work is all an abrupt end can lose (a stop or failure saves at once).
void GenreRefresher::saveStateEveryFewSeconds() {
    constexpr qint64 kSaveIntervalMs = 5000;
    if (!m_sinceSave.isValid() || m_sinceSave.elapsed() >= kSaveIntervalMs) {
        saveState();
        m_sinceSave.start();
    }
}

void GenreRefresher::saveState() const {
    if (m_spec.statePath.isEmpty()) {
        return;
    }
    QJsonArray genres;
    for (const auto& [id, g] : m_genres) {
        genres.append(QJsonArray{id, g.name, g.depth, g.parent, g.sortOrder});
    }
    QJsonArray done;
    for (const QString& id : m_done) {
        done.append(id);
    }
    const QJsonObject state{{QStringLiteral("method"), m_method},
                            {QStringLiteral("requests"), m_requests},
                            {QStringLiteral("elapsedMs"), static_cast<double>(m_elapsedBefore)},
                            {QStringLiteral("genres"), genres},
                            {QStringLiteral("done"), done}};
    QSaveFile file(m_spec.statePath);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(state).toJson(QJsonDocument::Compact));
        file.commit();  // a state that cannot be kept only costs a fresh start
    }
}

void GenreRefresher::report(const QString& status) {
    if (m_progress) {
        const int estimate = m_method == QLatin1String("listings") && m_spec.known
                                 ? ListingsEstimate(*m_spec.known)
                             : m_spec.known ? CategoryEstimate(*m_spec.known)
                                            : 0;
        m_progress(m_requests, std::max(estimate, m_requests), status);
    }
}

}  // namespace kobarin
