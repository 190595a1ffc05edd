#include "Myedit.h"

#include <QRegularExpressionValidator>

namespace kobarin {

TMyEdit::TMyEdit(QWidget* parent) : QLineEdit(parent) {
    // The validator refuses a typed letter and a pasted text holding one alike.
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setInputMethodHints(Qt::ImhDigitsOnly);
}

}  // namespace kobarin
