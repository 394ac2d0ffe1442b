// A test of the built program: a private directory for the reports and
// other files of its runs, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "program_runner.h"

namespace test_support {

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        directory = makeTemporaryDirectory();
        ASSERT_FALSE(directory.empty()) << "cannot make a directory under /tmp";
    }
    void TearDown() override { removeTree(directory); }
    std::string path(const std::string& name) const { return directory + "/" + name; }
    std::string directory;
};

}  // namespace test_support
