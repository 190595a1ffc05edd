#pragma once

#include <QtTest>

#include "../../src/core/platform/ProcessEnd.h"

// QTEST_MAIN and QTEST_GUILESS_MAIN, ending the test program as the programs themselves end
// (EndProcess), so that it cannot hang on Windows after its last test.
#define KOBARIN_QTEST_MAIN_WRAPPER(TestObject, ...)                        \
    static int RunTestObject(int argc, char* argv[]) {                     \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        __VA_ARGS__                                                        \
        TestObject tc;                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                         \
        return QTest::qExec(&tc, argc, argv);                              \
    }                                                                      \
    int main(int argc, char* argv[]) {                                     \
        return kobarin::EndProcess(RunTestObject(argc, argv));             \
    }

#define KOBARIN_QTEST_MAIN(TestObject) KOBARIN_QTEST_MAIN_WRAPPER(TestObject, QTEST_MAIN_SETUP())
#define KOBARIN_QTEST_GUILESS_MAIN(TestObject) \
    KOBARIN_QTEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(QCoreApplication))
