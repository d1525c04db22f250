// Parcelor: packs a folder into an ".opk" package.
#include "parcelor/packager_app.h"

namespace {
PackagerApp theApp;
}

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
