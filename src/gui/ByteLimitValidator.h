#pragma once

#include <QValidator>

namespace kobarin {

// Limits an edit to a number of CP932 bytes, as a Shift-JIS text box counts its limit: a
// full-width character takes two.
class ByteLimitValidator final : public QValidator {
    Q_OBJECT

public:
    ByteLimitValidator(int maxBytes, QObject* parent) : QValidator(parent), m_maxBytes(maxBytes) {}
    State validate(QString& input, int& pos) const override;

private:
    int m_maxBytes;
};

}  // namespace kobarin
