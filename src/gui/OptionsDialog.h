#pragma once

#include <QDialog>
#include <functional>

#include "job/Job.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace kobarin {

// The job options: hits per genre, the CSV's encoding, whether duplicates are skipped, and
// whether CSV values are kept from being taken for formulas, and how many application IDs are
// used at once.
class OptionsDialog final : public QDialog {
    Q_OBJECT

public:
    explicit OptionsDialog(const JobOptions& options, QWidget* parent = nullptr);

    // The options as the dialog's choices now stand.
    JobOptions options() const;

    // Adds "ジャンル表を更新", which calls refresh with the dialog as the parent.
    void offerGenreRefresh(std::function<void(QWidget* parent)> refresh);

private:
    const JobOptions m_given;  // what the dialog does not show stays as it was
    QComboBox* m_maxHits = nullptr;
    QComboBox* m_encoding = nullptr;
    QCheckBox* m_skipDuplicates = nullptr;
    QCheckBox* m_formulaGuard = nullptr;
    QSpinBox* m_parallelIds = nullptr;
};

}  // namespace kobarin
