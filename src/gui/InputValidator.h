#pragma once

#include <QValidator>
#include <functional>

class QLineEdit;

namespace kobarin {

// What an edit takes from the keyboard, the input method, a paste or a drop. A character the
// edit refuses (a non-digit, or one the CP932 settings file cannot hold) beeps and changes
// nothing. Text beyond the limit, counted in characters or in CP932 bytes as a Shift-JIS text
// box counts it, is cut off what was added, at a character boundary; the rest of a paste stays.
class InputValidator final : public QValidator {
    Q_OBJECT

public:
    enum class Accept { Digits, Cp932 };
    enum class Count { Characters, Cp932Bytes };
    static constexpr int kNoLimit = 1 << 30;

    InputValidator(QLineEdit* edit, Accept accept, Count count, int limit,
                   std::function<void()> onRefused);
    State validate(QString& input, int& pos) const override;

    // Shows a text the program holds (a stored value) whole, past the limit too: the start
    // checks answer it, not the edit.
    static void ShowText(QLineEdit* edit, const QString& text);

private:
    bool accepts(const QString& text) const;
    int measure(const QString& text) const;
    QString fitting(const QString& text, int room) const;

    Accept m_accept;
    Count m_count;
    int m_limit;
    std::function<void()> m_onRefused;
    QString m_shown;  // the edit's text before the change being checked
};

}  // namespace kobarin
