#include "job/StatusText.h"

#include "text/Codepage.h"

namespace kobarin {

QString FormatStatus(const QString& genrePath, int hitCount, int hitTotal) {
    constexpr int kMaxPathBytes = 76;
    QString path = genrePath;
    if (Codepage::Cp932Length(path) > kMaxPathBytes) {
        path = Codepage::LeftCp932(path, kMaxPathBytes) + QStringLiteral("...");
    }
    return QStringLiteral("%1 : %2/%3件 取得中...").arg(path).arg(hitCount).arg(hitTotal);
}

}  // namespace kobarin
