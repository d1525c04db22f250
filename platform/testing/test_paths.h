// Where a test program finds the project's sources, its test data and its own
// build folder. The build writes these answers into a small source of each
// test program, so that the tests themselves compile the same in every
// checkout and a compiler cache serves them all.
#pragma once

#include <string>

namespace tyx::testing {

// The project's source folder, such as "/home/me/tyx".
const std::string& SourceDir();
// The project's test data, SourceDir() + "/testdata".
const std::string& TestDataDir();
// The build folder of the test program, where the programs it starts lie.
const std::string& TestBinaryDir();

}  // namespace tyx::testing
