#pragma once

#include <QString>
#include <optional>

#include "Result.h"

namespace kobarin {

class HttpClient;
class StopFlag;

// A file name made from a remote item code that cannot leave the folder or upset the file
// system: nothing when the code is empty.
std::optional<QString> SafeImageFileName(const QString& itemCode);

// Where SaveImage puts the image of an item code; empty when the code gives no file name.
QString ImageFilePath(const QString& folder, const QString& itemCode);

enum class ImageResult { Saved, NotFetched, NotWritten, NotTried };

// Saves one product image as folder + item code + ".jpg". Only http and https, only status
// 200; the file appears whole or not at all: it is written under a temporary name (the
// image's name, six random letters or digits and ".kbrtmp") that then replaces the image.
// NotWritten: the folder refused the file.
// NotTried: no download was attempted (no item code, or an address of another scheme).
ImageResult SaveImage(const HttpClient& http, const QString& url, const QString& folder,
                      const QString& itemCode, const StopFlag& stop);

// SaveImage in its two steps, for callers that must order the writes of several threads.
struct FetchedImage final {
    ImageResult result = ImageResult::NotTried;  // Saved: `bytes` are the image to write
    QByteArray bytes;
};
FetchedImage FetchImage(const HttpClient& http, const QString& url, const QString& itemCode,
                        const StopFlag& stop);
ImageResult WriteImage(const QString& folder, const QString& itemCode, const QByteArray& bytes);

// Removes what saves cut short by a crash left in the folder: files of exactly the temporary
// form above, nothing else. A save running beside it whose file goes writes it again.
void RemoveImageLeftovers(const QString& folder);

}  // namespace kobarin
