// Linked into every googletest program: once the results are written, the program ends as the
// programs themselves end (EndProcess), so that it cannot hang on Windows after its last test.
#include <gtest/gtest.h>

#include "../../src/core/platform/ProcessEnd.h"

namespace {

class EndAfterLastTest final : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unitTest) override {
        kobarin::EndProcess(unitTest.Passed() ? 0 : 1);
    }
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndAfterLastTest);
    return true;
}();

}  // namespace
