#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>
#include <functional>

#include "job/Job.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace kobarin {

// The job options: hits per genre, the CSV's encoding, whether duplicates are skipped, whether
// CSV values are kept from being taken for formulas, the application IDs and how many of them
// are used at once, whether runs are recorded into the history; and the credit line the
// marketplace asks every application to show.
class OptionsDialog final : public QDialog {
    Q_OBJECT

public:
    explicit OptionsDialog(const JobOptions& options, const QStringList& appIds = {},
                           QWidget* parent = nullptr);

    // The options as the dialog's choices now stand.
    JobOptions options() const;
    // The application IDs as typed, the empty ones left out, in AppId1..AppId5 order.
    QStringList appIds() const;

    // Adds "ジャンル表を更新", which calls refresh with the dialog as the parent.
    void offerGenreRefresh(std::function<void(QWidget* parent)> refresh);

    // Whether runs are recorded into the history and their changes written.
    void setHistoryEnabled(bool enabled);
    bool historyEnabled() const;
    // Adds "履歴", which calls show with the dialog as the parent.
    void offerHistory(std::function<void(QWidget* parent)> show);

private:
    void addAppIdRows(const QStringList& appIds);
    void addButtonAboveCredit(QPushButton* button);
    void limitParallelIds();

    const JobOptions m_given;  // what the dialog does not show stays as it was
    QComboBox* m_maxHits = nullptr;
    QComboBox* m_encoding = nullptr;
    QCheckBox* m_skipDuplicates = nullptr;
    QCheckBox* m_formulaGuard = nullptr;
    QCheckBox* m_history = nullptr;
    QSpinBox* m_parallelIds = nullptr;
    QLabel* m_parallelHint = nullptr;
    QList<QLineEdit*> m_appIds;
    QCheckBox* m_showAppIds = nullptr;
    QWidget* m_lastField = nullptr;  // the field before the buttons in the tab order
};

}  // namespace kobarin
