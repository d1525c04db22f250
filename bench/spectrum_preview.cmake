# The LampData Color page's spectrum preview: one spectrum change to a
# redrawn preview with new indices, against the bare colour-library work and
# a bare QPainter drawing of the same curve.
if(TARGET tyx_shell AND TARGET tyx_pages)
  find_package(Qt6 REQUIRED COMPONENTS Widgets)
  tyx_bench(spectrum_preview DEPS tyx_editor Qt6::Widgets)
  tyx_resources(bench_spectrum_preview ${PROJECT_SOURCE_DIR}/Tools/TYXEditor/res/TYXEditor.rc)
endif()
