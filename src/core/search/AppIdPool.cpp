/*
 * Rotates through application IDs for one request stream. take checks and counts the current ID
 * against the shared daily usage, refuse and accepted record the service's answer, and moveOn
 * picks the next ID not yet marked out, wrapping round to the start.
 */
#include "search/AppIdPool.h"

#include "search/AppIdUsage.h"

namespace kobarin {

AppIdPool::AppIdPool(QStringList appIds, int first, AppIdUsage* usage)
    : m_ids(std::move(appIds)),
      m_usage(usage),
      m_out(m_ids.size(), false),
      m_worked(m_ids.size(), false),
      m_current(m_ids.isEmpty() ? -1 : std::clamp(first, 0, int(m_ids.size()) - 1)) {}

QString AppIdPool::take() {
    while (m_current >= 0) {
        const QString& id = m_ids.at(m_current);
        // Without usage, nothing is counted and no daily limit applies.
        if (m_usage == nullptr) {
            m_todayCount = 0;
            return id;
        }
        // Move on before the service refuses: its limit counts our requests too.
        if (m_usage->count(id) < AppIdUsage::kDailyLimit) {
            m_todayCount = m_usage->add(id);
            return id;
        }
        m_out[m_current] = true;
        moveOn();
    }
    return QString();
}

AppIdPool::Refusal AppIdPool::refuse() {
    if (m_current < 0) {
        return Refusal::Wrong;
    }
    // An ID refused after an accepted answer is taken as spent for the day, not wrong.
    const Refusal why = m_worked[m_current] ? Refusal::Exhausted : Refusal::Wrong;
    m_out[m_current] = true;
    moveOn();
    return why;
}

void AppIdPool::accepted() {
    if (m_current >= 0) {
        m_worked[m_current] = true;
    }
}

// The next configured ID after the current one, in order and round to the start.
void AppIdPool::moveOn() {
    const int n = static_cast<int>(m_ids.size());
    for (int step = 1; step <= n; ++step) {
        // With three IDs and current 2, step 1 wraps to 0. Step n reaches the current ID itself,
        // which the callers have already marked out.
        const int next = (m_current + step) % n;
        if (!m_out[next]) {
            m_current = next;
            return;
        }
    }
    m_current = -1;
}

QString AppIdsRefusedMessage(bool rowsKept) {
    QString message = QStringLiteral(
        "アプリケーションIDが受け付けられませんでした。\n"
        "IDが誤っているか、本日（日本時間）の利用上限に達しています。");
    if (rowsKept) {
        message += QStringLiteral("\n取得済みの分は保存されており、後で続きから再開できます。");
    }
    return message;
}

QString AppIdsInSettingsFileHint() {
    return QStringLiteral("kbr.ini の [Api] の AppId1〜AppId5 を確かめてください。");
}

QString MaskedAppId(const QString& appId) {
    return appId.left(4) + QStringLiteral("…");
}

}  // namespace kobarin
