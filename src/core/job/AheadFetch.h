#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "StopFlag.h"
#include "job/GenreWalk.h"
#include "job/PageSpool.h"
#include "job/SearchStream.h"

namespace kobarin {

class AppIdUsage;
struct JobSpec;

// Several streams, each with its own application IDs and its own pace, fetch the genre
// entries of a job ahead of its one writer, into a page spool beside the CSV. The writer
// takes the pages entry by entry in order, so the file is the one a single stream writes.
class AheadFetch final {
public:
    struct Entry {
        QString path;
        QString genreParam;
        bool skipped = false;
    };
    struct Setup {
        const JobSpec* job = nullptr;
        QList<Entry> entries;
        bool resumed = false;          // a job going on: what an earlier run spooled counts
        int firstEntry = 0;            // entries before it are written
        QList<ResumeSlice> firstRest;  // what is left of it; empty: not begun
        int streams = 2;
        int firstAppId = 0;  // position in job->appIds of the first stream's ID
        AppIdUsage* usage = nullptr;
        StopFlag* stop = nullptr;  // the streams' stop, requested with the job's
        PageSizeState* sizes = nullptr;
        GenreWalk::Settings walk;
        // False when no later run can use the pages (a workbook cannot go on): they carry a
        // tag of this run alone and are removed when the streams end, however the job ended.
        bool keepPages = true;
        std::function<void(const QString& text)> onStatus;  // from the streams' threads
        // Codes written before a resume with duplicates dropped: their images stay as they are.
        QSet<QString> writtenCodes;
    };

    // Takes up the pages an earlier run spooled, as far as they continue the recorded walk.
    explicit AheadFetch(Setup setup);
    ~AheadFetch();

    void start();

    enum class Taken {
        Page,         // `answer` holds the page
        Stopped,      // the job was stopped
        Refused,      // no stream can fetch it: every application ID was refused
        SpoolFailed,  // the spool could not be written or read: spoolError()
    };
    // The writer's next page of `entry`, which is to be `piece`; waits until it is fetched.
    Taken take(int entry, const ResumeSlice& piece, PageAnswer& answer);
    // The writer has recorded the entry as written: its pages can go.
    void entryDone(int entry);

    // The writer's row and what became of its image ahead (an ImageLetter, or 0: not saved
    // ahead). The folder ends as one stream writing row by row leaves it: when the code's file
    // holds the image of another address (the same code came with two), or none was saved
    // ahead, this row's image is fetched and written now; `downloaded` says whether it was.
    ImageResult rowImage(const ItemRow& row, char letter, const HttpClient& http,
                         const StopFlag& stop, bool& downloaded);

    QString spoolError() const;
    // The first stream's ID, as the record keeps it, and the highest count of today.
    int appIdIndex() const;
    int todayCount() const;

private:
    struct EntryState {
        QList<ResumeSlice> base;  // where its spooled pages begin (empty: at its start)
        QList<PageSpool::Page> pages;
        bool claimed = false;
        bool complete = false;
    };

    void loadSpooled(int entry, const QList<ResumeSlice>& fresh);
    GenreWalk walkOver(const EntryState& state) const;
    int claim();
    void runStream(int index);
    bool fetchEntry(int index, int entry);
    bool saveImages(int index, const SearchResponse& page, int take, QByteArray& letters);
    void fail(const QString& error);

    const Setup m_setup;
    const PageSpool m_spool;
    const int m_lookahead;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<EntryState> m_entries;
    int m_writerEntry = 0;
    int m_writerNext = 0;  // the index in the writer's entry of its next page
    int m_liveStreams = 0;
    QString m_spoolError;
    std::vector<int> m_streamIds;     // each stream's ID in use, a position in job->appIds
    std::vector<int> m_streamCounts;  // each stream's requests with it today
    // Item codes whose image was saved in this run, with the address their file now holds.
    // Each write and its entry happen under m_imagesMutex, so the two always agree.
    std::mutex m_imagesMutex;
    QHash<QString, QString> m_savedImages;
    std::vector<std::unique_ptr<SearchStream>> m_streams;
    std::vector<std::thread> m_threads;
};

}  // namespace kobarin
