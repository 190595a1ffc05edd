#pragma once

#include <QLineEdit>
#include <functional>

namespace kobarin {

// A digits-only edit with right-aligned text and the input method off, for the JAN code
// and the price bounds. It takes at most maxDigits from the user; a longer stored value is
// shown whole and left to the start checks.
class TMyEdit final : public QLineEdit {
    Q_OBJECT

public:
    TMyEdit(QWidget* parent, int maxDigits, std::function<void()> onRefused = {});
};

}  // namespace kobarin
