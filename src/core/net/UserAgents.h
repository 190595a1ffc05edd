#pragma once

#include <string>

namespace kobarin {

// The user agent of the next download: one pool, one generator for the whole process.
const std::string& NextUserAgent();

// The pool entry the generator gives at a given draw count (0 for the first draw).
int UserAgentEntryForDraw(int draw);

}  // namespace kobarin
