# The luminaire objects: saving and opening a large product as a TYX file and
# as XML, the XML load against pugixml's bare parse of the same file.
if(TARGET luminaire)
  pkg_check_modules(BENCH_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
  tyx_bench(luminaire DEPS luminaire platform_stg PkgConfig::BENCH_PUGIXML)
endif()
