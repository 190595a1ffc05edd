#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <vector>

#include "Result.h"
#include "items/ImageSaver.h"
#include "job/ResumeState.h"

namespace kobarin {

// The pages fetched ahead of the CSV, one file per genre entry in a folder beside it: a long
// look-ahead costs disk instead of memory, and an interrupted job keeps what it fetched.
// Each page is appended whole and flushed, so a cut file loses at most its last page, and
// carries the job's tag, so no page of another job into the same file is ever taken.
class PageSpool final {
public:
    struct Page {
        ResumeSlice piece;  // what was asked
        int results = 50;   // the listings it was asked for
        bool usable = false;
        // What the genre walk takes from a usable answer.
        long long total = 0;
        int rowCount = 0;
        std::vector<long long> prices;
        // The images of the rows to write, saved ahead: one letter per row (ImageLetter).
        QByteArray images;
        // Where the answer's bytes lie in the entry's file.
        qint64 offset = 0;
        qint64 length = 0;
    };

    // An entry's file: where in the entry its pages begin (empty: at its start), then the pages.
    struct Entry {
        QList<ResumeSlice> base;
        QList<Page> pages;
    };

    // tag: what tells this job's pages from another's (a few characters of its JobKey).
    PageSpool(QString folder, QByteArray tag)
        : m_folder(std::move(folder)), m_tag(std::move(tag)) {}

    // The entries that have a file.
    QSet<int> stored() const;
    // What an earlier run left for an entry, its pages up to the first that is cut short,
    // unreadable or of another job.
    Entry load(int entry) const;
    // Keeps only the first `count` pages of what load() gave.
    Status keep(int entry, const Entry& loaded, qsizetype count) const;
    // Begins the entry's file anew, its pages to begin at `base` (empty: the entry's start).
    Status begin(int entry, const QList<ResumeSlice>& base) const;
    // Adds a page (body empty unless usable) and sets its place.
    Status append(int entry, Page& page, const QByteArray& body) const;
    Result<QByteArray> body(int entry, const Page& page) const;
    void remove(int entry) const;
    // The folder and everything of ours in it.
    void removeAll() const;
    // The files of this job's pages (by their tag), and the folder when that leaves it empty.
    void removeOurs() const;

private:
    QString fileOf(int entry) const;

    const QString m_folder;
    const QByteArray m_tag;
};

// How a page keeps what became of each row's image.
char ImageLetter(ImageResult result);
ImageResult ImageFromLetter(char letter);

// The spool folder of a CSV file: beside it, with ".pages" appended.
QString PageSpoolFor(const QString& csvPath);

// Removes what lets a job into this CSV go on: its record, its log and its spooled pages.
void DiscardResumeFiles(const QString& csvPath);

}  // namespace kobarin
