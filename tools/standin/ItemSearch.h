// The item search of the stand-in: filters, sorts and pages its catalogue, and produces the
// faults its options ask for.
#pragma once

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "Catalogue.h"
#include "Options.h"
#include "RateLimit.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace standin {

class ItemSearch final {
public:
    ItemSearch(const Options& options, Catalogue& catalogue);
    void handle(const httplib::Request& req, httplib::Response& res);

private:
    const Options& m_options;
    Catalogue& m_catalogue;
    std::atomic<int> m_searches{0};
    RateLimit m_rateLimit;
    std::mutex m_logMutex;
    std::ofstream m_served;
    std::ofstream m_arrivals;
    std::map<std::string, int> m_searchesPerAppId;
};

}  // namespace standin
