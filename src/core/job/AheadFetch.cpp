#include "job/AheadFetch.h"

#include <QRandomGenerator>
#include <chrono>
#include <optional>

#include "job/Job.h"
#include "job/ResumeState.h"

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

// Pages that a later run may go on with carry the job's tag; others one of this run alone, so
// that removing them at the end never touches the pages of a newer job into the same file.
QByteArray SpoolTag(const JobSpec& job, bool keepPages) {
    const QByteArray tag = JobKey(job).left(16).toLatin1();
    if (keepPages) {
        return tag;
    }
    return tag.left(8) +
           QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
}

}  // namespace

AheadFetch::AheadFetch(Setup setup)
    : m_setup(std::move(setup)),
      m_spool(PageSpoolFor(m_setup.job->csvPath), SpoolTag(*m_setup.job, m_setup.keepPages)),
      m_lookahead(4 * m_setup.streams),
      m_entries(static_cast<std::size_t>(m_setup.entries.size())),
      m_writerEntry(m_setup.firstEntry) {
    if (!m_setup.resumed) {
        m_spool.removeAll();  // pages of another job never count
        return;
    }
    const QList<ResumeSlice> fresh = GenreWalk(m_setup.walk, m_setup.sizes->size.load()).rest();
    const QSet<int> stored = m_spool.stored();
    for (int i = 0; i < static_cast<int>(m_entries.size()); ++i) {
        const bool first = i == m_setup.firstEntry;
        m_entries[i].base = first && !m_setup.firstRest.isEmpty() ? m_setup.firstRest : fresh;
        if (i < m_setup.firstEntry || m_setup.entries.at(i).skipped) {
            if (stored.contains(i)) {
                m_spool.remove(i);  // written before, or never fetched
            }
        } else if (first || stored.contains(i)) {
            loadSpooled(i, fresh);  // the first also when it has no file: where its pages begin
        }
    }
}

AheadFetch::~AheadFetch() {
    m_setup.stop->request();
    m_changed.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    if (!m_setup.keepPages) {
        m_spool.removeOurs();
    }
}

// An earlier run's pages count from where the record says the entry stands; those before it
// are written, and the rest is taken as far as it follows the walk (a page cut short, or
// answers of another day that lead elsewhere, are fetched anew). Images are saved again: the
// folder may not be the one they went to.
void AheadFetch::loadSpooled(int entry, const QList<ResumeSlice>& fresh) {
    EntryState& state = m_entries[entry];
    const QList<ResumeSlice> wanted = state.base;
    const PageSpool::Entry loaded = m_spool.load(entry);
    GenreWalk walk(m_setup.walk, m_setup.sizes->size.load(), loaded.base);
    qsizetype from = -1;
    qsizetype valid = 0;
    for (;; ++valid) {
        if (from < 0 && walk.rest() == wanted) {
            from = valid;
        }
        if (valid == loaded.pages.size() || walk.done() ||
            walk.next() != loaded.pages.at(valid).piece) {
            break;
        }
        Apply(walk, loaded.pages.at(valid));
    }
    if (from < 0 || !m_spool.keep(entry, loaded, valid)) {
        // Nothing there goes on from the record: the entry's pages begin again where it stands.
        (void)m_spool.begin(entry, wanted == fresh ? QList<ResumeSlice>() : wanted);
        return;
    }
    state.base = loaded.base;
    state.pages = loaded.pages.mid(0, valid);
    for (PageSpool::Page& page : state.pages) {
        page.images.clear();
    }
    state.complete = walk.done();
    if (entry == m_writerEntry) {
        m_writerNext = static_cast<int>(from);
    }
}

void AheadFetch::start() {
    const QVector<QVector<int>> shares = ShareAppIds(static_cast<int>(m_setup.job->appIds.size()),
                                                     m_setup.firstAppId, m_setup.streams);
    m_liveStreams = static_cast<int>(shares.size());
    m_streamIds.assign(shares.size(), -1);
    m_streamCounts.assign(shares.size(), 0);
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
// writer would. A code whose image was saved before in this run is not fetched again, and the
// first stream to save a code's image keeps it: only the writer replaces it (rowImage), in the
// order of the rows. False on a stop.
bool AheadFetch::saveImages(int index, const SearchResponse& page, int take, QByteArray& letters) {
    SearchStream& stream = *m_streams.at(index);
    const JobSpec& job = *m_setup.job;
    const auto savedBefore = [this](const QString& code) {
        std::lock_guard lock(m_imagesMutex);
        return m_savedImages.contains(code) || m_setup.writtenCodes.contains(code);
    };
    for (int i = 0; i < take; ++i) {
        const ItemRow& row = page.rows.at(static_cast<std::size_t>(i));
        ImageResult result = ImageResult::NotTried;
        if (!row[kImageUrl].isEmpty() && savedBefore(row[kCode])) {
            result = ImageResult::Saved;
        } else if (!row[kImageUrl].isEmpty()) {
            const FetchedImage image =
                FetchImage(stream.http(), row[kImageUrl], row[kCode], *m_setup.stop);
            result = image.result;
            if (result == ImageResult::Saved) {
                std::lock_guard lock(m_imagesMutex);
                if (!m_savedImages.contains(row[kCode])) {
                    result = WriteImage(job.imageDir, row[kCode], image.bytes);
                    if (result == ImageResult::Saved) {
                        m_savedImages.insert(row[kCode], row[kImageUrl]);
                    }
                }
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

ImageResult AheadFetch::rowImage(const ItemRow& row, char letter, const HttpClient& http,
                                 const StopFlag& stop, bool& downloaded) {
    downloaded = false;
    if (letter != '\0') {
        const ImageResult ahead = ImageFromLetter(letter);
        std::lock_guard lock(m_imagesMutex);
        const auto saved = m_savedImages.constFind(row[kCode]);
        if (ahead != ImageResult::Saved || saved == m_savedImages.cend() ||
            *saved == row[kImageUrl]) {
            return ahead;
        }
    }
    const FetchedImage image = FetchImage(http, row[kImageUrl], row[kCode], stop);
    downloaded = image.result != ImageResult::NotTried;
    if (image.result != ImageResult::Saved) {
        return image.result;
    }
    std::lock_guard lock(m_imagesMutex);
    const ImageResult written = WriteImage(m_setup.job->imageDir, row[kCode], image.bytes);
    if (written == ImageResult::Saved) {
        m_savedImages.insert(row[kCode], row[kImageUrl]);
    }
    return written;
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
