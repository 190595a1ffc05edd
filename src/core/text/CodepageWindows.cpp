#include "text/Codepage.h"

// The conversions themselves: Windows' own code page 932, the reference for best-fit mapping.
#include <windows.h>

#include <algorithm>

namespace kobarin::Codepage {
namespace {

constexpr UINT kCp932 = 932;

// Characters Windows' table leaves out but glibc's maps: give them the forms that code page
// 932 holds, as glibc does, so both builds write the same bytes. A character beyond the BMP never
// fits: one "?" for the pair, not one per half.
std::wstring PrepareForCp932(const wchar_t* text, int size) {
    std::wstring out;
    out.reserve(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i) {
        const wchar_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < size && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            out.push_back(L'?');
            ++i;
            continue;
        }
        switch (c) {
            case 0x301C:
                out.push_back(0xFF5E);
                break;  // wave dash
            case 0x2016:
                out.push_back(0x2225);
                break;  // double vertical line
            case 0x2212:
                out.push_back(0xFF0D);
                break;  // minus sign
            case 0x2014:
                out.push_back(0x2015);
                break;  // em dash: the horizontal bar
            case 0x203E:
                out.push_back(u'~');
                break;  // overline
            default:
                out.push_back(c);
        }
    }
    return out;
}

QByteArray WideToCp932(const wchar_t* text, int size) {
    if (size <= 0) {
        return QByteArray();
    }
    const std::wstring prepared = PrepareForCp932(text, size);
    const int wide = static_cast<int>(prepared.size());
    const int bytes =
        WideCharToMultiByte(kCp932, 0, prepared.data(), wide, nullptr, 0, "?", nullptr);
    QByteArray out(bytes, Qt::Uninitialized);
    WideCharToMultiByte(kCp932, 0, prepared.data(), wide, out.data(), bytes, "?", nullptr);
    return out;
}

bool IsCp932LeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// One character's bytes, or "?" when they are not a CP932 character.
void AppendCharacter(const char* p, int length, std::wstring& out) {
    wchar_t buffer[2];
    const int n = MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, p, length, buffer, 2);
    if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
    } else {
        out.push_back(L'?');
    }
}

}  // namespace

QByteArray Utf8ToCp932(const char* data, std::size_t size) {
    const QString text = QString::fromUtf8(data, static_cast<qsizetype>(size));
    return ToCp932(text);
}

QByteArray ToCp932(const QString& text) {
    return WideToCp932(reinterpret_cast<const wchar_t*>(text.utf16()),
                       static_cast<int>(text.size()));
}

bool Holds(const QString& text) {
    if (text.isEmpty()) {
        return true;
    }
    if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); })) {
        return false;  // nothing beyond the BMP
    }
    const std::wstring prepared = PrepareForCp932(reinterpret_cast<const wchar_t*>(text.utf16()),
                                                  static_cast<int>(text.size()));
    BOOL usedDefault = FALSE;
    const int bytes =
        WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, prepared.data(),
                            static_cast<int>(prepared.size()), nullptr, 0, "?", &usedDefault);
    return bytes > 0 && !usedDefault;
}

QString FromCp932(const QByteArray& bytes) {
    const int size = static_cast<int>(bytes.size());
    if (size == 0) {
        return QString();
    }
    // The whole text at once when it is sound; character by character to place the "?"s.
    const int wide =
        MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, bytes.constData(), size, nullptr, 0);
    if (wide > 0) {
        std::wstring out(static_cast<std::size_t>(wide), L'\0');
        MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, bytes.constData(), size, out.data(),
                            wide);
        return QString::fromWCharArray(out.data(), wide);
    }
    std::wstring out;
    for (int i = 0; i < size;) {
        const int length =
            IsCp932LeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < size ? 2 : 1;
        AppendCharacter(bytes.constData() + i, length, out);
        i += length;
    }
    return QString::fromWCharArray(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace kobarin::Codepage
