/*
 * Maps the settings values to and from the profile file's Config, Options, History and Api
 * sections, and converts genre check states to and from the TreeList string. ReadSettings replaces
 * or clamps values it does not accept. WriteSettings writes newer keys only once they differ from
 * their defaults or already exist, so older files keep their shape. RememberSmallPages works
 * directly on the file on disk.
 */
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>

#include "Unicommon.h"
#include "search/AppIdUsage.h"

namespace kobarin {
namespace {

const QString kConfig = QStringLiteral("Config");
const QString kApi = QStringLiteral("Api");
const QString kOptions = QStringLiteral("Options");
const QString kHistory = QStringLiteral("History");
const QString kUtf8 = QStringLiteral("UTF-8");
const QString kShiftJis = QStringLiteral("Shift-JIS");

bool IsDefault(const JobOptions& o) {
    const JobOptions d;
    return o.maxHits == d.maxHits && o.utf8 == d.utf8 && o.skipDuplicates == d.skipDuplicates &&
           o.csvFormulaGuard == d.csvFormulaGuard && o.pageSize == d.pageSize &&
           o.parallelIds == d.parallelIds;
}

bool HasKey(const IniFile& ini, const QString& section, const QString& key) {
    // ReadString alone cannot tell an absent key from an empty value, so "\x01" serves as the
    // fallback and an empty stored value still counts as present.
    const QString absent = QStringLiteral("\x01");
    return ini.ReadString(section, key, absent) != absent;
}

// A key of a later version is written only once it differs from its default, so that the
// files of earlier versions keep their shape.
void WriteIntegerUnlessDefault(IniFile& ini, const QString& key, int value, int fallback) {
    // Once the key is in the file it keeps being written, even when it is back at its default, so
    // the file shows the current value.
    if (value != fallback || HasKey(ini, kOptions, key)) {
        ini.WriteInteger(kOptions, key, value);
    }
}

}  // namespace

SettingsValues ReadSettings(const IniFile& ini) {
    SettingsValues v;
    SearchConditions& c = v.conditions;
    c.word = ini.ReadString(kConfig, "Word", QString());
    c.shopCode = ini.ReadString(kConfig, "ShopCode", QString());
    c.janCode = ini.ReadString(kConfig, "JanCode", QString());
    c.price1 = ini.ReadString(kConfig, "Price1", QString());
    c.price2 = ini.ReadString(kConfig, "Price2", QString());
    c.stock = ini.ReadInteger(kConfig, "Stock", 0);
    c.cond = ini.ReadInteger(kConfig, "Cond", 0);
    c.target = ini.ReadInteger(kConfig, "Target", 0);
    c.postage = ini.ReadInteger(kConfig, "Postage", 0);
    c.sort = ini.ReadInteger(kConfig, "Sort", 0);
    v.imageDir = ini.ReadString(kConfig, "ImageDir", QString());
    v.checkImage = ini.ReadBool(kConfig, "CheckImage");
    v.treeList = ini.ReadString(kConfig, "TreeList", QString());
    v.historyEnabled = ini.ReadBool(kHistory, "Enabled");
    v.historyDatabase = ini.ReadString(kHistory, "Database", QString());
    const int maxHits = ini.ReadInteger(kOptions, "MaxHits", 50);
    // A value not among kMaxHitsChoices, for example one edited by hand, becomes kClassicHits.
    v.options.maxHits = kMaxHitsChoices.contains(maxHits) ? maxHits : JobOptions::kClassicHits;
    // Only "UTF-8" in any letter case, after trimming, selects UTF-8; "UTF8" or any other name
    // means Shift-JIS.
    v.options.utf8 = TrimText(ini.ReadString(kOptions, "CsvEncoding", kShiftJis))
                         .compare(kUtf8, Qt::CaseInsensitive) == 0;
    v.options.skipDuplicates = ini.ReadBool(kOptions, "SkipDuplicates");
    v.options.csvFormulaGuard = ini.ReadBool(kOptions, "CsvFormulaGuard");
    // Any stored value other than kClassicHits, including an absent key, gives kLargePage.
    v.options.pageSize =
        ini.ReadInteger(kOptions, "PageSize", JobOptions::kLargePage) == JobOptions::kClassicHits
            ? JobOptions::kClassicHits
            : JobOptions::kLargePage;
    // Example: 0 or a negative value gives 1, and a value above kMaxParallelIds gives
    // kMaxParallelIds.
    v.options.parallelIds =
        std::clamp(ini.ReadInteger(kOptions, "ParallelIds", 1), 1, JobOptions::kMaxParallelIds);
    v.language = TrimText(ini.ReadString(kOptions, "Language", QString()));
    v.lastCsvDir = TrimText(ini.ReadString(kOptions, "LastCsvDir", QString()));
    v.endpoint = TrimText(ini.ReadString(kApi, "Endpoint", kDefaultEndpoint));
    // The fallback covers only an absent key; an "Endpoint=" line with an empty value also ends up
    // at the default here.
    if (v.endpoint.isEmpty()) {
        v.endpoint = kDefaultEndpoint;
    }
    v.proxy = TrimText(ini.ReadString(kApi, "Proxy", QString()));
    for (int i = 1; i <= 5; ++i) {
        const QString id =
            TrimText(ini.ReadString(kApi, QStringLiteral("AppId%1").arg(i), QString()));
        // Empty IDs are skipped, so gaps close: AppId1 "a", an empty AppId2 and AppId3 "b" give
        // {"a", "b"}.
        if (!id.isEmpty()) {
            v.appIds.append(id);
        }
    }
    return v;
}

void WriteSettings(IniFile& ini, const SettingsValues& v) {
    const SearchConditions& c = v.conditions;
    ini.WriteString(kConfig, "Word", TrimText(c.word));
    ini.WriteString(kConfig, "ShopCode", TrimText(c.shopCode));
    ini.WriteString(kConfig, "JanCode", TrimText(c.janCode));
    ini.WriteString(kConfig, "Price1", TrimText(c.price1));
    ini.WriteString(kConfig, "Price2", TrimText(c.price2));
    ini.WriteInteger(kConfig, "Stock", c.stock);
    ini.WriteInteger(kConfig, "Cond", c.cond);
    ini.WriteInteger(kConfig, "Target", c.target);
    ini.WriteInteger(kConfig, "Postage", c.postage);
    ini.WriteInteger(kConfig, "Sort", c.sort);
    ini.WriteString(kConfig, "ImageDir", TrimText(v.imageDir));
    ini.WriteBool(kConfig, "CheckImage", v.checkImage);
    ini.WriteString(kConfig, "TreeList", v.treeList);
    if (ini.HasSection(kOptions) || !IsDefault(v.options)) {
        ini.WriteInteger(kOptions, "MaxHits", v.options.maxHits);
        ini.WriteString(kOptions, "CsvEncoding", v.options.utf8 ? kUtf8 : kShiftJis);
        ini.WriteBool(kOptions, "SkipDuplicates", v.options.skipDuplicates);
        ini.WriteBool(kOptions, "CsvFormulaGuard", v.options.csvFormulaGuard);
        WriteIntegerUnlessDefault(ini, "PageSize", v.options.pageSize, JobOptions::kLargePage);
        WriteIntegerUnlessDefault(ini, "ParallelIds", v.options.parallelIds, 1);
    }
    // An empty directory never clears a stored one.
    if (!v.lastCsvDir.isEmpty()) {
        ini.WriteString(kOptions, "LastCsvDir", v.lastCsvDir);
    }
    // Off by default: a file that never had it switched on keeps its shape.
    if (v.historyEnabled || ini.HasSection(kHistory)) {
        ini.WriteBool(kHistory, "Enabled", v.historyEnabled);
    }
}

bool GenreRefreshOffered(const IniFile& ini) {
    return ini.ReadBool(kOptions, "GenreRefreshOffered", false);
}

void RememberGenreRefreshOffered(IniFile& ini) {
    ini.WriteBool(kOptions, "GenreRefreshOffered", true);
}

Status RememberSmallPages(const QString& settingsPath) {
    auto ini = IniFile::Load(settingsPath);
    if (!ini) {
        return Status::fail(ini.error());
    }
    // The file is loaded afresh and only PageSize changes, so the other keys are written back as
    // they stand on disk. A missing file is created holding just this key.
    ini.value().WriteInteger(kOptions, "PageSize", JobOptions::kClassicHits);
    return ini.value().Save();
}

QString UsagePathBeside(const QString& settingsPath) {
    return QFileInfo(settingsPath).dir().filePath(AppIdUsage::kFileName);
}

void WriteFirstAppId(IniFile& ini, const QString& appId) {
    ini.WriteString(kApi, "AppId1", appId);
}

void WriteAppIds(IniFile& ini, const QStringList& appIds) {
    for (int i = 1; i <= 5; ++i) {
        // value() gives an empty string past the list's end, so fewer than five IDs clear the
        // remaining keys; IDs after the fifth are not written.
        ini.WriteString(kApi, QStringLiteral("AppId%1").arg(i), appIds.value(i - 1));
    }
}

QString MakeTreeList(const GenreChecks& checks) {
    QString list;
    list.reserve(checks.catalog().size());
    for (int i = 0; i < checks.catalog().size(); ++i) {
        list += checks.GetNodeChecked(i) ? u'1' : u'0';
    }
    return list;
}

TreeListRestore RestoreTreeList(GenreChecks& checks, const QString& treeList) {
    TreeListRestore r;
    const GenreCatalog& catalog = checks.catalog();
    // Only "1" checks a node. A list shorter than the catalog leaves the rest unchecked, and
    // characters beyond the catalog are ignored.
    for (int i = 0; i < catalog.size() && i < treeList.size(); ++i) {
        if (treeList.at(i) == u'1') {
            checks.SetNodeChecked(i, true);
            ++r.checkedCount;
        }
    }
    // Example: three nodes and "111" give all = true and return at once, with select 0 and nothing
    // to expand. "000" or an empty list also returns early.
    r.all = r.checkedCount > 0 && r.checkedCount == catalog.size();
    if (r.checkedCount == 0 || r.all) {
        return r;
    }
    bool selected = false;
    for (int i = 0; i < catalog.size(); ++i) {
        if (!checks.GetNodeChecked(i)) {
            continue;
        }
        if (!selected) {
            r.select = i;
            selected = true;
        }
        const int parent = catalog.node(i).parent;
        // A checked level-1 node whose parent is unchecked has its parent listed. A parent is left
        // out only when it equals the last one added.
        if (catalog.node(i).level == 1 && !checks.GetNodeChecked(parent) &&
            (r.expandWithDescendants.empty() || r.expandWithDescendants.back() != parent)) {
            r.expandWithDescendants.push_back(parent);
        }
    }
    return r;
}

}  // namespace kobarin
