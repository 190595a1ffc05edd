#pragma once

#include <QLineEdit>

namespace kobarin {

// A digits-only edit with right-aligned text and the input method off, for the JAN code
// and the price bounds.
class TMyEdit final : public QLineEdit {
    Q_OBJECT

public:
    explicit TMyEdit(QWidget* parent = nullptr);
};

}  // namespace kobarin
