#include "text/Codepage.h"

// The conversions themselves: glibc iconv, whose CP932 follows Windows' best-fit mapping.

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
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

    // Converts in full; an unconvertible or invalid input sequence becomes what substitute
    // gives for it and the converter skips what skipLength says the sequence occupies.
    template <typename SkipLength, typename Substitute>
    QByteArray run(const char* data, std::size_t size, SkipLength skipLength,
                   Substitute substitute) {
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
            const std::size_t skip =
                std::min(inLeft, std::max<std::size_t>(1, skipLength(in, inLeft)));
            out.append(substitute(in, skip));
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

// Windows' best fit for code page 932 where glibc has no mapping at all (accented Latin
// letters to their base letter and the like), so that both builds write the same bytes.
// Read off Windows' own conversion of every BMP character.
struct BestFit {
    char32_t codePoint;
    const char* bytes;
};
constexpr BestFit kBestFit[] = {
    {0x0080, "\x80"},     {0x00A1, "\x21"},     {0x00A6, "\x7C"}, {0x00A9, "\x63"},
    {0x00AA, "\x61"},     {0x00AB, "\x81\xE1"}, {0x00AD, "\x2D"}, {0x00AE, "\x52"},
    {0x00AF, "\x81\x50"}, {0x00B2, "\x32"},     {0x00B3, "\x33"}, {0x00B5, "\x83\xCA"},
    {0x00B7, "\x81\x45"}, {0x00B8, "\x81\x43"}, {0x00B9, "\x31"}, {0x00BA, "\x6F"},
    {0x00BB, "\x81\xE2"}, {0x00C0, "\x41"},     {0x00C1, "\x41"}, {0x00C2, "\x41"},
    {0x00C3, "\x41"},     {0x00C4, "\x41"},     {0x00C5, "\x41"}, {0x00C6, "\x41"},
    {0x00C7, "\x43"},     {0x00C8, "\x45"},     {0x00C9, "\x45"}, {0x00CA, "\x45"},
    {0x00CB, "\x45"},     {0x00CC, "\x49"},     {0x00CD, "\x49"}, {0x00CE, "\x49"},
    {0x00CF, "\x49"},     {0x00D0, "\x44"},     {0x00D1, "\x4E"}, {0x00D2, "\x4F"},
    {0x00D3, "\x4F"},     {0x00D4, "\x4F"},     {0x00D5, "\x4F"}, {0x00D6, "\x4F"},
    {0x00D8, "\x4F"},     {0x00D9, "\x55"},     {0x00DA, "\x55"}, {0x00DB, "\x55"},
    {0x00DC, "\x55"},     {0x00DD, "\x59"},     {0x00DE, "\x54"}, {0x00DF, "\x73"},
    {0x00E0, "\x61"},     {0x00E1, "\x61"},     {0x00E2, "\x61"}, {0x00E3, "\x61"},
    {0x00E4, "\x61"},     {0x00E5, "\x61"},     {0x00E6, "\x61"}, {0x00E7, "\x63"},
    {0x00E8, "\x65"},     {0x00E9, "\x65"},     {0x00EA, "\x65"}, {0x00EB, "\x65"},
    {0x00EC, "\x69"},     {0x00ED, "\x69"},     {0x00EE, "\x69"}, {0x00EF, "\x69"},
    {0x00F0, "\x64"},     {0x00F1, "\x6E"},     {0x00F2, "\x6F"}, {0x00F3, "\x6F"},
    {0x00F4, "\x6F"},     {0x00F5, "\x6F"},     {0x00F6, "\x6F"}, {0x00F8, "\x6F"},
    {0x00F9, "\x75"},     {0x00FA, "\x75"},     {0x00FB, "\x75"}, {0x00FC, "\x75"},
    {0x00FD, "\x79"},     {0x00FE, "\x74"},     {0x00FF, "\x79"}, {0x3094, "\x83\x94"},
    {0xF8F0, "\xA0"},     {0xF8F1, "\xFD"},     {0xF8F2, "\xFE"}, {0xF8F3, "\xFF"},
};

QByteArray BestFitOrQuestionMark(const char* utf8, std::size_t length) {
    const QString character = QString::fromUtf8(utf8, static_cast<qsizetype>(length));
    const char32_t codePoint = character.size() == 1 ? character.at(0).unicode() : 0;
    const auto* fit = std::lower_bound(
        std::begin(kBestFit), std::end(kBestFit), codePoint,
        [](const BestFit& entry, char32_t wanted) { return entry.codePoint < wanted; });
    if (fit != std::end(kBestFit) && fit->codePoint == codePoint) {
        return QByteArray(fit->bytes);
    }
    return QByteArrayLiteral("?");
}

QByteArray QuestionMark(const char* /*bytes*/, std::size_t /*length*/) {
    return QByteArrayLiteral("?");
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
    return ToCp932Converter().run(data, size, Utf8SequenceLength, BestFitOrQuestionMark);
}

QByteArray ToCp932(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToCp932(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

bool Holds(const QString& text) {
    // glibc maps these four outright; to Windows they are best fits: ￠ ￡ \ ￢ read back.
    for (const QChar c : text) {
        if (c == u'\u00A2' || c == u'\u00A3' || c == u'\u00A5' || c == u'\u00AC') {
            return false;
        }
    }
    const QByteArray utf8 = text.toUtf8();
    bool whole = true;
    ToCp932Converter().run(utf8.constData(), static_cast<std::size_t>(utf8.size()),
                           Utf8SequenceLength, [&whole](const char*, std::size_t) {
                               whole = false;
                               return QByteArray();
                           });
    return whole;
}

QString FromCp932(const QByteArray& bytes) {
    const QByteArray utf8 =
        FromCp932Converter().run(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                 Cp932SequenceLength, QuestionMark);
    return QString::fromUtf8(utf8);
}

}  // namespace kobarin::Codepage
