#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Genre {
    int id;
    std::string name;
    std::vector<std::pair<int, std::string>> parents;  // top first
    int node;                                          // index in the genre table
};

struct Item {
    std::string imageUrl;  // empty: the stand-in's own image of the item
    std::string code, name, description, headLine, sellerId, sellerName, janCode, brand;
    int genreIndex = 0;
    // Genres below the table's third level that the item sits in, top first (often none).
    std::vector<std::pair<int, std::string>> deeper;
    int price = 0;
    std::optional<int> discountedPrice, fixedPrice;
    bool inStock = true, isNew = true, preorder = false, taxable = true;
    int shippingCode = 1;
    int reviewCount = 0;
    std::string reviewRate, sellerRate;
    int sellerCount = 0;
    int pointAmount = 0, pointTimes = 1;
};

// A deterministic marketplace over the genre table: every genre a job can request holds 0 to
// 300 items, made on first use; the same seed gives the same items in every run.
//
// Time passes by days. From one day to the next, each genre changes as a shop floor does: of
// its listings 2 in 100 end, 4 in 100 change their price (the usual price down or up by 5 to
// 30 percent, or a sale of 10 percent starts or ends; points follow the price) and 3 in 100
// sell out or come back in stock; new listings arrive, 2 for every 100 listed (at least one in
// a genre that holds any). Which ones is drawn from the seed, the genre and the day. So 11 in
// 100 listings change in a day; a quieter market changes fewer, in the same proportions.
class Catalogue {
public:
    static constexpr int kDayChanges = 11;

    // sizes: genre ID to item count, for genres that must hold exactly so many items (on day
    // 0); maxItems: at most so many items in any other genre; day: the days passed;
    // dayChanges: how many listings in 100 change in a day, up to kDayChanges.
    Catalogue(std::uint32_t seed, std::map<int, int> sizes = {}, int maxItems = 300, int day = 0,
              int dayChanges = kDayChanges);

    // The stocked genres (those without children), in table order.
    const std::vector<Genre>& genres() const { return m_genres; }
    // The items of the genres a genre_category_id covers (all when it is absent), in order.
    std::vector<const Item*> itemsFor(std::optional<int> genreId);

private:
    bool covers(int requestedId, const Genre& genre) const;
    const std::vector<Item>& itemsOf(std::size_t genre);
    void passDay(std::vector<Item>& items, std::size_t genre, int day, int& serial) const;

    std::uint32_t m_seed;
    std::map<int, int> m_sizes;
    int m_maxItems;
    int m_day;
    int m_dayChanges;
    std::vector<Genre> m_genres;
    std::vector<std::unique_ptr<std::vector<Item>>> m_items;  // per genre, made on demand
    std::mutex m_mutex;
};

std::string JsonString(const std::string& text);
std::string HitJson(const Item& item, const Genre& genre, const std::string& host);

}  // namespace standin
