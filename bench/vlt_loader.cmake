# The database loader: relational products of N data items with 4
# light-emitting objects each, read from the maker's fixture database at every
# size of bench/scaling.h, with and without its indexes, against
# the same product built with the luminaire objects' calls directly.
if(TARGET vlt_core)
  find_package(SQLite3 REQUIRED)
  tyx_bench(vlt_loader DEPS vlt_core SQLite::SQLite3)
  target_compile_definitions(bench_vlt_loader PRIVATE
    TYX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TYX_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/testdata")
endif()
