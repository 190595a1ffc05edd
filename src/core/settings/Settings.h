#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "genres/GenreChecks.h"
#include "job/Job.h"
#include "settings/IniFile.h"

namespace kobarin {

// What kbr.ini keeps between runs: section "Config" with its 13 keys, and section "Api".
struct SettingsValues final {
    SearchConditions conditions;
    QString imageDir;
    bool checkImage = false;
    QString treeList;  // one "1" or "0" per genre node, in node order

    JobOptions options;  // section "Options"
    QString language;    // "[Options] Language": which language Qt's own dialogs speak
    QString lastCsvDir;  // "[Options] LastCsvDir": where the save dialog opens

    QString endpoint = kDefaultEndpoint;
    QString proxy;       // "Proxy": empty for a direct connection
    QStringList appIds;  // "AppId1" to "AppId5", the empty ones left out

    // Section "History": whether runs are recorded, and into which file (empty: the
    // default beside the settings file).
    bool historyEnabled = false;
    QString historyDatabase;
};

inline const QString kSettingsFileName = QStringLiteral("kbr.ini");

SettingsValues ReadSettings(const IniFile& ini);
// Writes the 13 keys of "Config" in their order, and "Options" unless it is absent and the
// options are the defaults (a classic file stays as it was); "Api" is left alone.
// "LastCsvDir" once a CSV was saved; "Language" is only read. "[History] Enabled" once it was
// switched on; "Database" is only read.
void WriteSettings(IniFile& ini, const SettingsValues& values);
// The service refused 100 listings a request: later jobs start at 50 ("PageSize" in
// "Options"), written at once into the file, whatever else it holds.
Status RememberSmallPages(const QString& settingsPath);
// The file that counts the requests per application ID and day, beside the settings.
QString UsagePathBeside(const QString& settingsPath);
// Stores an application ID the user entered as "AppId1".
void WriteFirstAppId(IniFile& ini, const QString& appId);
// Whether the window has once offered to bring the built-in genre table up to date from the
// service ("[Options] GenreRefreshOffered"): it asks only once, whatever the answer.
bool GenreRefreshOffered(const IniFile& ini);
void RememberGenreRefreshOffered(IniFile& ini);
// Stores the options dialog's IDs as "AppId1" to "AppId5"; the ones not given are left empty.
void WriteAppIds(IniFile& ini, const QStringList& appIds);

// "TreeList" from the check states, and back.
QString MakeTreeList(const GenreChecks& checks);

struct TreeListRestore final {
    int checkedCount = 0;
    bool all = false;                        // every node was stored checked
    std::vector<int> expandWithDescendants;  // nodes whose whole branch is to be opened
    int select = 0;                          // the node to select
};

// Sets the stored nodes checked, without spreading: the list was saved from a tree that
// obeyed the rules. Says what the tree should show.
TreeListRestore RestoreTreeList(GenreChecks& checks, const QString& treeList);

}  // namespace kobarin
