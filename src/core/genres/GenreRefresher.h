#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <set>

#include "Result.h"
#include "StopFlag.h"
#include "genres/GenreCatalog.h"
#include "net/HttpClient.h"
#include "net/RetryingGet.h"

namespace kobarin {

inline const QString kDefaultCategoryEndpoint =
    QStringLiteral("https://shopping.yahooapis.jp/ShoppingWebService/V1/json/categorySearch");

struct GenreRefreshSpec final {
    QString categoryEndpoint = kDefaultCategoryEndpoint;
    QString itemEndpoint;
    QString appId;
    // The table the refreshed one replaces: its top-level genres seed the learning from
    // listings, its order orders known genres where the marketplace gives none.
    const GenreCatalog* known = nullptr;
    QString statePath;  // the work done so far, so that an interrupted refresh continues
    int requestPauseMs = 2000;
    RetryPolicy retry;
    int stallSeconds = 60;
};

struct GenreRefreshOutcome final {
    bool ok = false;
    bool stopped = false;
    QStringList rows;  // "depth:id:name", pre-order
    QString method;    // "category" or "listings"
    int requests = 0;  // over all runs of this refresh, the interrupted ones included
    qint64 elapsedMs = 0;
    QString error;
};

// Builds the marketplace's current genre tree (three levels): from the category search when
// it answers, else learned from the genre chains of item-search hits. Blocking; call it on a
// worker thread. Requests are paced like a job's and stop at once on a stop.
class GenreRefresher final {
public:
    using Progress = std::function<void(int requests, int estimate, const QString& status)>;

    GenreRefresher(GenreRefreshSpec setup, Progress progress);

    GenreRefreshOutcome run();
    // Writes the table a run gave; the run's work is thrown away only once the table is whole,
    // so a table that cannot be written costs no requests: the next run writes it at once.
    Status writeTable(const QString& path, const QStringList& rows) const;
    void requestStop() { m_stop.request(); }

    // Requests of a refresh: the category search, and learning from listings should it fail.
    static int CategoryEstimate(const GenreCatalog& known);
    static int ListingsEstimate(const GenreCatalog& known);
    // The estimate shown before a refresh starts: requests and minutes of either way.
    static QString EstimateText(const GenreCatalog& known, int requestPauseMs);
    // For a refresh that continues the work kept at statePath: how much is done and what is
    // left. Empty when there is no such work.
    static QString ContinuationText(const GenreCatalog& known, const QString& statePath,
                                    int requestPauseMs);

private:
    struct Learned {
        QString name;
        int depth = 0;
        QString parent;      // empty for a top-level genre
        int sortOrder = -1;  // as the category search gives it
    };
    enum class Answer { Ok, Malformed, Failed };

    bool runCategorySearch();
    bool runListings();
    Answer exploreCategory(const QString& id, int depth);
    Answer exploreListings(const QString& id);
    int learnHits(const QByteArray& body, long long* total, int* returned);
    Result<HttpResponse> get(const QString& url);
    QStringList makeRows() const;
    void loadState();
    void saveState() const;
    void saveStateEveryFewSeconds();
    void report(const QString& status);

    GenreRefreshSpec m_spec;
    Progress m_progress;
    StopFlag m_stop;
    HttpClient m_http;
    QString m_method;
    std::map<QString, Learned> m_genres;
    std::set<QString> m_done;  // genres whose children are known
    int m_requests = 0;
    qint64 m_elapsedBefore = 0;
    QElapsedTimer m_sinceSave;
    QString m_error;
};

class IniFile;
struct SettingsValues;

// A refresh with the configured application ID and services ("[Api] CategoryEndpoint"), its
// work kept beside the settings file.
GenreRefreshSpec MakeGenreRefreshSpec(const IniFile& ini, const SettingsValues& settings,
                                      const QString& settingsPath, const GenreCatalog& known);

}  // namespace kobarin
