#pragma once

#include <QDialog>

#include "job/JobSpec.h"

class QCheckBox;
class QComboBox;

namespace kobarin {

// The job options: hits per genre, the CSV's encoding, and whether duplicates are skipped.
class OptionsDialog final : public QDialog {
    Q_OBJECT

public:
    explicit OptionsDialog(const JobOptions& options, QWidget* parent = nullptr);

    // The options as the dialog's choices now stand.
    JobOptions options() const;

private:
    QComboBox* m_maxHits = nullptr;
    QComboBox* m_encoding = nullptr;
    QCheckBox* m_skipDuplicates = nullptr;
};

}  // namespace kobarin
