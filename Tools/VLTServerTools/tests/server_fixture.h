// Fixtures of the server tests: temporary folders, a registry of the test
// process, the command-line tools run as a client runs them, and luminaire
// databases made with the database layer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Tools/VLTServerTools/database.h"
#include "luminaire/interfaces.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/win/text.h"
#include "storage/global_storage.h"

// Declared here so RunTool can copy the test process's own environment into the child's.
extern char** environ;

namespace servertest {

// Uses TMPDIR when it is set and not empty, otherwise /tmp. mkdtemp rewrites the six X's in place,
// which is why the pattern is a mutable string passed through data(). Any failure aborts the whole
// test process instead of returning a path.
inline std::string MakeTempDir(const char* tag)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
}

// Owns one fresh folder for its lifetime. Copying is deleted, so only one destructor ever removes
// a given folder.
class TempDir {
public:
    TempDir() : path_(MakeTempDir("server-test")) {}
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor; such a
        // failure is ignored.
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // The same path as File, converted to UTF-16 for the COM-style calls that take wide strings.
    std::u16string File16(const std::string& name) const { return Utf8ToUtf16(File(name)); }
    // The names in the folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // directory_iterator gives no defined order, so sorting lets two listings be compared with
        // ==. The failure tests compare a listing taken before a call with one taken after it.
        for (const auto& e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

// The registry of this process: a fresh folder, set before the first
// registry call, removed at exit.
inline const std::string& ProcessRegistry()
{
    // Function-local statics run once, on the first call. The static TempDir's destructor removes
    // the folder at process exit.
    static const TempDir dir;
    // The comma expression runs setenv and yields true, so the variable is set exactly once. The
    // overwrite flag 1 replaces any value the process inherited.
    static const bool set = (setenv("TYX_REGISTRY_DIR", dir.Path().c_str(), 1), true);
    (void)set;
    return dir.Path();
}

struct ToolResult {
    // Stays -1 when posix_spawn fails, which keeps "never ran" apart from every real exit status
    // (0 to 255).
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline std::string ReadFile(const std::string& path)
{
    // A missing or unreadable file gives an empty string, because nothing is streamed from a
    // failed ifstream.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a program with TYX_REGISTRY_DIR set to `registry`, in `workDir`
// (whose files "tool.out" and "tool.err" catch its output).
inline ToolResult RunTool(const std::string& exe, const std::vector<std::string>& args, const std::string& registry,
                          const std::string& workDir)
{
    // Copies every variable except any inherited TYX_REGISTRY_DIR. rfind(prefix, 0) is a prefix
    // test. The child then sees exactly one entry, the one for `registry`.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string_view(*e).rfind("TYX_REGISTRY_DIR=", 0) != 0) env.emplace_back(*e);
    env.push_back("TYX_REGISTRY_DIR=" + registry);
    std::vector<char*> envp;
    // envp and argv point into the strings of env and argStrings, so those vectors must not change
    // until posix_spawn returns.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // argv[0] is the executable path itself, followed by the given arguments.
    std::vector<std::string> argStrings{exe};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string outPath = workDir + "/tool.out", errPath = workDir + "/tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are redirected to files in workDir. O_TRUNC drops any output left by an
    // earlier run.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
    pid_t pid = 0;
    ToolResult result;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // On a spawn failure the result keeps exitCode -1 and empty output.
    if (rc != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal is reported as 128 plus the signal number; for example, SIGKILL
    // (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    // The capture files are removed, so a later listing of workDir shows only what the tool itself
    // wrote.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}

inline std::string Quote(const std::string& path)
{
    // Wraps the path in double quotes exactly as given; nothing inside it is escaped.
    return "\"" + path + "\"";
}

// ---- objects and databases

template <class I>
ComPtr<I> CreateObject(REFCLSID clsid)
{
    ComPtr<I> object;
    // EXPECT rather than ASSERT because the function returns a value. On failure the test goes on
    // with a null object.
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, kTyxCreateContext, IidOf<I>, object.ReleaseAndGetVoidAddressOf()), S_OK);
    return object;
}

// The compound file an object saves itself to, as SQL blob text (X'...').
inline std::string StorageBlob(IUnknown* object)
{
    // Saves the object through IPersistStorage into a storage held in a memory block, then writes
    // every byte as two hex digits. The result is spliced into INSERT statements as a blob
    // literal.
    ComPtr<IPersistStorage> persist;
    EXPECT_EQ(object->QueryInterface(IID_IPersistStorage, persist.ReleaseAndGetVoidAddressOf()), S_OK);
    CGlobalStorage block;
    {
        ComPtr<IStorage> storage;
        EXPECT_EQ(block.CreateStorage(&storage, FALSE), S_OK);
        EXPECT_EQ(persist->Save(storage.Get(), FALSE), S_OK);
        EXPECT_EQ(persist->SaveCompleted(nullptr), S_OK);
        EXPECT_EQ(storage->Commit(0), S_OK);
    }
    const auto* bytes = static_cast<const unsigned char*>(block.Lock());
    std::string hex = "X'";
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (SIZE_T i = 0; i < block.GetSize(); ++i) {
        // High nibble first, then low nibble; for example, the byte 0xA5 becomes "A5".
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0xF];
    }
    block.Unlock();
    return hex + "'";
}

inline HRESULT ExecSql(CDatabaseBase& db, const std::u16string& sql)
{
    CQueryBase query;
    // If SetSqlText fails, its code is returned and nothing is executed.
    HRESULT hr = query.SetSqlText(db, sql.c_str());
    return SUCCEEDED(hr) ? query.Execute() : hr;
}

// A database whose table Products holds `rows` ("<article>, <value>"), with
// the stored query Get_TYX over it unless `getTyx` is empty.
inline void MakeDatabase(const std::string& path, const std::vector<std::string>& rows,
                         const std::u16string& getTyx = u"SELECT Data FROM Products WHERE ArticleID = ?")
{
    CDatabaseBase db;
    // ASSERT in a void function only returns early. The calling test keeps running but records the
    // failure.
    ASSERT_EQ(db.CreateDatabaseFile(Utf8ToUtf16(path).c_str(), 0), S_OK);
    ASSERT_EQ(ExecSql(db, u"CREATE TABLE Products (ArticleID INTEGER, Data BLOB)"), S_OK);
    for (const std::string& row : rows)
        ASSERT_EQ(ExecSql(db, u"INSERT INTO Products VALUES (" + Utf8ToUtf16(row) + u")"), S_OK);
    // Passing an empty query skips creating Get_TYX; the "no stored query" failure case depends on
    // this.
    if (!getTyx.empty()) {
        ASSERT_EQ(db.CreateStoredQuery(getTyx.c_str(), u"Get_TYX"), S_OK);
    }
}

inline std::u16string ConnectionString(const std::string& path)
{
    return u"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + Utf8ToUtf16(path) + u";";
}

inline std::u16string Manufacturer(IDispatch* product)
{
    ComPtr<IProduct> p;
    if (!product || FAILED(product->QueryInterface(IID_IProduct, p.ReleaseAndGetVoidAddressOf()))) return u"<none>";
    com::BStr name;
    if (FAILED(p->get_Manufacturer(name.ReleaseAndGetAddressOf()))) return u"<failed>";
    return std::u16string(name.View());
}

}  // namespace servertest
