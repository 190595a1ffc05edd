#include "items/ImageSaver.h"

#include <QDir>
#include <QSaveFile>
#include <QUrl>

#include "net/HttpClient.h"
#include "net/UserAgents.h"

namespace kobarin {
namespace {

constexpr qsizetype kMaxNameLength = 100;

bool IsReservedDeviceName(const QString& name) {
    static const QStringList reserved = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    const QString stem = name.section(u'.', 0, 0);
    return reserved.contains(stem, Qt::CaseInsensitive);
}

}  // namespace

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
        name[i] = u'_';
    }
    if (IsReservedDeviceName(name)) {
        name.prepend(u'_');
    }
    return name + QStringLiteral(".jpg");
}

QString ImageFilePath(const QString& folder, const QString& itemCode) {
    const auto fileName = SafeImageFileName(itemCode);
    return fileName ? QDir(folder).filePath(*fileName) : QString();
}

ImageResult SaveImage(const HttpClient& http, const QString& url, const QString& folder,
                      const QString& itemCode, const StopFlag& stop) {
    const auto fileName = SafeImageFileName(itemCode);
    const QString scheme = QUrl(url).scheme().toLower();
    if (!fileName || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return ImageResult::NotTried;
    }
    const auto response = http.get(url.toStdString(), kPlainUserAgent, stop);
    if (!response || response.value().status != 200) {
        return ImageResult::NotFetched;
    }
    QSaveFile file(ImageFilePath(folder, itemCode));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(response.value().body) != response.value().body.size() || !file.commit()) {
        return ImageResult::NotWritten;
    }
    return ImageResult::Saved;
}

}  // namespace kobarin
