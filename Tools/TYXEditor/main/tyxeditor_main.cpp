// TYXEditor: edits luminaire products in TYX files.
#include "Tools/TYXEditor/shell/editor_app.h"

namespace {
CTYXEditorApp theApp;
}

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
