/*
 * Accepts an edit only while Codepage::Cp932Length stays within m_maxBytes; otherwise rejects it.
 */
#include "ByteLimitValidator.h"

#include "text/Codepage.h"

namespace kobarin {

QValidator::State ByteLimitValidator::validate(QString& input, int&) const {
    return Codepage::Cp932Length(input) <= m_maxBytes ? Acceptable : Invalid;
}

}  // namespace kobarin
