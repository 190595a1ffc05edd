/*
 * Answers category searches with one level of the built-in genre tree as JSON. CategoryAnswer
 * finds the table node with the requested ID, or treats ID 1 as the root, then writes that node
 * with its parent ID and its direct children. ServeCategorySearch registers the handler, which
 * applies the forbidden and outage options first and turns an empty answer into a 503. A request
 * counter shared by every call of the handler decides which searches fall in the outage.
 */
#include "CategorySearch.h"

#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "Catalogue.h"
#include "genres/Uniresrc.h"

namespace standin {
namespace {

std::string Title(const std::string& name) {
    const std::string n = JsonString(name);
    return "{\"Short\":" + n + ",\"Medium\":" + n + ",\"Long\":" + n + "}";
}

std::string Url(int id) {
    return JsonString("https://shopping.yahoo.co.jp/category/" + std::to_string(id) + "/list");
}

}  // namespace

std::string CategoryAnswer(int categoryId) {
    const kobarin::GenreCatalog& table = kobarin::BuiltInGenreCatalog();
    int node = -1;
    // ID 1 stands for the root and has no table node, so node stays -1 for it; any other ID is
    // searched linearly, and one missing from the table gives the empty answer.
    if (categoryId != 1) {
        for (int i = 0; i < table.size() && node < 0; ++i) {
            if (table.node(i).id.toInt() == categoryId) {
                node = i;
            }
        }
        if (node < 0) {
            return {};
        }
    }
    // Parent ID: "0" for the root, "1" (the root's ID) for a node whose table parent is negative,
    // and otherwise the parent node's own ID.
    const int parent = node < 0 ? 0 : table.node(node).parent;
    const std::string name = node < 0 ? "すべてのカテゴリ" : table.node(node).name.toStdString();
    const std::string parentId = node < 0     ? "0"
                                 : parent < 0 ? "1"
                                              : table.node(parent).id.toStdString();
    const std::string current = "{\"Id\":\"" + std::to_string(categoryId) + "\",\"ParentId\":\"" +
                                parentId + "\",\"Url\":" + Url(categoryId) +
                                ",\"Title\":" + Title(name) + "}";
    std::string children;
    // Children are keyed by position from "0" with a sortOrder one higher, so the third child is
    // "2" with sortOrder "3"; each entry ends in a comma that the closing _container member
    // follows.
    int position = 0;
    for (int child : table.children(node)) {
        const int id = table.node(child).id.toInt();
        children += "\"" + std::to_string(position) + "\":{\"_attributes\":{\"sortOrder\":\"" +
                    std::to_string(position + 1) + "\"},\"Id\":\"" + std::to_string(id) +
                    "\",\"Url\":" + Url(id) +
                    ",\"Title\":" + Title(table.node(child).name.toStdString()) + "},";
        ++position;
    }
    std::string categories = "\"Current\":" + current;
    if (position > 0) {
        categories += ",\"Children\":{" + children + "\"_container\":\"Category\"}";
    }
    return "{\"ResultSet\":{\"totalResultsAvailable\":\"1\",\"totalResultsReturned\":\"1\","
           "\"firstResultPosition\":\"1\",\"0\":{\"Result\":{\"Categories\":{" +
           categories + "}}}}}";
}

void ServeCategorySearch(httplib::Server& server, const Options& options) {
    // The counter lives behind a shared pointer captured by value, so it outlives this function
    // inside the handler; the options are copied for the same reason.
    auto searches = std::make_shared<std::atomic<int>>(0);
    const bool forbidden = options.categoryForbidden;
    const int outageFirst = options.categoryOutageFirst;
    const int outageLength = options.categoryOutageLength;
    server.Get("/ShoppingWebService/V1/json/categorySearch", [=](const httplib::Request& req,
                                                                 httplib::Response& res) {
        // n counts every request from 1, refused ones included; with --category-outage 3:2,
        // searches 3 and 4 answer 503.
        const int n = ++*searches;
        std::printf("category %s\n", req.target.c_str());
        std::fflush(stdout);
        const char* type = "application/json; charset=UTF-8";
        if (forbidden || !req.has_param("appid")) {
            res.status = 403;
            return res.set_content("{\"Error\":{\"Message\":\"Your Request was Forbidden\"}}",
                                   type);
        }
        if (outageLength > 0 && n >= outageFirst && n < outageFirst + outageLength) {
            res.status = 503;
            return res.set_content("{\"Error\":{\"Message\":\"Service Unavailable\"}}", type);
        }
        // A missing or unreadable category_id leaves id at 0, which is looked up like any other
        // ID.
        int id = 0;
        try {
            id = std::stoi(req.get_param_value("category_id"));
        } catch (...) {
        }
        const std::string answer = CategoryAnswer(id);
        if (answer.empty()) {
            res.status = 503;
            return res.set_content("{\"Error\":{\"Message\":\"Service Unavailable\"}}", type);
        }
        res.set_content(answer, type);
    });
}

}  // namespace standin
