// A temporary folder per test, files in it, and programs run as a user runs
// them (their exit code, standard output and standard error).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/testing/temp_dir.h"

using tyx::testing::RunResult;

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override { dir_ = std::make_unique<tyx::testing::TempDir>("tyx-register-test"); }
    void TearDown() override { dir_.reset(); }

    const std::string& Root() const { return dir_->Path(); }

    static std::string ReadFile(const std::string& path) { return tyx::testing::ReadFile(path); }
    static void WriteFile(const std::string& path, std::string_view bytes) { tyx::testing::WriteFile(path, bytes); }
    static bool Exists(const std::string& path) { return tyx::testing::Exists(path); }

    RunResult Run(const std::string& program, const std::vector<std::string>& args)
    {
        return tyx::testing::RunProgram(program, args, Root());
    }

private:
    std::unique_ptr<tyx::testing::TempDir> dir_;
};
