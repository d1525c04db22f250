// Parcelor's application object: one modal package dialog, then the end.
#pragma once

#include "platform/ui/app.h"

class PackagerApp : public CWinApp {
public:
    PackagerApp();

    BOOL InitInstance() override;
    int ExitInstance() override;

protected:
    DECLARE_MESSAGE_MAP()
};
