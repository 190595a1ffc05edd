#pragma once

#include <QString>

namespace kobarin {

// The filter conditions as the user set them; combo boxes by selected index (-1: none).
struct SearchConditions final {
    QString word;
    QString shopCode;
    QString janCode;
    QString price1;
    QString price2;
    int stock = 0;
    int cond = 0;
    int target = 0;
    int postage = 0;
    int sort = 0;
};

}  // namespace kobarin
