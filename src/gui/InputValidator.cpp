/*
 * Checks each change to a QLineEdit by comparing the new text with m_shown, the text before it,
 * which textChanged keeps current. validate finds the inserted stretch and refuses it if accepts
 * rejects any of its characters. Otherwise it cuts the insertion with fitting, so that measure of
 * the whole text stays within m_limit. ShowText detaches the validator so that stored text is
 * shown whole.
 */
#include "InputValidator.h"

#include <QLineEdit>

#include "text/Codepage.h"

namespace kobarin {
namespace {

// A character the settings file can hold as it is: a best-fit stand-in would read back as
// another text.
bool HoldsInCp932(char32_t c) {
    return Codepage::Holds(QString::fromUcs4(&c, 1));
}

// The length in QChars of the character at i: a surrogate pair is one character.
qsizetype CharWidth(const QString& text, qsizetype i) {
    // A high surrogate at the end, or one not followed by a low surrogate, counts as width 1.
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
               ? 2
               : 1;
}

}  // namespace

InputValidator::InputValidator(QLineEdit* edit, Accept accept, Count count, int limit,
                               std::function<void()> onRefused)
    : QValidator(edit),
      m_accept(accept),
      m_count(count),
      m_limit(limit),
      m_onRefused(std::move(onRefused)),
      m_shown(edit->text()) {
    // Updated after every change that reaches the edit, including ShowText's, so the next validate
    // compares against what is shown.
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_shown = text; });
}

void InputValidator::ShowText(QLineEdit* edit, const QString& text) {
    // Without a validator, setText skips validate; the same validator is then put back.
    const QValidator* validator = edit->validator();
    edit->setValidator(nullptr);
    edit->setText(text);
    edit->setValidator(validator);
}

QValidator::State InputValidator::validate(QString& input, int& pos) const {
    // An unchanged text, such as a repeated check, passes without any scan.
    if (input == m_shown) {
        return Acceptable;
    }
    // The change is what lies between the text kept in front and the text kept behind.
    const qsizetype shortest = std::min(input.size(), m_shown.size());
    qsizetype front = 0;
    while (front < shortest && input.at(front) == m_shown.at(front)) {
        ++front;
    }
    qsizetype back = 0;
    // Bounding back by shortest minus front keeps the two scans from overlapping on repeated
    // characters; for example, aa to aaa gives front 2, back 0 and added a.
    while (back < shortest - front &&
           input.at(input.size() - 1 - back) == m_shown.at(m_shown.size() - 1 - back)) {
        ++back;
    }
    // Backs off so that a surrogate pair split between the kept text and the change goes whole
    // into added.
    if (front > 0 && input.at(front - 1).isHighSurrogate()) {
        --front;  // a surrogate pair is one character
    }
    if (back > 0 && input.at(input.size() - back).isLowSurrogate()) {
        --back;
    }
    const QString added = input.mid(front, input.size() - front - back);
    // A pure deletion adds nothing and passes, even when the text is still over the limit.
    if (added.isEmpty()) {
        return Acceptable;  // only removed
    }
    // One refused character rejects the whole change, a paste included, and onRefused is called
    // once.
    if (!accepts(added)) {
        if (m_onRefused) {
            m_onRefused();
        }
        return Invalid;
    }
    const QString head = input.left(front);
    const QString tail = input.right(back);
    // Room is what the limit leaves after the kept text; it is negative when a stored value is
    // already past the limit, and is then used as zero.
    const int room = m_limit - measure(head + tail);
    if (measure(added) > room) {
        // Only the insertion is cut. For example, with limit 5 and kept text 12 and 3, room is 2,
        // so pasting 4567 keeps 45 and the cursor lands after it.
        const QString kept = fitting(added, std::max(room, 0));
        input = head + kept + tail;
        pos = static_cast<int>(head.size() + kept.size());
    }
    return Acceptable;
}

bool InputValidator::accepts(const QString& text) const {
    // Steps one whole character at a time, so a surrogate pair is checked as one code point.
    for (qsizetype i = 0; i < text.size(); i += CharWidth(text, i)) {
        const QChar c = text.at(i);
        // Digits mode takes only ASCII 0 to 9; otherwise a lone surrogate is refused, and any
        // other code point must be one the code page holds.
        const bool ok = m_accept == Accept::Digits
                            ? c >= u'0' && c <= u'9'
                            : !(c.isSurrogate() && CharWidth(text, i) == 1) &&
                                  HoldsInCp932(CharWidth(text, i) == 2
                                                   ? QChar::surrogateToUcs4(c, text.at(i + 1))
                                                   : char32_t(c.unicode()));
        if (!ok) {
            return false;
        }
    }
    return true;
}

int InputValidator::measure(const QString& text) const {
    if (m_count == Count::Cp932Bytes) {
        return Codepage::Cp932Length(text);
    }
    int n = 0;
    // Counts code points, a surrogate pair as one.
    for (qsizetype i = 0; i < text.size(); i += CharWidth(text, i)) {
        ++n;
    }
    return n;
}

QString InputValidator::fitting(const QString& text, int room) const {
    if (m_count == Count::Cp932Bytes) {
        return Codepage::LeftCp932(text, room);
    }
    qsizetype i = 0;
    // Takes whole characters until room is used up, so a surrogate pair is never split.
    for (int n = 0; n < room && i < text.size(); ++n) {
        i += CharWidth(text, i);
    }
    return text.left(i);
}

}  // namespace kobarin
