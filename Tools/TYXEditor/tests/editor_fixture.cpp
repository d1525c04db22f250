// The run-time classes of the editor fixture, defined once for all the
// test sources that include it.
#include "Tools/TYXEditor/tests/editor_fixture.h"

namespace editor_test {

IMPLEMENT_DYNCREATE(HookedEditorDoc, CTYXEditorDoc)

}  // namespace editor_test
