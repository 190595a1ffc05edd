#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

#include "Result.h"
#include "items/ImageSaver.h"
#include "job/ResumeState.h"

namespace kobarin {

// The pages fetched ahead of the CSV, one file per genre entry in a folder beside it: a long
// look-ahead costs disk instead of memory, and an interrupted job keeps what it fetched.
// Each page is appended whole and flushed, so a cut file loses at most its last page.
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

    explicit PageSpool(QString folder) : m_folder(std::move(folder)) {}

    // The pages an earlier run left for an entry, in order, up to the first that is cut short
    // or unreadable.
    QList<Page> load(int entry) const;
    // Writes the entry's file anew with only these pages (their places are updated).
    Status keepOnly(int entry, QList<Page>& pages) const;
    // Adds a page (body empty unless usable) and sets its place.
    Status append(int entry, Page& page, const QByteArray& body) const;
    Result<QByteArray> body(int entry, const Page& page) const;
    void remove(int entry) const;
    // The folder and everything in it.
    void removeAll() const;

    const QString& folder() const { return m_folder; }

private:
    QString fileOf(int entry) const;

    const QString m_folder;
};

// How a page keeps what became of each row's image.
char ImageLetter(ImageResult result);
ImageResult ImageFromLetter(char letter);

// The spool folder of a CSV file: beside it, with ".pages" appended.
QString PageSpoolFor(const QString& csvPath);

// Removes what lets a job into this CSV go on: its record and its spooled pages.
void DiscardResumeFiles(const QString& csvPath);

}  // namespace kobarin
