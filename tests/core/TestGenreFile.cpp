#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "genres/GenreFile.h"
#include "genres/Uniresrc.h"
#include "settings/CheckedGenres.h"
#include "settings/IniFile.h"

using namespace kobarin;

TEST(GenreFile, AFileThatIsNotASoundTableIsRefusedWithItsLine) {
    struct Case {
        const char* text;
        int line;  // 0: sound
    };
    const Case cases[] = {
        {"0:10:食品\n1:11:お菓子\n2:12:クッキー\n1:13:パン\n0:20:本\n", 0},
        {"\xEF\xBB\xBF"
         "0:10:a\r\n1:11:b\r\n",
         0},                                      // BOM and CR LF
        {"0:10:a\n2:12:b\n", 2},                  // a depth step of two
        {"1:10:a\n", 1},                          // no top level first
        {"0:10:a\n1:11:b\n1:10:c\n", 3},          // duplicate ID
        {"0:10:a\n1:1x:b\n", 2},                  // not decimal
        {"0:10:a\n1:011:b\n", 2},                 // leading zero
        {"0:10:a\n1::b\n", 2},                    // no ID
        {"0:10:a\n1:11:b\n2:12:c\n3:13:d\n", 4},  // deeper than the table keeps
        {"0:10:a\n1:11:\n", 2},                   // no name
        {"0:10:a\n\n1:11:b\n", 2},                // an empty line
        {"0:10:a\n1:11\n", 2},                    // no name field
        {"0:10:a\n\xEF\xBC\x91:11:b\n", 2},       // a full-width digit depth ("１")
        {"0:10:a\n\xD9\xA1:11:b\n", 2},           // an Arabic-Indic digit depth
        {"", 1},                                  // nothing
    };
    for (const Case& c : cases) {
        const auto rows = CheckGenreRows(QByteArray(c.text));
        if (c.line == 0) {
            EXPECT_TRUE(rows) << c.text << rows.error().toStdString();
        } else {
            ASSERT_FALSE(rows) << c.text;
            EXPECT_TRUE(rows.error().startsWith(QStringLiteral("%1 行目").arg(c.line)))
                << c.text << " -> " << rows.error().toStdString();
        }
    }
}

TEST(GenreFile, ASoundFileBesideTheSettingsReplacesTheBuiltInTableAndABadOneIsReported) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("kbr.ini");
    EXPECT_FALSE(ChooseGenreTable(settings).refreshed);  // no file: the built-in table

    const QStringList rows = {"0:2498:食品", "1:4744:スイーツ、洋菓子", "2:14628:チョコレート",
                              "1:41952:非常用食品"};
    ASSERT_TRUE(WriteGenreFile(GenreFilePathBeside(settings), rows));
    const GenreTableChoice sound = ChooseGenreTable(settings);
    ASSERT_TRUE(sound.refreshed);
    EXPECT_TRUE(sound.notice.isEmpty());
    EXPECT_EQ(sound.catalog().size(), 4);
    EXPECT_EQ(sound.catalog().displayPath(2),
              QStringLiteral("食品 > スイーツ、洋菓子 > チョコレート"));

    const QByteArray bad = "0:2498:食品\n1:4744:スイーツ\n1:4744:重複\n";
    QFile file(GenreFilePathBeside(settings));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bad);
    file.close();
    const GenreTableChoice refused = ChooseGenreTable(settings);
    EXPECT_FALSE(refused.refreshed);
    EXPECT_EQ(&refused.catalog(), &BuiltInGenreCatalog());
    EXPECT_TRUE(refused.notice.contains(QStringLiteral("genres.txt")))
        << refused.notice.toStdString();
    EXPECT_TRUE(refused.notice.contains(QStringLiteral("3 行目")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bad);  // left as it was
}

// Checks are kept by genre ID, so another order of rows or another table ticks the same genres.
TEST(CheckedGenres, ChecksFollowTheGenreIdsAcrossTables) {
    const GenreCatalog first = GenreCatalog::FromRows(
        {"0:13457:ファッション", "1:2494:レディースファッション", "2:37019:コート",
         "2:50792:ジャケット", "0:2498:食品", "1:41952:非常用食品", "1:1448:その他食品"});
    const GenreCatalog reordered = GenreCatalog::FromRows(
        {"0:2498:食品", "1:1448:その他食品", "1:41952:非常用食品", "1:4744:スイーツ、洋菓子",
         "0:13457:ファッション", "1:2494:レディースファッション", "2:50792:ジャケット",
         "2:37019:コート"});
    GenreChecks checks(first);
    checks.ApplyCheck(2, true);  // コート
    checks.ApplyCheck(5, true);  // 非常用食品
    EXPECT_EQ(CheckedGenreIds(checks), QStringLiteral("37019,41952"));

    GenreChecks again(reordered);
    CheckGenresById(again, CheckedGenreIds(checks));
    EXPECT_EQ(again.CollectSelectedGenres(false), QStringLiteral("2,7,"));  // same two genres
    EXPECT_FALSE(again.GetNodeChecked(0));

    // Stored: "Checked" for the refreshed table, "TreeList" by ID for the built-in one.
    QTemporaryDir dir;
    auto ini = IniFile::Load(dir.filePath("kbr.ini"));
    ASSERT_TRUE(ini);
    const QString builtInList = StoreRefreshedChecks(ini.value(), checks);
    EXPECT_EQ(ini.value().ReadString("Genres", "Checked", "-"), QStringLiteral("37019,41952"));
    EXPECT_EQ(builtInList.size(), kGenreTableRows);
    EXPECT_EQ(builtInList.count(u'1'), 2);
    EXPECT_EQ(builtInList[2], u'1');    // コート
    EXPECT_EQ(builtInList[516], u'1');  // 非常用食品
    EXPECT_EQ(RefreshedTreeList(reordered, ini.value(), QString()), QStringLiteral("00100001"));

    // Without "Checked", the built-in "TreeList" gives the refreshed table's checks by ID.
    auto fresh = IniFile::Load(dir.filePath("none.ini"));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(RefreshedTreeList(reordered, fresh.value(), builtInList), QStringLiteral("00100001"));
    // All genres stay all genres, though the tables hold different genres.
    EXPECT_EQ(RefreshedTreeList(reordered, fresh.value(), QString(kGenreTableRows, u'1')),
              QStringLiteral("11111111"));
    GenreChecks all(reordered);
    all.SetAll(true);
    EXPECT_EQ(StoreRefreshedChecks(fresh.value(), all), QString(kGenreTableRows, u'1'));
    // An empty "Checked" means nothing checked, whatever "TreeList" says.
    fresh.value().WriteString("Genres", "Checked", QString());
    EXPECT_EQ(RefreshedTreeList(reordered, fresh.value(), builtInList), QStringLiteral("00000000"));
}
