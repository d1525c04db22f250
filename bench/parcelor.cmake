# The package writer against libgsf's compound-file writer over the same
# folder.
if(TARGET parcelor_core)
  tyx_bench(parcelor DEPS parcelor_core PkgConfig::GSF)
endif()
