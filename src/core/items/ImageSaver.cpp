/*
 * Turns remote item codes into file names that stay inside the image folder, downloads product
 * images over http or https, and writes each one under a random temporary name that is then moved
 * over the image's path. FetchImage and WriteImage split SaveImage, so callers can fetch on
 * several threads and order the writes. Both steps rely on SafeImageFileName for the name.
 * RemoveImageLeftovers deletes the temporary files a crash left and matches only the exact form
 * TemporaryNameFor makes.
 */
#include "items/ImageSaver.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

#include "net/HttpClient.h"
#include "net/UserAgents.h"
#include "platform/FileSync.h"

namespace kobarin {
namespace {

constexpr qsizetype kMaxNameLength = 100;
// TemporaryNameFor and RemoveImageLeftovers share this suffix, so the leftover pattern there must
// keep matching the names made here.
const QString kTempSuffix = QStringLiteral(".kbrtmp");

// The image's path, a dot, six random letters or digits and the suffix.
QString TemporaryNameFor(const QString& path) {
    // bounded(36) gives 0 to 35, an index into the 36 letters and digits that leaves out the
    // terminating NUL. For example, "a.jpg" could become "a.jpg.k3x9q2.kbrtmp".
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < 6; ++i) {
        random += QLatin1Char(kChars[QRandomGenerator::global()->bounded(36)]);
    }
    return path + u'.' + random + kTempSuffix;
}

// Writes the bytes under a temporary name, then puts that file in the image's place at once
// (replacing an older image), so no one ever sees half an image under its name.
bool WriteWhole(const QString& path, const QByteArray& bytes) {
    // There are at most three tries, each with a fresh random name. Only a name that is already
    // taken, or a temporary file that vanished before the move, leads to another try. Any other
    // failure gives up at once.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QFile temp(TemporaryNameFor(path));
        // NewOnly fails when the file exists, so two saves never write into the same temporary
        // file.
        if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (temp.exists()) {
                continue;  // the random name is taken
            }
            return false;
        }
        // SyncToDisk runs before the move, and a failed sync counts the same as a short write.
        const bool written = temp.write(bytes) == bytes.size() && SyncToDisk(temp);
        temp.close();
        if (written) {
            if (MoveIntoPlace(temp.fileName(), path)) {
                return true;
            }
            if (!temp.exists()) {
                continue;  // a job starting beside this one took it for a leftover
            }
        }
        // Removing the temporary file on failure keeps the folder free of leftovers in the
        // temporary form.
        temp.remove();
        return false;
    }
    return false;
}

// Only the part before the first dot is compared, and the case is ignored, so "nul", "Com1" and
// "CON.txt" all count as reserved.
bool IsReservedDeviceName(const QString& name) {
    static const QStringList reserved = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    const QString stem = name.section(u'.', 0, 0);
    return reserved.contains(stem, Qt::CaseInsensitive);
}

}  // namespace

// Control characters, DEL and the characters in the list each become '_'. A name longer than 100
// UTF-16 units is cut to 100, or to 99 when unit 99 is a high surrogate, so no surrogate pair is
// split.
std::optional<QString> SafeImageFileName(const QString& itemCode) {
    if (itemCode.isEmpty()) {
        return std::nullopt;
    }
    QString name;
    for (const QChar c : itemCode) {
        const bool unsafe =
            c.unicode() < 0x20 || c.unicode() == 0x7F || QStringLiteral("<>:\"/\\|?*").contains(c);
        name += unsafe ? u'_' : c;
    }
    if (name.size() > kMaxNameLength) {
        const bool splitsPair = name.at(kMaxNameLength - 1).isHighSurrogate();
        name.truncate(splitsPair ? kMaxNameLength - 1 : kMaxNameLength);
    }
    // Windows drops trailing dots and spaces, and "." and ".." name folders.
    for (qsizetype i = name.size() - 1; i >= 0 && (name[i] == u'.' || name[i] == u' '); --i) {
        // For example, "abc. " becomes "abc__" and ".." becomes "__". Because the code is
        // non-empty, the name can never end up empty.
        name[i] = u'_';
    }
    // The device check runs after the replacements, so it sees the final stem. For example, "NUL"
    // becomes "_NUL.jpg".
    if (IsReservedDeviceName(name)) {
        name.prepend(u'_');
    }
    return name + QStringLiteral(".jpg");
}

QString ImageFilePath(const QString& folder, const QString& itemCode) {
    const auto fileName = SafeImageFileName(itemCode);
    return fileName ? QDir(folder).filePath(*fileName) : QString();
}

// The name check comes before the download, so nothing is fetched for a code that could never be
// written. The scheme is compared in lower case, so "HTTPS" passes. A failed request, or any
// status other than 200, gives NotFetched, and the body is moved out of the response.
FetchedImage FetchImage(const HttpClient& http, const QString& url, const QString& itemCode,
                        const StopFlag& stop) {
    const QString scheme = QUrl(url).scheme().toLower();
    if (!SafeImageFileName(itemCode) ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return FetchedImage{ImageResult::NotTried, QByteArray()};
    }
    auto response = http.get(url.toStdString(), kPlainUserAgent, stop);
    if (!response || response.value().status != 200) {
        return FetchedImage{ImageResult::NotFetched, QByteArray()};
    }
    return FetchedImage{ImageResult::Saved, std::move(response.value().body)};
}

// The result is only ever Saved or NotWritten.
ImageResult WriteImage(const QString& folder, const QString& itemCode, const QByteArray& bytes) {
    return WriteWhole(ImageFilePath(folder, itemCode), bytes) ? ImageResult::Saved
                                                              : ImageResult::NotWritten;
}

// NotTried and NotFetched from the fetch step pass through unchanged.
ImageResult SaveImage(const HttpClient& http, const QString& url, const QString& folder,
                      const QString& itemCode, const StopFlag& stop) {
    const FetchedImage fetched = FetchImage(http, url, itemCode, stop);
    return fetched.result == ImageResult::Saved ? WriteImage(folder, itemCode, fetched.bytes)
                                                : fetched.result;
}

// The directory listing first narrows the files by suffix, hidden and system files included. The
// pattern then requires ".jpg." followed by exactly six lowercase letters or digits, so a user's
// own file that only ends in ".kbrtmp" is kept.
void RemoveImageLeftovers(const QString& folder) {
    static const QRegularExpression leftover(QStringLiteral("^.+\\.jpg\\.[a-z0-9]{6}\\.kbrtmp$"));
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        return;
    }
    for (const QString& name :
         dir.entryList({u'*' + kTempSuffix}, QDir::Files | QDir::Hidden | QDir::System)) {
        if (leftover.match(name).hasMatch()) {
            dir.remove(name);
        }
    }
}

}  // namespace kobarin
