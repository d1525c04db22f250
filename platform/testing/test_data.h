// The project's own test data (testdata/, whose README names each file's
// origin and licence), for tests and benchmarks: the build gives their
// programs its folder (test_paths.h).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include "platform/testing/test_paths.h"

namespace tyx::testing {

// The path of a file or folder of the test data, such as "ldt/absolute.ldt".
// A missing one throws with its path, so that a test whose fixture is gone
// fails saying which.
inline std::string TestData(const std::string& relative)
{
    const std::string path = ::tyx::testing::TestDataDir() + "/" + relative;
    if (!std::filesystem::exists(path)) throw std::runtime_error("test data missing: " + path);
    return path;
}

}  // namespace tyx::testing
