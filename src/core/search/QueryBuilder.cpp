#include "search/QueryBuilder.h"

namespace kobarin {

QString BuildJobQuery(const JobSpec& spec) {
    const QString appId = spec.appIds.isEmpty() ? QString() : spec.appIds.first();
    return QStringLiteral("&appid=") + appId + QStringLiteral("&results=50");
}

}  // namespace kobarin
