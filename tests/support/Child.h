#pragma once

#include <QObject>
#include <QString>

namespace kobarin::test {

// A named control of a window or dialog; a missing one ends the test run with its name.
template <typename T>
T* Child(const QObject* root, const char* name) {
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) {
        qFatal("missing control %s", name);
    }
    return found;
}

}  // namespace kobarin::test
