# The editor's Eulumdat export against the same lines written with iostream
# number formatting.
if(TARGET tyx_shell)
  tyx_bench(ldt_writer DEPS tyx_editor)
endif()
