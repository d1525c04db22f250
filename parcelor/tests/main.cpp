// Parcelor's test programs: headless, with the settings in a temporary
// registry store, and the --screenshot FILE option of the test kit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/ui/testing.h"

int main(int argc, char** argv)
{
    // --screenshot FILE: the dialog test writes a picture of the dialog.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            ui::testing::SetScreenshotPath(argv[++i]);
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::testing::TempDir registry;
    setenv("TYX_REGISTRY_DIR", registry.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    ui::testing::ShutdownApplication();
    return result;
}
