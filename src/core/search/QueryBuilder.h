#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "search/SearchConditions.h"

namespace kobarin {

// Percent-encodes bytes: letters, digits and !$'()*-.@_ stay, a space becomes "+", every
// other byte becomes %XX in upper case.
QString EncodeQueryText(const QByteArray& bytes);

// The filter part of a query: "&results=50", the page's start from the second page on, and
// the conditions that are set, in their order.
QString BuildQuery(const SearchConditions& conditions, int start = 1);

// The application ID for a job: drawn by the millisecond part of the start time.
QString PickAppId(const QStringList& appIds, int millisecond);

}  // namespace kobarin
