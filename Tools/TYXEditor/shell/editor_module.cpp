/*
 * The process's one module object, built on its first use.
 */
#include "Tools/TYXEditor/shell/editor_module.h"

CTYXEditorModule& EditorModule()
{
    static CTYXEditorModule module;
    return module;
}
