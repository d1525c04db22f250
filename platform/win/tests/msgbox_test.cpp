/*
 * Tests message boxes without a display. DefaultMessageBoxAnswer picks the answer from the button
 * set and the default button. An installed handler receives each request, with text and caption in
 * UTF-16, and its return value becomes the answer. With no handler, the box is written to standard
 * error and the default answer returned.
 */
#include "platform/win/msgbox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(MessageBox, DefaultAnswerFollowsButtonSetAndDefaultButton) {
    struct Case {
        UINT type;
        int answer;
    };
    // A default button beyond the set falls back to the first button, and an unknown set gives
    // IDOK.
    const std::vector<Case> cases = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
        {MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, IDNO},
        {MB_YESNO, IDYES},
        {MB_RETRYCANCEL | MB_DEFBUTTON3, IDRETRY},  // no third button: the first
        {0x0000000E, IDOK},                         // unknown set
    };
    for (const Case& c : cases) EXPECT_EQ(win::DefaultMessageBoxAnswer(c.type), c.answer) << std::hex << c.type;
}

TEST(MessageBox, InstalledHandlerSeesTheRequestAndAnswers) {
    std::vector<MessageBoxRequest> asked;
    MessageBoxHandler previous = SetMessageBoxHandler([&](const MessageBoxRequest& r) {
        asked.push_back(r);
        return IDRETRY;
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"Report", u"Bulwark failed", MB_ABORTRETRYIGNORE), IDRETRY);
    EXPECT_EQ(MessageBoxA(nullptr, "Gr\xfc\xdf", nullptr, MB_OK | MB_ICONEXCLAMATION), IDRETRY);
    // Puts the previous handler back before the assertions, so a failing ASSERT cannot leave this
    // handler installed for later tests.
    SetMessageBoxHandler(std::move(previous));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, u"Report");
    EXPECT_EQ(asked[0].caption, u"Bulwark failed");
    EXPECT_EQ(asked[0].type, MB_ABORTRETRYIGNORE);
    EXPECT_EQ(asked[1].text, u"Gr\u00fc\u00df");  // Windows-1252
    // A null caption reaches the handler as an empty string.
    EXPECT_TRUE(asked[1].caption.empty());
}

TEST(MessageBox, WithoutHandlerWritesToStandardErrorAndTakesTheDefault) {
    testing::internal::CaptureStderr();
    const int answer = MessageBoxW(nullptr, u"No Manufacturer Name specified", u"Error in Register.ini", MB_OK);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, IDOK);
    // The caption, a colon and the text, on one line.
    EXPECT_EQ(written, "Error in Register.ini: No Manufacturer Name specified\n");
}

}  // namespace
