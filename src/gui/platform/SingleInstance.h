#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

namespace kobarin {

// One running copy per user: a lock file in the temp folder. A lock left by a crashed copy
// is recognised by its dead process and taken over.
class SingleInstance final {
public:
    explicit SingleInstance(const QString& name);
    bool acquired() const { return m_acquired; }

private:
    std::unique_ptr<QLockFile> m_lock;
    bool m_acquired = false;
};

}  // namespace kobarin
