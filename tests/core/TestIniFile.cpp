/*
 * Tests the INI file editor behind the settings. It reads code page 932 text and looks sections
 * and keys up without regard to case. A write changes only the affected line, so comments,
 * spelling, order and line ends stay byte for byte. New keys go at the end of their section, and
 * new sections go at the end of the file. The helpers deal in raw bytes so that each test can
 * compare the exact file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "text/Codepage.h"

using namespace kobarin;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a helper only leaves the helper; the calling test goes on.
void WriteAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Builds expected bytes through the same Codepage conversion that the file's text goes through.
QByteArray Sjis(const char* utf8) {
    return Codepage::ToCp932(QString::fromUtf8(utf8));
}

}  // namespace

// Lookups with "CONFIG"/"Word" and "other"/"foo" find the lower-case entries. The rewritten line
// keeps "word" as written, Stock lands after Sort and before the blank line that ends [config],
// and [Api] is appended after [Tail].
TEST(IniFile, AWindowsFileKeepsEverythingButTheChangedValues) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kbr.ini");
    const QByteArray before = "; " + Sjis("設定") + "\r\n[Other]\r\nFoo=" + Sjis("バー") +
                              "\r\n\r\n[config]\r\nword=" + Sjis("旧") +
                              "\r\nSort=1\r\n\r\n[Tail]\r\nX=1\r\n";
    WriteAll(path, before);
    auto ini = IniFile::Load(path);
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini.value().ReadString("CONFIG", "Word", "-"), QStringLiteral("旧"));
    EXPECT_EQ(ini.value().ReadString("other", "foo", "-"), QStringLiteral("バー"));
    EXPECT_EQ(ini.value().ReadString("Config", "Missing", "-"), QStringLiteral("-"));
    ini.value().WriteString("Config", "Word", QStringLiteral("新しい"));
    ini.value().WriteInteger("Config", "Stock", 1);
    ini.value().WriteString("Api", "AppId1", "abc");
    ASSERT_TRUE(ini.value().Save());
    const QByteArray after =
        "; " + Sjis("設定") + "\r\n[Other]\r\nFoo=" + Sjis("バー") +
        "\r\n\r\n[config]\r\nword=" + Sjis("新しい") +
        "\r\nSort=1\r\nStock=1\r\n\r\n[Tail]\r\nX=1\r\n[Api]\r\nAppId1=abc\r\n";
    EXPECT_EQ(ReadAll(path), after);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              QStringList{"kbr.ini"});  // no temporary left
}

// A file that does not exist loads as empty, and with no line ends to copy, the new lines end in
// CR LF.
TEST(IniFile, ANewFileGetsItsSectionAndCrLf) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kbr.ini");
    auto ini = IniFile::Load(path);
    ASSERT_TRUE(ini);
    ini.value().WriteString("Config", "Word", QStringLiteral("青"));
    ini.value().WriteBool("Config", "CheckImage", true);
    ASSERT_TRUE(ini.value().Save());
    EXPECT_EQ(ReadAll(path), "[Config]\r\nWord=" + Sjis("青") + "\r\nCheckImage=1\r\n");
}

// bytes() shows the edited text without saving. The unterminated "A=1" gets an LF before B is
// added, in the file's own style.
TEST(IniFile, KeepsLfLineEndsAndAMissingFinalLineEnd) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kbr.ini");
    WriteAll(path, "[Config]\nA=1");
    auto ini = IniFile::Load(path);
    ASSERT_TRUE(ini);
    ini.value().WriteString("Config", "B", "2");
    EXPECT_EQ(ini.value().bytes(), "[Config]\nA=1\nB=2\n");
}

// Traced: "0x1F" reads 31 and "0X10" reads 16, and "H= 3" loses its blank and reads 3. Text, an
// empty value, "1.5", "0xZ" and the absent Z all give the fallback 7. ReadBool is true for 2 and
// false for 0, for text and for an absent key.
TEST(IniFile, IntegersAreDecimalOrHexAndAnythingElseIsTheFallback) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kbr.ini");
    WriteAll(path, "[C]\nA=12\nB=-1\nC=0x1F\nD=0X10\nE=abc\nF=\nG=1.5\nH= 3\nI=2\nJ=0\nK=0xZ\n");
    auto ini = IniFile::Load(path);
    ASSERT_TRUE(ini);
    const IniFile& f = ini.value();
    const std::pair<const char*, int> cases[] = {{"A", 12}, {"B", -1}, {"C", 31}, {"D", 16},
                                                 {"E", 7},  {"F", 7},  {"G", 7},  {"H", 3},
                                                 {"K", 7},  {"Z", 7}};
    for (const auto& [key, value] : cases) {
        EXPECT_EQ(f.ReadInteger("C", key, 7), value) << key;
    }
    EXPECT_TRUE(f.ReadBool("C", "I"));
    EXPECT_FALSE(f.ReadBool("C", "J"));
    EXPECT_FALSE(f.ReadBool("C", "E"));
    EXPECT_FALSE(f.ReadBool("C", "Z"));
}

// A folder where the file should be fails the load. A file in a missing folder loads empty, but
// its save fails because the folder is not made.
TEST(IniFile, AFileThatCannotBeReadOrWrittenIsAnError) {
    QTemporaryDir dir;
    const QString folderAsFile = dir.filePath("kbr.ini");
    ASSERT_TRUE(QDir().mkpath(folderAsFile));
    EXPECT_FALSE(IniFile::Load(folderAsFile));

    auto ini = IniFile::Load(dir.filePath("missing-folder/kbr.ini"));
    ASSERT_TRUE(ini);
    ini.value().WriteString("Config", "Word", "x");
    EXPECT_FALSE(ini.value().Save());
}

TEST(IniFile, BlanksAroundAHandWrittenValueAreDropped) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kbr.ini");
    WriteAll(path, "[Config]\r\nWord = abc \r\nSort = 0\r\nStock =\t1\t\r\nShopCode=  \r\n" +
                       Sjis("ImageDir = 　画像 \r\n"));
    auto ini = IniFile::Load(path);
    ASSERT_TRUE(ini);
    const IniFile& f = ini.value();
    EXPECT_EQ(f.ReadString("Config", "Word", "x"), QStringLiteral("abc"));
    EXPECT_EQ(f.ReadInteger("Config", "Sort", 7), 0);
    EXPECT_EQ(f.ReadInteger("Config", "Stock", 7), 1);
    // A value of only blanks reads as empty, not as the fallback.
    EXPECT_EQ(f.ReadString("Config", "ShopCode", "x"), QString());
    // Only ASCII blanks go: a full-width space is part of the value.
    EXPECT_EQ(f.ReadString("Config", "ImageDir", "x"), QStringLiteral("　画像"));
}

// The proxy key is read from [Api] with its blanks dropped; without it, the proxy is empty.
TEST(Settings, TheProxyComesFromTheApiSectionAndIsEmptyByDefault) {
    QTemporaryDir dir;
    const QString path = dir.filePath("kbr.ini");
    WriteAll(path, "[Api]\r\nEndpoint=https://example.com/api\r\n");
    EXPECT_EQ(ReadSettings(IniFile::Load(path).value()).proxy, QString());
    WriteAll(path, "[Api]\r\nProxy = http://proxy.example.com:8080 \r\n");
    EXPECT_EQ(ReadSettings(IniFile::Load(path).value()).proxy,
              QStringLiteral("http://proxy.example.com:8080"));
}
