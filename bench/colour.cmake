# The colour library: colour temperature and rendering of a measured spectrum.
if(TARGET colour)
  tyx_bench(colour DEPS colour)
endif()
