#pragma once

#include <string>

namespace httplib {
class Server;
}

namespace standin {

// The category search (V1 JSON) over the stand-in's genre tree: one level of children per
// request, in the documented shape. `forbidden` makes it answer 403 as the retired service does.
void ServeCategorySearch(httplib::Server& server, bool forbidden);

// The answer for one category ID (1: the root); empty when the ID is unknown.
std::string CategoryAnswer(int categoryId);

}  // namespace standin
