#pragma once

#include <string>

#include "Options.h"

namespace httplib {
class Server;
}

namespace standin {

// The category search (V1 JSON) over the stand-in's genre tree: one level of children per
// request, in the documented shape. --category-forbidden makes it answer 403 as the retired
// service does; --category-outage makes it answer 503 for a while, as a service that is down.
void ServeCategorySearch(httplib::Server& server, const Options& options);

// The answer for one category ID (1: the root); empty when the ID is unknown.
std::string CategoryAnswer(int categoryId);

}  // namespace standin
