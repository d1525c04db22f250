# The LampData Color page through the real editor: one spectrum cell typed
# to the redrawn preview with new indices, against a bare QTableWidget whose
# change handler does the same colour work and paints a plain widget.
if(TARGET tyx_shell AND TARGET tyx_pages)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  tyx_bench(lamp_data_color DEPS tyx_editor Qt6::Widgets)
  tyx_resources(bench_lamp_data_color ${PROJECT_SOURCE_DIR}/Tools/TYXEditor/res/TYXEditor.rc)
endif()
