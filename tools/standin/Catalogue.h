#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Genre {
    int id;
    std::string name;
    std::vector<std::pair<int, std::string>> parents;  // top first
};

struct Item {
    std::string code, name, description, headLine, sellerId, sellerName, janCode, brand;
    int genreIndex = 0;
    int price = 0;
    std::optional<int> discountedPrice, fixedPrice;
    bool inStock = true, isNew = true, preorder = false, taxable = true;
    int shippingCode = 1;
    int reviewCount = 0;
    std::string reviewRate, sellerRate;
    int sellerCount = 0;
    int pointAmount = 0, pointTimes = 1;
};

// A deterministic marketplace: the same seed gives the same items in every run.
class Catalogue {
public:
    explicit Catalogue(std::uint32_t seed);
    const std::vector<Genre>& genres() const { return m_genres; }
    const std::vector<Item>& items() const { return m_items; }
    // The genres a genre_category_id covers: the genre itself or every genre under it.
    bool covers(int requestedId, const Genre& genre) const;

private:
    std::vector<Genre> m_genres;
    std::vector<Item> m_items;
};

std::string JsonString(const std::string& text);
std::string HitJson(const Item& item, const Genre& genre, const std::string& host);

}  // namespace standin
