#include "job/AheadFetch.h"

#include <chrono>
#include <optional>

#include "job/JobSpec.h"

namespace kobarin {
namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);

// The walk's step for a page; gives how many of its rows are to be written.
int Apply(GenreWalk& walk, const PageSpool::Page& page) {
    walk.setPageSize(page.results);
    if (page.usable) {
        return walk.pageRead(page.total, page.rowCount, page.prices);
    }
    walk.pageFailed();
    return 0;
}

}  // namespace

AheadFetch::AheadFetch(Setup setup)
    : m_setup(std::move(setup)),
      m_spool(PageSpoolFor(m_setup.job->csvPath)),
      m_lookahead(4 * m_setup.streams),
      m_entries(static_cast<std::size_t>(m_setup.entries.size())),
      m_writerEntry(m_setup.firstEntry) {
    if (!m_setup.resumed) {
        m_spool.removeAll();  // pages of another job never count
        return;
    }
    const int pageSize = m_setup.sizes->size.load();
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        if (i < m_setup.firstEntry || m_setup.entries.at(i).skipped) {
            m_spool.remove(i);  // written before, or never fetched
            continue;
        }
        m_entries[i].base = i == m_setup.firstEntry && !m_setup.firstRest.isEmpty()
                                ? m_setup.firstRest
                                : GenreWalk(m_setup.walk, pageSize).rest();
        loadSpooled(i, pageSize);
    }
}

AheadFetch::~AheadFetch() {
    m_setup.stop->request();
    m_changed.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

// An earlier run's pages count from where the record says the entry stands; those before are
// written, and any that do not follow the walk (answers of another day) are fetched anew.
void AheadFetch::loadSpooled(int entry, int pageSize) {
    EntryState& state = m_entries[entry];
    const QList<PageSpool::Page> pages = m_spool.load(entry);
    GenreWalk walk(m_setup.walk, pageSize);
    qsizetype from = -1;
    for (qsizetype k = 0; k <= pages.size(); ++k) {
        if (walk.rest() == state.base) {
            from = k;
            break;
        }
        if (k == pages.size() || walk.done() || walk.next() != pages.at(k).piece) {
            break;
        }
        Apply(walk, pages.at(k));
    }
    QList<PageSpool::Page> kept;
    if (from >= 0) {
        GenreWalk rest(m_setup.walk, pageSize, state.base);
        for (qsizetype k = from; k < pages.size() && !rest.done(); ++k) {
            if (rest.next() != pages.at(k).piece) {
                break;
            }
            Apply(rest, pages.at(k));
            kept.append(pages.at(k));
        }
        state.complete = !kept.isEmpty() && rest.done();
    }
    if (kept.size() != pages.size() && !m_spool.keepOnly(entry, kept)) {
        m_spool.remove(entry);
        kept.clear();
        state.complete = false;
    }
    state.pages = kept;
}

void AheadFetch::start() {
    const QVector<QVector<int>> shares = ShareAppIds(static_cast<int>(m_setup.job->appIds.size()),
                                                     m_setup.firstAppId, m_setup.streams);
    m_liveStreams = static_cast<int>(shares.size());
    m_streamIds.assign(shares.size(), -1);
    m_streamCounts.assign(shares.size(), 0);
    m_savedImages.assign(shares.size(), {});
    for (const QVector<int>& share : shares) {
        m_streams.push_back(
            std::make_unique<SearchStream>(*m_setup.job, share, m_setup.usage, *m_setup.stop));
        m_streams.back()->onStatus = m_setup.onStatus;
    }
    for (int i = 0; i < static_cast<int>(m_streams.size()); ++i) {
        m_threads.emplace_back([this, i] { runStream(i); });
    }
}

GenreWalk AheadFetch::walkOver(const EntryState& state) const {
    GenreWalk walk(m_setup.walk, m_setup.sizes->size.load(), state.base);
    for (const PageSpool::Page& page : state.pages) {
        Apply(walk, page);
    }
    return walk;
}

// The first entry from the writer's on that nobody fetches, within the look-ahead; waits
// while there is none. -1 when the job is over or nothing is left to fetch.
int AheadFetch::claim() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_setup.stop->isSet() || !m_spoolError.isEmpty()) {
            return -1;
        }
        const int count = static_cast<int>(m_entries.size());
        const int end = std::min(count, m_writerEntry + m_lookahead);
        bool left = false;
        for (int i = m_writerEntry; i < count; ++i) {
            EntryState& state = m_entries[i];
            if (m_setup.entries.at(i).skipped || state.complete) {
                continue;
            }
            left = true;
            if (i >= end) {
                break;
            }
            if (!state.claimed) {
                state.claimed = true;
                return i;
            }
        }
        if (!left) {
            return -1;
        }
        m_changed.wait_for(lock, kPoll);
    }
}

void AheadFetch::runStream(int index) {
    for (;;) {
        const int entry = claim();
        if (entry < 0 || !fetchEntry(index, entry)) {
            break;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        --m_liveStreams;
    }
    m_changed.notify_all();
}

// Fetches the rest of an entry; false when this stream can do no more (stopped, its IDs all
// refused, or the spool failed). An entry it gives up is left for another stream.
bool AheadFetch::fetchEntry(int index, int entry) {
    SearchStream& stream = *m_streams.at(index);
    GenreWalk walk = [&] {
        std::lock_guard lock(m_mutex);
        return walkOver(m_entries[entry]);
    }();
    const Entry& job = m_setup.entries.at(entry);
    stream.path = job.path;
    while (!walk.done()) {
        const ResumeSlice piece = walk.next();
        PageAnswer answer = stream.fetchPage(
            [&](int results) {
                return PieceQuery(m_setup.job->conditions, piece, results, job.genreParam);
            },
            *m_setup.sizes);
        {
            std::lock_guard lock(m_mutex);
            m_streamIds[index] = stream.appIdIndex();
            m_streamCounts[index] = stream.todayCount();
        }
        // A page cut short by a stop, or not sent for want of an ID, was not read.
        if (m_setup.stop->isSet() || stream.refused()) {
            std::lock_guard lock(m_mutex);
            m_entries[entry].claimed = false;
            return false;
        }
        PageSpool::Page page;
        page.piece = piece;
        page.results = answer.results;
        page.usable = answer.page.has_value();
        if (answer.page) {
            page.total = answer.page->totalResultsAvailable;
            page.rowCount = static_cast<int>(answer.page->rows.size());
            page.prices = answer.page->prices;
        }
        const int take = Apply(walk, page);
        if (answer.page && m_setup.job->saveImages &&
            !saveImages(index, *answer.page, take, page.images)) {
            std::lock_guard lock(m_mutex);
            m_entries[entry].claimed = false;
            return false;  // stopped: the page is fetched again by a later run
        }
        const Status spooled = m_spool.append(entry, page, answer.body);
        {
            std::lock_guard lock(m_mutex);
            EntryState& state = m_entries[entry];
            if (!spooled) {
                state.claimed = false;
                if (m_spoolError.isEmpty()) {
                    m_spoolError = spooled.error();
                }
            } else {
                state.pages.append(std::move(page));
                state.complete = walk.done();
                state.claimed = !state.complete;
            }
        }
        m_changed.notify_all();
        if (!spooled) {
            return false;
        }
    }
    return true;
}

// Saves the images of the rows to be written, with the pause after each download, as the
// writer would; an image this stream saved before is not fetched again. False on a stop.
bool AheadFetch::saveImages(int index, const SearchResponse& page, int take, QByteArray& letters) {
    SearchStream& stream = *m_streams.at(index);
    QSet<QString>& saved = m_savedImages.at(index);
    const JobSpec& job = *m_setup.job;
    for (int i = 0; i < take; ++i) {
        const ItemRow& row = page.rows.at(static_cast<std::size_t>(i));
        ImageResult result = ImageResult::NotTried;
        if (!row[kImageUrl].isEmpty() && saved.contains(row[kCode])) {
            result = ImageResult::Saved;
        } else if (!row[kImageUrl].isEmpty()) {
            result =
                SaveImage(stream.http(), row[kImageUrl], job.imageDir, row[kCode], *m_setup.stop);
            if (result == ImageResult::Saved) {
                saved.insert(row[kCode]);
            }
            if (result != ImageResult::NotTried) {
                stream.pause(job.imagePauseMs);
            }
        }
        if (m_setup.stop->isSet()) {
            return false;
        }
        letters += ImageLetter(result);
    }
    return true;
}

AheadFetch::Taken AheadFetch::take(int entry, const ResumeSlice& piece, PageAnswer& answer) {
    std::optional<PageSpool::Page> page;
    {
        std::unique_lock lock(m_mutex);
        if (entry != m_writerEntry) {
            m_writerEntry = entry;
            m_writerNext = 0;
            m_changed.notify_all();
        }
        const EntryState& state = m_entries[entry];
        for (;;) {
            if (m_setup.stop->isSet()) {
                return Taken::Stopped;
            }
            if (!m_spoolError.isEmpty()) {
                return Taken::SpoolFailed;
            }
            if (state.pages.size() > m_writerNext) {
                break;
            }
            if (state.complete) {
                break;  // the writer's walk wants more than the entry's: said below
            }
            if (!state.claimed && !state.complete && m_liveStreams == 0) {
                return Taken::Refused;
            }
            m_changed.wait_for(lock, kPoll);
        }
        if (state.pages.size() > m_writerNext) {
            page = state.pages.at(m_writerNext++);
        }
    }
    if (!page || page->piece != piece) {
        fail(QStringLiteral("先読みしたページが取得の順と合いません。"));
        return Taken::SpoolFailed;
    }
    answer = PageAnswer{};
    answer.results = page->results;
    answer.images = page->images;
    if (page->usable) {
        auto body = m_spool.body(entry, *page);
        auto parsed =
            body ? ParseSearchResponse(body.value()) : Result<SearchResponse>::fail(body.error());
        if (!parsed) {
            fail(parsed.error());
            return Taken::SpoolFailed;
        }
        answer.page = std::move(parsed.value());
    }
    return Taken::Page;
}

void AheadFetch::fail(const QString& error) {
    {
        std::lock_guard lock(m_mutex);
        if (m_spoolError.isEmpty()) {
            m_spoolError = error;
        }
    }
    m_changed.notify_all();
}

void AheadFetch::entryDone(int entry) {
    {
        std::lock_guard lock(m_mutex);
        m_entries[entry].pages.clear();
        m_writerEntry = entry + 1;
        m_writerNext = 0;
    }
    m_spool.remove(entry);
    m_changed.notify_all();
}

QString AheadFetch::spoolError() const {
    std::lock_guard lock(m_mutex);
    return m_spoolError;
}

int AheadFetch::appIdIndex() const {
    std::lock_guard lock(m_mutex);
    return m_streamIds.empty() || m_streamIds.front() < 0 ? m_setup.firstAppId
                                                          : m_streamIds.front();
}

int AheadFetch::todayCount() const {
    std::lock_guard lock(m_mutex);
    return m_streamCounts.empty() ? 0
                                  : *std::max_element(m_streamCounts.begin(), m_streamCounts.end());
}

}  // namespace kobarin
