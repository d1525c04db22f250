# Build conventions shared by every folder: one library per folder, its
# sources globbed, its tests in tests/ as one executable per *_test.cpp.

find_program(TYX_CCACHE ccache)
if(TYX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TYX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TYX_CCACHE})
endif()

add_library(tyx_options INTERFACE)
target_compile_options(tyx_options INTERFACE -Wall -Wextra)
# g++ would give inline variables (the interface identifiers) process-wide
# unique binding, and the loader never unloads a library that defines one.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(tyx_options INTERFACE -fno-gnu-unique)
  # g++ 12 warns falsely about overlapping copies inside std::string when it
  # inlines operator+ (GCC bug 105329).
  if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(tyx_options INTERFACE -Wno-restrict)
  endif()
endif()
if(TYX_WERROR)
  target_compile_options(tyx_options INTERFACE -Werror)
endif()
if(TYX_SANITIZE)
  target_compile_options(tyx_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -O1)
  target_link_options(tyx_options INTERFACE -fsanitize=address,undefined)
endif()

# tyx_library(<name> SHARED|STATIC [DEPS <targets>...])
# Sources are the folder's *.cpp files; headers are included as
# "platform/win/...", relative to the project root.
function(tyx_library name type)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    # A folder whose first source is still being written.
    message(STATUS "${name}: no sources yet, not built")
    return()
  endif()
  add_library(${name} ${type} ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE tyx_options)
endfunction()

# tyx_program(<name> [SOURCES <files>...] [DEPS <targets>...])
function(tyx_program name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} tyx_options)
endfunction()

# tyx_tests(<label> DEPS <targets>... [MAIN <file>])
# Every tests/*_test.cpp becomes one test program; the other tests/*.cpp
# files are shared fixtures linked into each of them. The test cases are
# registered with ctest under <label>. MAIN names a source with its own
# main() to use in place of GoogleTest's.
function(tyx_tests label)
  if(NOT TYX_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "MAIN" "DEPS" ${ARGN})
  set(main GTest::gtest_main)
  if(A_MAIN)
    set(main)
    get_filename_component(A_MAIN ${A_MAIN} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  get_filename_component(lib ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(REMOVE_ITEM support ${tests} ${A_MAIN} "")
  set(targets)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    set(exe ${label}_${lib}_${n})
    add_executable(${exe} ${t} ${support} ${A_MAIN})
    target_link_libraries(${exe} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock ${main} tyx_options)
    target_compile_definitions(${exe} PRIVATE
      TYX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TYX_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/testdata"
      TYX_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${label}
      TEST_PREFIX "${lib}.")
    list(APPEND targets ${exe})
  endforeach()
  # The caller may add dependencies or definitions to the test programs.
  set(TYX_LAST_TEST_TARGETS ${targets} PARENT_SCOPE)
endfunction()

# ---- fuzz targets ----
# With TYX_FUZZ (clang only) every library is built with the coverage that
# libFuzzer steers by, and with the sanitizers, so that a long run finds what
# the inputs can reach.
if(TYX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TYX_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  target_compile_options(tyx_options INTERFACE -fsanitize=fuzzer-no-link -g)
  if(NOT TYX_SANITIZE)
    target_compile_options(tyx_options INTERFACE
      -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1)
    target_link_options(tyx_options INTERFACE -fsanitize=address,undefined)
  endif()
endif()

# tyx_fuzz(<name> SOURCE <file> DEPS <targets>... [MUTATIONS <count>] [LABEL <label>])
# A fuzz target: <file>, in the folder's tests/fuzz/, defines
# LLVMFuzzerTestOneInput (see platform/testing/fuzz.h); its seed inputs are
# the files of tests/fuzz/corpus/<name>/. The program is fuzz_<name>, and
# ctest runs it as fuzz.<name> (label: LABEL, else the project folder the
# library lies in, such as "platform").
# - Test build: linked with platform/testing/fuzz_replay.cpp, which runs
#   every seed and then <count> (default 4000) mutations of them, the same
#   ones on every run.
# - TYX_FUZZ: a libFuzzer program, for long runs by hand (docs/fuzzing.md);
#   its ctest is a short run that keeps what it finds in the build folder.
function(tyx_fuzz name)
  if(NOT TYX_TESTS AND NOT TYX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "SOURCE;MUTATIONS;LABEL" "DEPS" ${ARGN})
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/${A_SOURCE})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  if(NOT A_SOURCE OR NOT EXISTS ${src})
    message(FATAL_ERROR "tyx_fuzz(${name}): SOURCE must name a file in ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz")
  endif()
  if(NOT IS_DIRECTORY ${corpus})
    message(FATAL_ERROR "tyx_fuzz(${name}): no seed corpus in ${corpus}")
  endif()
  if(NOT A_MUTATIONS)
    set(A_MUTATIONS 4000)
  endif()
  if(NOT A_LABEL)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" A_LABEL "${rel}")
  endif()
  set(exe fuzz_${name})
  if(TYX_FUZZ)
    add_executable(${exe} ${src})
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    set(found ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${name}-found)
    file(MAKE_DIRECTORY ${found})
    add_test(NAME fuzz.${name}
      COMMAND ${exe} -seed=1 -runs=${A_MUTATIONS} -max_total_time=60
              -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${found} ${corpus})
  else()
    add_executable(${exe} ${src} ${PROJECT_SOURCE_DIR}/platform/testing/fuzz_replay.cpp)
    add_test(NAME fuzz.${name}
      COMMAND ${exe} --corpus ${corpus} --mutations ${A_MUTATIONS} --crash-dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  target_link_libraries(${exe} PRIVATE ${A_DEPS} tyx_options)
  set_tests_properties(fuzz.${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT 120)
endfunction()
