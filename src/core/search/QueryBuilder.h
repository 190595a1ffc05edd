#pragma once

#include <QString>

#include "job/JobSpec.h"

namespace kobarin {

// The query text of a job's requests, without the genre condition; it begins with "&appid=".
QString BuildJobQuery(const JobSpec& spec);

}  // namespace kobarin
