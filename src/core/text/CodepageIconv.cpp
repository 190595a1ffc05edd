#include "text/Codepage.h"

// The conversions themselves: glibc iconv, whose CP932 follows Windows' best-fit mapping.

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kobarin::Codepage {
namespace {

// iconv handles are not thread-safe, so every thread keeps its own pair.
class Converter final {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (m_cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts in full; an unconvertible or invalid input sequence becomes one "?" and the
    // converter skips what skipLength says the bad sequence occupies.
    template <typename SkipLength>
    QByteArray run(const char* data, std::size_t size, SkipLength skipLength) {
        QByteArray out;
        out.reserve(static_cast<qsizetype>(size + 8));
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(data);
        std::size_t inLeft = size;
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(m_cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<qsizetype>(outPtr - buffer));
            if (rc != static_cast<std::size_t>(-1)) {
                break;
            }
            if (errno == E2BIG) {
                continue;
            }
            // EILSEQ or EINVAL: replace the offending sequence and go on after it.
            out.append('?');
            const std::size_t skip =
                std::min(inLeft, std::max<std::size_t>(1, skipLength(in, inLeft)));
            in += skip;
            inLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

std::size_t Utf8SequenceLength(const char* p, std::size_t left) {
    const auto lead = static_cast<unsigned char>(*p);
    std::size_t n = 1;
    if (lead >= 0xF0) {
        n = 4;
    } else if (lead >= 0xE0) {
        n = 3;
    } else if (lead >= 0xC0) {
        n = 2;
    }
    // Never skip continuation bytes that are not there, nor swallow a following lead byte.
    std::size_t i = 1;
    while (i < n && i < left && (static_cast<unsigned char>(p[i]) & 0xC0) == 0x80) {
        ++i;
    }
    return i;
}

bool IsCp932LeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

std::size_t Cp932SequenceLength(const char* p, std::size_t left) {
    return IsCp932LeadByte(static_cast<unsigned char>(*p)) && left >= 2 ? 2 : 1;
}

Converter& ToCp932Converter() {
    thread_local Converter converter("CP932", "UTF-8");
    return converter;
}

Converter& FromCp932Converter() {
    thread_local Converter converter("UTF-8", "CP932");
    return converter;
}

}  // namespace

QByteArray Utf8ToCp932(const char* data, std::size_t size) {
    return ToCp932Converter().run(data, size, Utf8SequenceLength);
}

QByteArray ToCp932(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToCp932(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString FromCp932(const QByteArray& bytes) {
    const QByteArray utf8 = FromCp932Converter().run(
        bytes.constData(), static_cast<std::size_t>(bytes.size()), Cp932SequenceLength);
    return QString::fromUtf8(utf8);
}

}  // namespace kobarin::Codepage
