# The editor's File Open of a large product at growing sizes, headless,
# against the luminaire objects opening the same TYX file alone: time and
# peak memory.
if(TARGET tyx_shell AND TARGET tyx_pages)
  find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
  tyx_bench(editor_open DEPS tyx_editor Qt6::Widgets Qt6::Test)
  tyx_resources(bench_editor_open ${PROJECT_SOURCE_DIR}/Tools/TYXEditor/res/TYXEditor.rc)
endif()
