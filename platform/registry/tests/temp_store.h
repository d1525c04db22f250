// A registry store of its own for each test: a fresh temporary folder named
// by TYX_REGISTRY_DIR while the test runs, removed afterwards.
#pragma once

#include "platform/registry/registry.h"
#include "platform/registry/store.h"
#include "platform/testing/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class TempStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::make_unique<tyx::testing::TempDir>("tyx-registry-test");
        // Below the temporary folder, so that the store has to create it.
        folder_ = dir_->Path() + "/store";
        ::setenv("TYX_REGISTRY_DIR", folder_.c_str(), 1);
    }

    void TearDown() override
    {
        ::unsetenv("TYX_REGISTRY_DIR");
        dir_.reset();
    }

    const std::string& Folder() const { return folder_; }
    const std::string& TempRoot() const { return dir_->Path(); }
    std::string HivePath(const char* name) const { return folder_ + "/" + name + ".reg"; }

    static std::string ReadFile(const std::string& path) { return tyx::testing::ReadFile(path); }
    static void WriteFile(const std::string& path, std::string_view bytes) { tyx::testing::WriteFile(path, bytes); }
    static bool Exists(const std::string& path) { return tyx::testing::Exists(path); }

    // Runs `body` in a forked child; its return value is the exit code.
    template <class F> static pid_t Spawn(F&& body)
    {
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(body());
        return pid;
    }

    static int Wait(pid_t pid)
    {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // A hive as a fresh reader sees it on disk, without this process's cache.
    static std::unique_ptr<tyx::registry::Key> LoadHiveFile(const std::string& path, tyx::registry::Hive hive)
    {
        tyx::registry::RegDocument document;
        tyx::registry::RegParseError error;
        if (!tyx::registry::ParseRegText(ReadFile(path), document, error)) {
            ADD_FAILURE() << path << ":" << error.line << ": " << error.message;
            return nullptr;
        }
        auto root = std::make_unique<tyx::registry::Key>();
        for (const auto& section : document.sections) {
            EXPECT_EQ(section.hive, hive);
            tyx::registry::ApplyRegSection(*root, section);
        }
        return root;
    }

private:
    std::unique_ptr<tyx::testing::TempDir> dir_;
    std::string folder_;
};

inline std::vector<BYTE> Bytes(std::string_view s)
{
    return std::vector<BYTE>(s.begin(), s.end());
}

// UTF-16 LE bytes of a text, NULs within it included.
inline std::vector<BYTE> Wide(std::u16string_view s)
{
    std::vector<BYTE> out;
    for (char16_t c : s) {
        out.push_back(static_cast<BYTE>(c & 0xFF));
        out.push_back(static_cast<BYTE>(c >> 8));
    }
    return out;
}
