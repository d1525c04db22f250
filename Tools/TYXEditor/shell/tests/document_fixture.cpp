// The run-time classes of the document fixture, defined once for all the
// test sources that include it.
#include "Tools/TYXEditor/shell/tests/document_fixture.h"

namespace doc_test {

IMPLEMENT_DYNCREATE(HookDoc, CTYXEditorDoc)
IMPLEMENT_DYNCREATE(HintView, CView)
IMPLEMENT_DYNCREATE(MainFrame, CMDIFrameWnd)

}  // namespace doc_test
