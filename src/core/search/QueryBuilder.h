#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "job/JobSpec.h"

namespace kobarin {

// Percent-encodes bytes: letters, digits and !$'()*-.@_ stay, a space becomes "+", every
// other byte becomes %XX in upper case.
QString EncodeQueryText(const QByteArray& bytes);

// The filter part of a query: "&results=50" and the conditions that are set, in their order.
QString BuildQuery(const SearchConditions& conditions);

// The application ID for a job: drawn by the millisecond part of the start time.
QString PickAppId(const QStringList& appIds, int millisecond);

// "&appid=" + the drawn ID + the filter part: the query of every request of one job.
QString BuildJobQuery(const JobSpec& jobSpec, int millisecond);

}  // namespace kobarin
