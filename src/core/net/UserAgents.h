#pragma once

#include <string>

namespace kobarin {

// The user agent of the next search request: one pool, one generator for the whole process.
// Nothing else draws from it.
const std::string& NextUserAgent();

// What every other download (the product images) sends.
inline const std::string kPlainUserAgent = "Kobarin";

// The pool entry the generator gives at a given draw count (0 for the first draw).
int UserAgentEntryForDraw(int draw);

}  // namespace kobarin
