# The editor's hot paths through the real application, headless: a large
# product opened into its tree, a selection that shows the pages, one
# keystroke in a page; each against a bare Qt widget doing the same.
if(TARGET tyx_shell AND TARGET tyx_pages)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  tyx_bench(editor DEPS tyx_editor Qt6::Widgets Qt6::Test)
  tyx_resources(bench_editor ${PROJECT_SOURCE_DIR}/Tools/TYXEditor/res/TYXEditor.rc)
endif()
