# The PhotometricObj's intensity table page of a large distribution, shown
# by a click in the editor's tree, against a bare QTreeWidget filled with the
# same cells.
if(TARGET tyx_shell AND TARGET tyx_pages)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  tyx_bench(intensity_page DEPS tyx_editor Qt6::Widgets)
  tyx_resources(bench_intensity_page ${PROJECT_SOURCE_DIR}/Tools/TYXEditor/res/TYXEditor.rc)
endif()
