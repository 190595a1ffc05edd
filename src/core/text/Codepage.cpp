#include "text/Codepage.h"

namespace kobarin::Codepage {

int Cp932Length(const QString& text) {
    return static_cast<int>(ToCp932(text).size());
}

QString LeftCp932(const QString& text, int maxBytes) {
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        // A surrogate pair is one character: it is measured and kept or dropped whole.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const int size = Cp932Length(text.mid(i, width));
        if (bytes + size > maxBytes) {
            break;
        }
        bytes += size;
        i += width;
    }
    return text.left(i);
}

}  // namespace kobarin::Codepage
