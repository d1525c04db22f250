/*
 * Tests the Bulwark reports and trace lines through a fixture that isolates them. The fixture
 * points the registry and log environment variables into a temporary folder. It replaces the
 * message box with a handler that records each request and answers from a queue. It also sets a
 * trace context whose category records every line written to it. A failed condition is checked to
 * give one "ASSERT" record in bulwark.log and an abort/retry/ignore box. Trace lines are checked
 * to go only to the context's category. The box answers are checked in forked child processes,
 * because abort and retry end the process.
 */
#include "Tools/VLTServerTools/assertion_reporter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "platform/com/comobject.h"
#include "platform/com/objbase.h"
#include "platform/testing/temp_dir.h"
#include "platform/win/msgbox.h"

namespace {

using tyx::testing::Exists;
using tyx::testing::ReadFile;
using tyx::testing::TempDir;

// A category of our own, so that trace lines can be read back as written.
class RecordingCategory final : public com::ComObject<RecordingCategory, IBulwarkCategory> {
public:
    HRESULT GetName(BSTR* name) override
    {
        *name = SysAllocString(u"TEST");
        return S_OK;
    }
    HRESULT Write(BSTR text) override
    {
        written.emplace_back(com::ViewOf(text));
        // The returned E_FAIL is never checked; only the collected text is compared.
        return E_FAIL;  // the reporter does not look at it
    }
    std::vector<std::u16string> written;
};

// A class factory that cannot make anything: the logger missing.
class NoLoggerFactory final : public com::ComObject<NoLoggerFactory, IClassFactory> {
public:
    // Registered under CLSID_Bulwark by one test, so that creating the logger fails.
    HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

class ReporterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both folders live in the temporary folder, so the log can be read back and checked for
        // existence.
        setenv("TYX_REGISTRY_DIR", (dir_ / "registry").c_str(), 1);
        setenv("TYX_LOG_DIR", (dir_ / "log").c_str(), 1);
        // Records every box. An empty queue answers IDIGNORE, so a report returns to the test.
        previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& r) {
            boxes_.push_back(r);
            if (answers_.empty()) return IDIGNORE;
            const int answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
        // This context gives the "a.cpp(12) : " prefix seen in the expectations below.
        vlt::SetTraceContext(category_.Get(), u"a.cpp", 12);
    }
    void TearDown() override
    {
        vlt::SetTraceContext(nullptr, u"", 0);
        SetMessageBoxHandler(std::move(previous_));
        unsetenv("TYX_LOG_DIR");
    }

    std::string LogPath() const { return dir_ / "log/bulwark.log"; }
    // The records of the log without their time stamps.
    std::vector<std::string> LogRecords() const
    {
        std::vector<std::string> records;
        const std::string text = ReadFile(LogPath());
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            records.push_back(text.substr(start + 25, end - start - 25));
        // The log must end with a line feed, with no partial record left over.
        EXPECT_EQ(start, text.size());
        return records;
    }

    // Runs `report` in a child process whose box answers `answer`; its wait status.
    int StatusOfChild(int answer, void (*report)())
    {
        // The queue is set before the fork, so the child's handler sees the answer.
        answers_ = {answer};
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Core dumps are turned off, so the child ended by the retry signal leaves no core
            // file behind.
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            // The atexit handler cannot capture, so the marker path lives in a static. The file it
            // writes shows whether exit handlers ran.
            static std::string marker;
            marker = dir_ / "exit-handler-ran";
            std::atexit([] { tyx::testing::WriteFile(marker, "ran"); });
            report();
            std::exit(0);  // the way a returning report ends, exit handlers and all
        }
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        return status;
    }

    TempDir dir_{"assert-report"};
    ComPtr<RecordingCategory> category_ = RecordingCategory::Make();
    std::vector<MessageBoxRequest> boxes_;
    std::deque<int> answers_;
    MessageBoxHandler previous_;
};

TEST_F(ReporterTest, AHoldingConditionShowsAndWritesNothing)
{
    // Any nonzero condition, such as 7, counts as holding.
    BulwarkFailed(true, u"x is %d", 0);
    BulwarkFailed(7, u"x is %d", 0);
    BulwarkFailedA(true, "x is %d", 0);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_FALSE(Exists(LogPath()));
    EXPECT_TRUE(category_->written.empty());
}

TEST_F(ReporterTest, AFailureIsLoggedUnderAssertThenShownAndIgnoreReturns)
{
    BulwarkFailed(false, u"x is %d", 0);
    BulwarkFailedA(false, "x is %s", "0");
    BulwarkFailedText(u"x is 0");
    BulwarkFailedTextA("x is 0");

    ASSERT_EQ(boxes_.size(), 4u);
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        // The formatted calls give the text unchanged, while the Text calls append "\n". In the
        // log, the line feed is written as the escape "\\n".
        const std::u16string expected = i < 2 ? u"a.cpp(12) : Bulwark failed : x is 0" : u"a.cpp(12) : Bulwark failed : x is 0\n";
        EXPECT_EQ(boxes_[i].text, expected) << i;
        EXPECT_EQ(boxes_[i].caption, u"Bulwark failed");
        EXPECT_EQ(boxes_[i].type, MB_ABORTRETRYIGNORE);
    }
    const std::vector<std::string> records = LogRecords();
    const std::vector<std::string> expected = {
        "ASSERT a.cpp(12) : Bulwark failed : x is 0",
        "ASSERT a.cpp(12) : Bulwark failed : x is 0",
        "ASSERT a.cpp(12) : Bulwark failed : x is 0\\n",
        "ASSERT a.cpp(12) : Bulwark failed : x is 0\\n",
    };
    EXPECT_EQ(records, expected);
    EXPECT_TRUE(category_->written.empty());  // reports do not go to the trace category
}

TEST_F(ReporterTest, ALineBreakInTheTextStaysInOneRecord)
{
    BulwarkFailed(false, u"first\r\nsecond\n%s", u"third");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, u"a.cpp(12) : Bulwark failed : first\r\nsecond\nthird");
    // Line breaks are escaped in the log, so the text stays one record.
    EXPECT_EQ(LogRecords(), std::vector<std::string>{"ASSERT a.cpp(12) : Bulwark failed : first\\r\\nsecond\\nthird"});
}

TEST_F(ReporterTest, LongTextsAreCutTo511Characters)
{
    const std::u16string longText(700, u'y');
    BulwarkFailed(false, u"%s", longText);
    BulwarkFailedText(longText.c_str());
    TraceMessage(u"%s", longText);
    TraceInfo(longText.c_str());
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].text.size(), 511u);
    EXPECT_EQ(boxes_[1].text.size(), 511u);
    EXPECT_EQ(boxes_[1].text.back(), u'y');  // the text was cut, so its line feed went with it
    ASSERT_EQ(category_->written.size(), 2u);
    // TraceMessage writes the bare text, cut to 511 units. TraceInfo adds its prefix, and the
    // whole line is still cut to 511.
    EXPECT_EQ(category_->written[0], longText.substr(0, 511));
    EXPECT_EQ(category_->written[1].size(), 511u);
}

TEST_F(ReporterTest, AMissingLoggerShowsOnlyItsOwnBox)
{
    ComPtr<NoLoggerFactory> factory = NoLoggerFactory::Make();
    DWORD cookie = 0;
    // The reporter's logger lookup now reaches a factory that cannot create anything.
    ASSERT_EQ(CoRegisterClassObject(CLSID_Bulwark, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    BulwarkFailed(false, u"x is %d", 0);
    CoRevokeClassObject(cookie);

    ASSERT_EQ(boxes_.size(), 1u);
    // With no logger, a single exclamation OK box is shown instead of the report box, and no log
    // is written.
    EXPECT_EQ(boxes_[0].text, u"BULWARK nicht registriert");
    EXPECT_EQ(boxes_[0].caption, u"Bulwark failed");
    EXPECT_EQ(boxes_[0].type, MB_ICONEXCLAMATION | MB_OK);
    EXPECT_FALSE(Exists(LogPath()));
}

TEST_F(ReporterTest, TraceLinesGoToTheContextsCategory)
{
    TraceMessage(u"%s=%d", u"count", 3);
    TraceInfo(u"ready");
    TraceMessageA("%s", "Gr\xfc\xdf");
    TraceInfoA("%c%c", '\xe4', 'x');
    vlt::SetTraceContext(category_.Get(), u"loader.cpp", 7);
    // 2.25 with "%.1f" traces to "2.2".
    TraceInfo(u"%.1f", 2.25);
    // TraceMessage writes the formatted text bare, TraceInfo prefixes "file(line) : INFO : ", and
    // narrow input is converted to UTF-16.
    const std::vector<std::u16string> expected = {
        u"count=3", u"a.cpp(12) : INFO : ready", u"Gr\u00fc\u00df", u"a.cpp(12) : INFO : \u00e4x",
        u"loader.cpp(7) : INFO : 2.2",
    };
    EXPECT_EQ(category_->written, expected);

    // Sets the context to this file and the line of the macro. ends_with is used because the file
    // part may carry a folder path.
    VLT_TRACE_HERE(category_.Get());
    const int line = __LINE__ - 1;
    TraceInfo(u"here");
    const std::u16string here = u"assert_report_test.cpp(" + Utf8ToUtf16(std::to_string(line)) + u") : INFO : here";
    EXPECT_TRUE(category_->written.back().ends_with(here)) << Utf16ToUtf8(category_->written.back());
    // Removes the "here" line, so the size check below counts only the expected lines.
    category_->written.pop_back();

    vlt::SetTraceContext(nullptr, u"a.cpp", 12);  // no category: trace lines go nowhere
    TraceMessage(u"lost");
    EXPECT_EQ(category_->written.size(), expected.size());
    EXPECT_FALSE(Exists(LogPath()));
}

TEST_F(ReporterTest, AbortEndsAtOnceWithMinusOneAndRetryBreaks)
{
    // Abort ends the child with exit status 255 (-1) and skips exit handlers, but the log record
    // is already written.
    const int aborted = StatusOfChild(IDABORT, [] { BulwarkFailed(false, u"x is %d", 0); });
    ASSERT_TRUE(WIFEXITED(aborted)) << aborted;
    EXPECT_EQ(WEXITSTATUS(aborted), 255);
    EXPECT_FALSE(Exists(dir_ / "exit-handler-ran"));
    EXPECT_EQ(LogRecords().size(), 1u);  // written before the box

    // Retry ends the child with SIGTRAP.
    const int retried = StatusOfChild(IDRETRY, [] { BulwarkFailedText(u"x is 0"); });
    ASSERT_TRUE(WIFSIGNALED(retried)) << retried;
    EXPECT_EQ(WTERMSIG(retried), SIGTRAP);

    // Ignore returns, so std::exit runs the exit handlers and writes the marker file.
    const int ignored = StatusOfChild(IDIGNORE, [] { BulwarkFailedText(u"x is 0"); });
    ASSERT_TRUE(WIFEXITED(ignored)) << ignored;
    EXPECT_EQ(WEXITSTATUS(ignored), 0);
    EXPECT_TRUE(Exists(dir_ / "exit-handler-ran"));
}

}  // namespace
