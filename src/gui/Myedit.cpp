#include "Myedit.h"

#include "InputValidator.h"

namespace kobarin {

TMyEdit::TMyEdit(QWidget* parent, int maxDigits, std::function<void()> onRefused)
    : QLineEdit(parent) {
    // A typed letter and a pasted text holding one are refused alike.
    setValidator(new InputValidator(this, InputValidator::Accept::Digits,
                                    InputValidator::Count::Characters, maxDigits,
                                    std::move(onRefused)));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(Qt::ImhDigitsOnly);
}

}  // namespace kobarin
