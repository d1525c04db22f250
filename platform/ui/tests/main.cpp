// The test programs of the framework: headless, with the registry store in
// a temporary folder, and the --screenshot FILE and --screenshots DIR
// options of the test kit.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/testing.h"

int main(int argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            ui::testing::SetScreenshotPath(argv[++i]);
            continue;
        }
        if (std::strcmp(argv[i], "--screenshots") == 0 && i + 1 < argc) {
            ui::testing::SetScreenshotDir(argv[++i]);
            continue;
        }
        if (std::strncmp(argv[i], "--screenshot=", 13) == 0) {
            ui::testing::SetScreenshotPath(argv[i] + 13);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    // A run under a locale that is not installed would quietly run under
    // "C" and check nothing of it.
    if (const char* wanted = std::getenv("LC_ALL"); wanted && *wanted && !std::setlocale(LC_ALL, "")) {
        std::fprintf(stderr, "the locale LC_ALL=%s is not installed (scripts/install-deps makes de_DE.UTF-8)\n",
                     wanted);
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Whatever a test saves goes to a folder of its own.
    ui::testing::TempDir registry;
    setenv("TYX_REGISTRY_DIR", registry.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    // The tests make the QApplication when they need it (once per program).
    int result = RUN_ALL_TESTS();
    ui::testing::ShutdownApplication();
    return result;
}
