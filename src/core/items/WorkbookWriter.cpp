#include "items/WorkbookWriter.h"

#include <xlsxwriter.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "items/CsvWriter.h"
#include "items/WorkbookCheck.h"
#include "text/TextCleanup.h"

namespace kobarin {
namespace {

constexpr double kRowPoints = 60.0;  // 80 px: the height of a row that holds a picture
constexpr int kPictureColumnPixels = 84;
constexpr int kPictureMargin = 2;
constexpr int kMaxNumberDigits = 15;  // beyond this a double no longer keeps the spelling
constexpr int kMaxFreeNames = 1000;   // "list (2).xlsx" and on
const QByteArray kSheetPart = "xl/worksheets/sheet1.xml";

// The path in the form libxlsxwriter opens: UTF-8 on Windows, the local encoding elsewhere.
QByteArray PathBytes(const QString& path) {
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

QString CreateFailed(const QString& path) {
    return QStringLiteral("Excelブックを作成できませんでした。\n%1")
        .arg(QDir::toNativeSeparators(path));
}

QString WriteFailed(const QString& path) {
    return QStringLiteral("Excelブックに書き込めませんでした。\n%1")
        .arg(QDir::toNativeSeparators(path));
}

bool IsNumberColumn(Column c) {
    switch (c) {
        case kDefaultPrice:
        case kDiscountedPrice:
        case kFixedPrice:
        case kPointAmount:
        case kPointTimes:
        case kReviewRate:
        case kReviewCount:
        case kStoreReviewRate:
        case kStoreReviewCount:
            return true;
        default:
            return false;
    }
}

bool IsLinkColumn(Column c) {
    return c == kStoreUrl || c == kImageUrl || c == kReviewUrl || c == kStoreReviewUrl ||
           c == kItemUrl;
}

// Width in Excel's character units: a full-width character takes two.
double DisplayWidth(const QString& text) {
    double width = 0;
    for (const QChar ch : text) {
        width += ch.unicode() < 0x0100 ? 1 : 2;
    }
    return width;
}

double ColumnWidth(Column c) {
    switch (c) {
        case kName:
        case kDescription:
            return 40;
        case kGenre:
        case kHeadline:
        case kStoreUrl:
        case kImageUrl:
        case kReviewUrl:
        case kStoreReviewUrl:
        case kItemUrl:
            return 30;
        case kCode:
        case kStoreName:
        case kBrand:
            return 18;
        case kJanCode:
        case kIsbn:
        case kStoreId:
            return 15;
        default:
            return 8;
    }
}

// The decimals of a plain decimal number as the service spelled it ("1980", "4.50"), or
// nothing for any other text, which then stays text.
std::optional<int> PlainNumberDecimals(const QString& value) {
    static const QRegularExpression plain(QStringLiteral("^-?(0|[1-9][0-9]*)(\\.[0-9]+)?$"));
    const QRegularExpressionMatch match = plain.match(value);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const int decimals = std::max<int>(0, static_cast<int>(match.capturedLength(2)) - 1);
    const int digits = static_cast<int>(match.capturedLength(1)) + decimals;
    if (digits > kMaxNumberDigits) {
        return std::nullopt;
    }
    return decimals;
}

// Only web addresses become links; anything else a seller typed stays text.
bool IsWebAddress(const QString& url) {
    return url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ||
           url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive);
}

// A value as the CSV holds it, cut to what a cell can take (never inside a surrogate pair).
QByteArray CellText(const QString& value) {
    QString text = JoinLines(value);
    if (text.size() > WorkbookWriter::kMaxCellText) {
        const bool splitsPair = text.at(WorkbookWriter::kMaxCellText - 1).isHighSurrogate();
        text.truncate(WorkbookWriter::kMaxCellText - (splitsPair ? 1 : 0));
    }
    return text.toUtf8();
}

// JPEG, PNG, GIF or BMP by their first bytes: the picture types a workbook can hold.
bool LooksLikePicture(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = f.read(8);
    return head.startsWith("\xFF\xD8") || head.startsWith("\x89PNG\r\n\x1A\n") ||
           head.startsWith("GIF8") || head.startsWith("BM");
}

// The position in a stream, which is past 2 GB for a large sheet.
qint64 StreamPosition(FILE* stream) {
#ifdef Q_OS_WIN
    return _ftelli64(stream);
#else
    return ftello(stream);
#endif
}

// The reasons a write is refused: no room, a size limit, the device.
bool WriteWasRefused(int error) {
#ifdef EDQUOT
    if (error == EDQUOT) {
        return true;
    }
#endif
    return error == ENOSPC || error == EFBIG || error == EIO;
}

// Temporary files a job into this name left when it was killed: "<name>.<8 hex digits>.tmp",
// of exactly this name and no other.
void RemoveLeftovers(const QString& path) {
    const QFileInfo target(path);
    const QRegularExpression own(QStringLiteral("^%1\\.[0-9a-f]{8}\\.tmp$")
                                     .arg(QRegularExpression::escape(target.fileName())));
    // Matched by the expression alone: a name may hold characters a wildcard reads otherwise.
    QDir folder = target.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden)) {
        if (own.match(name).hasMatch()) {
            folder.remove(name);
        }
    }
}

// "list (2).xlsx" for "list.xlsx".
QString FreeName(const QString& path, int number) {
    const QFileInfo target(path);
    const QString name = target.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString numbered =
        dot <= 0 ? QStringLiteral("%1 (%2)").arg(name).arg(number)
                 : QStringLiteral("%1 (%2)%3").arg(name.left(dot)).arg(number).arg(name.mid(dot));
    return target.dir().filePath(numbered);
}

// A new empty file of a name of its own beside the target, taken now so that a folder that
// refuses files is reported at once. Created as any new file is (the user's umask), since it
// becomes the workbook itself.
QString CreateTemporaryBeside(const QString& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name =
            path + QStringLiteral(".%1.tmp").arg(QRandomGenerator::global()->generate(), 8, 16,
                                                 QLatin1Char('0'));
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return name;
        }
        if (QFileInfo::exists(name)) {
            continue;  // taken: another name
        }
        return QString();
    }
    return QString();
}

}  // namespace

WorkbookWriter::~WorkbookWriter() {
    discard();
}

void WorkbookWriter::discard() {
    if (m_book != nullptr) {
        lxw_workbook_free(m_book);
        m_book = nullptr;
        m_sheet = nullptr;
    }
    if (!m_tempPath.isEmpty()) {
        QFile::remove(m_tempPath);
        m_tempPath.clear();
    }
}

Status WorkbookWriter::open(const QString& path, bool pictureColumn) {
    discard();
    m_path = path;
    m_finalPath = path;
    m_failed = false;
    m_pictureColumn = pictureColumn;
    m_row = 0;
    m_links = 0;
    m_numbers.clear();
    m_lastPicture = nullptr;
    RemoveLeftovers(path);
    m_tempPath = CreateTemporaryBeside(path);
    if (m_tempPath.isEmpty()) {
        return Status::fail(CreateFailed(path));
    }
    // Row data waits in temporary files beside the target, which has room for the workbook
    // anyway, rather than in a temp folder that may live in memory.
    QByteArray tempDir = PathBytes(QFileInfo(m_tempPath).absolutePath());
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = tempDir.data();
    options.use_zip64 = pictureColumn ? LXW_TRUE : LXW_FALSE;  // pictures can pass 4 GB
    m_book = workbook_new_opt(PathBytes(m_tempPath).constData(), &options);
    m_sheet = m_book != nullptr ? workbook_add_worksheet(m_book, nullptr) : nullptr;
    if (m_sheet == nullptr || m_sheet->optimize_tmpfile == nullptr || !setUpSheet()) {
        discard();
        return Status::fail(CreateFailed(path));
    }
    return okStatus();
}

bool WorkbookWriter::setUpSheet() {
    m_header = workbook_add_format(m_book);
    m_text = workbook_add_format(m_book);
    m_link = workbook_add_format(m_book);
    if (m_header == nullptr || m_text == nullptr || m_link == nullptr) {
        return false;
    }
    format_set_bold(m_header);
    format_set_align(m_header, LXW_ALIGN_VERTICAL_CENTER);
    format_set_align(m_text, LXW_ALIGN_VERTICAL_CENTER);
    // Text format: a code typed over later stays text too.
    format_set_num_format(m_text, "@");
    format_set_align(m_link, LXW_ALIGN_VERTICAL_CENTER);
    format_set_font_color(m_link, LXW_COLOR_BLUE);
    format_set_underline(m_link, LXW_UNDERLINE_SINGLE);

    if (m_pictureColumn) {
        if (worksheet_set_column_pixels(m_sheet, 0, 0, kPictureColumnPixels, nullptr) !=
            LXW_NO_ERROR) {
            return false;
        }
        // Rows are flushed as they are written, and pictures are placed only when the workbook
        // is finished: the sheet's default height is the one both agree on.
        worksheet_set_default_row(m_sheet, kRowPoints, LXW_FALSE);
    }
    const QStringList& names = CsvHeaderNames();
    for (int c = 0; c < kColumnCount; ++c) {
        const auto column = static_cast<lxw_col_t>(firstDataColumn() + c);
        // Room for the name and the filter button.
        const double width =
            std::max(ColumnWidth(static_cast<Column>(c)), DisplayWidth(names[c]) + 3);
        if (worksheet_set_column(m_sheet, column, column, width, nullptr) != LXW_NO_ERROR) {
            return false;
        }
    }
    worksheet_freeze_panes(m_sheet, 1, 0);
    return true;
}

// A write the library or its temporary file refused: the workbook can no longer be whole.
Status WorkbookWriter::fail() {
    m_failed = true;
    return Status::fail(WriteFailed(m_path));
}

// Rows are kept in a temporary file of the library's, written with unchecked calls; a write
// it refused (a full disk, a size limit) leaves the file's error flag set.
bool WorkbookWriter::rowsAreWhole() const {
    return m_sheet != nullptr && ferror(m_sheet->optimize_tmpfile) == 0;
}

Status WorkbookWriter::writeHeader() {
    if (m_sheet == nullptr || m_failed) {
        return fail();
    }
    bool ok = worksheet_set_row(m_sheet, 0, 18, nullptr) == LXW_NO_ERROR;
    if (ok && m_pictureColumn) {
        ok = worksheet_write_string(m_sheet, 0, 0, "画像", m_header) == LXW_NO_ERROR;
    }
    const QStringList& names = CsvHeaderNames();
    for (int c = 0; ok && c < kColumnCount; ++c) {
        ok = worksheet_write_string(m_sheet, 0, static_cast<lxw_col_t>(firstDataColumn() + c),
                                    names[c].toUtf8().constData(), m_header) == LXW_NO_ERROR;
    }
    if (!ok || !rowsAreWhole()) {
        return fail();
    }
    m_row = 1;
    return okStatus();
}

Status WorkbookWriter::writeRow(const ItemRow& row, const QString& pictureFile) {
    if (m_sheet == nullptr || m_failed) {
        return fail();
    }
    if (m_row >= kMaxRows) {
        return Status::fail(QStringLiteral("Excelブックの行数の上限 (%1行) に達しました。\n%2")
                                .arg(kMaxRows)
                                .arg(QDir::toNativeSeparators(m_path)));
    }
    for (int c = 0; c < kColumnCount; ++c) {
        if (!writeValue(firstDataColumn() + c, static_cast<Column>(c),
                        row[static_cast<size_t>(c)])) {
            return fail();
        }
    }
    if (m_pictureColumn && !pictureFile.isEmpty() && !insertPicture(pictureFile)) {
        return fail();
    }
    // The row before this one has just gone to the temporary file.
    if (!rowsAreWhole()) {
        return fail();
    }
    ++m_row;
    return okStatus();
}

bool WorkbookWriter::writeValue(int column, Column field, const QString& value) {
    if (value.isEmpty()) {
        return true;  // an empty cell, as the CSV's ""
    }
    if (IsNumberColumn(field)) {
        if (const auto decimals = PlainNumberDecimals(value)) {
            lxw_format* format = numberFormat(*decimals);
            return format != nullptr &&
                   worksheet_write_number(m_sheet, static_cast<lxw_row_t>(m_row),
                                          static_cast<lxw_col_t>(column), value.toDouble(),
                                          format) == LXW_NO_ERROR;
        }
    }
    bool linked = false;
    if (IsLinkColumn(field) && !writeLink(column, value, linked)) {
        return false;
    }
    return linked || writeText(column, value, m_text);
}

bool WorkbookWriter::writeText(int column, const QString& value, lxw_format* format) {
    // Written as a string, never as a formula: "=1+1" stays the text it is.
    return worksheet_write_string(m_sheet, static_cast<lxw_row_t>(m_row),
                                  static_cast<lxw_col_t>(column), CellText(value).constData(),
                                  format) == LXW_NO_ERROR;
}

// A link within Excel's limits (`written`); one past them is left to be written as plain text.
// False when the library failed.
bool WorkbookWriter::writeLink(int column, const QString& url, bool& written) {
    written = false;
    if (m_links >= kMaxLinks || url.size() > kMaxLinkLength || !IsWebAddress(url)) {
        return true;
    }
    const QByteArray text = CellText(url);
    const lxw_error error = worksheet_write_url_opt(
        m_sheet, static_cast<lxw_row_t>(m_row), static_cast<lxw_col_t>(column), text.constData(),
        m_link, text.constData(), nullptr);
    switch (error) {
        case LXW_NO_ERROR:
            ++m_links;
            written = true;
            return true;
        case LXW_ERROR_MEMORY_MALLOC_FAILED:
            return false;
        default:
            return true;  // an address the library will not take as a link stays text
    }
}

// The picture keeps the file's own bytes; it is scaled to fit its cell, centred across.
// A picture that cannot be read is left out; false only when the library failed.
bool WorkbookWriter::insertPicture(const QString& file) {
    if (!LooksLikePicture(file)) {
        return true;
    }
    const auto row = static_cast<lxw_row_t>(m_row);
    const lxw_error inserted = worksheet_insert_image(m_sheet, row, 0, PathBytes(file).constData());
    if (inserted != LXW_NO_ERROR) {
        return inserted != LXW_ERROR_MEMORY_MALLOC_FAILED;
    }
    // The library has read the picture's size and resolution; the newest entry of its list is
    // this picture, and its scale is only applied when the workbook is finished.
    lxw_object_properties* p = m_lastPicture != nullptr ? STAILQ_NEXT(m_lastPicture, list_pointers)
                                                        : STAILQ_FIRST(m_sheet->image_props);
    while (p != nullptr && STAILQ_NEXT(p, list_pointers) != nullptr) {
        p = STAILQ_NEXT(p, list_pointers);
    }
    if (p == nullptr || p->row != row || p->col != 0) {
        return true;
    }
    m_lastPicture = p;
    const double width = p->width * 96.0 / (p->x_dpi > 0 ? p->x_dpi : 96.0);
    const double height = p->height * 96.0 / (p->y_dpi > 0 ? p->y_dpi : 96.0);
    if (width <= 0 || height <= 0) {
        return true;
    }
    const double scale = std::min(kPictureBoxPixels / width, kPictureBoxPixels / height);
    p->x_scale = scale;
    p->y_scale = scale;
    p->x_offset = static_cast<int32_t>((kPictureColumnPixels - width * scale) / 2);
    p->y_offset = kPictureMargin;
    return true;
}

lxw_format* WorkbookWriter::numberFormat(int decimals) {
    auto found = m_numbers.find(decimals);
    if (found != m_numbers.end()) {
        return found->second;
    }
    // As many decimals as the service wrote: "4.50" shows as 4.50.
    const QByteArray pattern = decimals == 0 ? QByteArray("0") : "0." + QByteArray(decimals, '0');
    lxw_format* format = workbook_add_format(m_book);
    if (format == nullptr) {
        return nullptr;
    }
    format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    format_set_num_format(format, pattern.constData());
    m_numbers.emplace(decimals, format);
    return format;
}

Status WorkbookWriter::addSheet(const QString& name, const QStringList& header,
                                const QList<QStringList>& rows, const QList<int>& numberColumns) {
    if (m_book == nullptr || m_failed) {
        return fail();
    }
    lxw_worksheet* sheet = workbook_add_worksheet(m_book, name.toUtf8().constData());
    bool ok = sheet != nullptr;
    for (int c = 0; ok && c < header.size(); ++c) {
        ok = worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c),
                                    header[c].toUtf8().constData(), m_header) == LXW_NO_ERROR;
    }
    for (int r = 0; ok && r < rows.size(); ++r) {
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (int c = 0; ok && c < rows[r].size(); ++c) {
            const QString& value = rows[r][c];
            bool number = false;
            const double n = numberColumns.contains(c) ? value.toDouble(&number) : 0.0;
            const auto column = static_cast<lxw_col_t>(c);
            ok = value.isEmpty() ||
                 (number ? worksheet_write_number(sheet, row, column, n, nullptr)
                         : worksheet_write_string(sheet, row, column,
                                                  value.left(kMaxCellText).toUtf8().constData(),
                                                  m_text)) == LXW_NO_ERROR;
        }
    }
    if (!ok) {
        m_failed = true;
        return fail();
    }
    return okStatus();
}

Status WorkbookWriter::close() {
    if (m_book == nullptr) {
        return okStatus();
    }
    const Status finished = finish();
    if (!finished) {
        discard();
    }
    return finished;
}

Status WorkbookWriter::finish() {
    if (m_failed) {
        return fail();
    }
    const auto lastColumn = static_cast<lxw_col_t>(firstDataColumn() + kColumnCount - 1);
    if (worksheet_autofilter(m_sheet, 0, 0, static_cast<lxw_row_t>(std::max(m_row - 1, 0)),
                             lastColumn) != LXW_NO_ERROR) {
        return fail();
    }
    // The last row goes to the temporary file now, so that every row is seen to be there
    // before the library copies them into the package.
    lxw_worksheet_write_single_row(m_sheet);
    FILE* rows = m_sheet->optimize_tmpfile;
    const qint64 rowBytes = fflush(rows) == 0 && rowsAreWhole() ? StreamPosition(rows) : -1;
    if (rowBytes < 0) {
        return fail();
    }
    if (beforeAssembly) {
        beforeAssembly();
    }
    // The library writes each part to a temporary file before packing it and checks none of
    // those writes; one that was refused leaves its reason behind. What a later call may have
    // hidden, reading the package back finds.
    errno = 0;
    const lxw_error error = workbook_close(m_book);  // frees the workbook in any case
    const bool writeRefused = WriteWasRefused(errno);
    m_book = nullptr;
    m_sheet = nullptr;
    if (error != LXW_NO_ERROR || writeRefused ||
        !WorkbookIsWhole(m_tempPath, kSheetPart, rowBytes)) {
        return fail();
    }
    // The start of the job cleared the name; a file there now is someone else's and stays,
    // and the workbook takes the first free name beside it.
    for (int number = 2; !QFile::rename(m_tempPath, m_finalPath); ++number) {
        if (!QFileInfo::exists(m_finalPath) || number > kMaxFreeNames) {
            m_finalPath = m_path;
            return fail();
        }
        m_finalPath = FreeName(m_path, number);
    }
    m_tempPath.clear();
    return okStatus();
}

}  // namespace kobarin
