# Build conventions shared by every folder: one library per folder, its
# sources globbed, its tests in tests/ as one test program.

find_program(TYX_CCACHE ccache)
if(TYX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TYX_CCACHE})
  # The test programs' precompiled headers are cached only with this
  # sloppiness: the cache then keys them by the headers' contents.
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros ${TYX_CCACHE})
endif()

add_library(tyx_options INTERFACE)
target_compile_options(tyx_options INTERFACE -Wall -Wextra)
# LLVM's linker, where installed (scripts/install-deps does), links the
# test programs in a fraction of the time of the default one.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld TYX_HAVE_LLD)
if(TYX_HAVE_LLD)
  target_link_options(tyx_options INTERFACE -fuse-ld=lld)
endif()
# A library is linked only where its symbols are used. Debian's g++ does so by
# default, but not with -fsanitize (nor clang), and then a library that a
# program reaches only through the class table stays in the sanitizer build
# while it is dropped from the release build; the same rule everywhere makes
# the tests see what the release build ships.
target_link_options(tyx_options INTERFACE -Wl,--as-needed)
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
# A sanitizer build is optimised: a Debug one at -O1, so that it runs at a
# usable speed; RelWithDebInfo and Release keep their own level (make test is
# RelWithDebInfo with the sanitizers, so faults that show only once the
# optimiser inlines and drops code are caught there).
if(TYX_SANITIZE)
  target_compile_options(tyx_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)
  if(NOT CMAKE_BUILD_TYPE OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(tyx_options INTERFACE -O1)
  endif()
  target_link_options(tyx_options INTERFACE -fsanitize=address,undefined)
endif()
# The sanitizer build that make test runs keeps the line tables that the
# sanitizers' reports name places by (-g1), not the full debugging
# information, which doubles the objects and a fifth of the compile time.
# Its test programs' and fuzz drivers' own sources are not optimised (-O0),
# which halves their compile time; the code they test keeps its level. A
# debugging build is a Debug one.
# Its test programs also precompile their common headers (tyx_tests): only
# there, since with them precompiled g++ 12 reports false string-overflow
# warnings from the standard headers in optimised test code.
set(TYX_TEST_COMPILE_OPTIONS)
set(TYX_TEST_PRECOMPILE OFF)
if(TYX_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo")
  target_compile_options(tyx_options INTERFACE -g1)
  set(TYX_TEST_COMPILE_OPTIONS -O0)
  set(TYX_TEST_PRECOMPILE ON)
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

# The headers nearly every test source includes, precompiled once for each
# test program of the sanitizer build; tyx_tests(... PRECOMPILE <headers>)
# adds a folder's own.
set(TYX_TEST_PRECOMPILED <gtest/gtest.h> <algorithm> <filesystem> <fstream> <functional> <memory> <string> <vector>)

# tyx_tests(<label> DEPS <targets>... [MAIN <file>] [LOCALES <locales>...]
#           [APART <names>...] [PRECOMPILE <headers>...])
# The tests/*_test.cpp files of a folder are one test program,
# <label>_<lib>_tests, with the other tests/*.cpp files as shared fixtures;
# a test named in APART (app for tests/app_test.cpp) is a program of its own,
# <label>_<lib>_<name>_test, for one that embeds other resources than the
# rest. The test cases are registered with ctest under <label>, each run in
# a process of its own. MAIN names a source with its own main() to use in
# place of GoogleTest's. Each of LOCALES runs every case a second time with
# LC_ALL set to it, as <folder>.<locale>.<case>: a program that shows numbers
# must show them alike in every locale.
function(tyx_tests label)
  if(NOT TYX_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "MAIN" "DEPS;LOCALES;APART;PRECOMPILE" ${ARGN})
  set(main GTest::gtest_main)
  if(A_MAIN)
    set(main)
    get_filename_component(A_MAIN ${A_MAIN} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  get_filename_component(lib ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(REMOVE_ITEM support ${tests} ${A_MAIN} "")
  if(NOT tests)
    return()
  endif()
  set(groups)
  set(together)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${n})
    if(name IN_LIST A_APART)
      set(exe ${label}_${lib}_${n})
      list(APPEND groups ${exe})
      set(${exe}_sources ${t})
    else()
      list(APPEND together ${t})
    endif()
  endforeach()
  if(together)
    set(exe ${label}_${lib}_tests)
    list(APPEND groups ${exe})
    set(${exe}_sources ${together})
  endif()
  set(targets)
  foreach(exe ${groups})
    # The folders a test finds its files in are compiled into a source of
    # their own (platform/testing/test_paths.h), not into every test source,
    # so that those compile the same in every checkout.
    set(paths ${CMAKE_CURRENT_BINARY_DIR}/${exe}_paths.cpp)
    file(GENERATE OUTPUT ${paths} CONTENT
"#include \"platform/testing/test_paths.h\"
namespace tyx::testing {
const std::string& SourceDir() { static const std::string d = \"${PROJECT_SOURCE_DIR}\"; return d; }
const std::string& TestDataDir() { static const std::string d = \"${PROJECT_SOURCE_DIR}/testdata\"; return d; }
const std::string& TestBinaryDir() { static const std::string d = \"${CMAKE_CURRENT_BINARY_DIR}\"; return d; }
}
")
    add_executable(${exe} ${${exe}_sources} ${support} ${A_MAIN} ${paths})
    target_link_libraries(${exe} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock ${main} tyx_options)
    target_compile_options(${exe} PRIVATE ${TYX_TEST_COMPILE_OPTIONS})
    if(TYX_TEST_PRECOMPILE)
      target_precompile_headers(${exe} PRIVATE ${TYX_TEST_PRECOMPILED} ${A_PRECOMPILE})
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS ${label}
      TEST_PREFIX "${lib}.")
    foreach(locale ${A_LOCALES})
      gtest_discover_tests(${exe}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS ${label} ENVIRONMENT "LC_ALL=${locale}"
        TEST_PREFIX "${lib}.${locale}.")
    endforeach()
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

# tyx_fuzz(<name> SOURCE <file> DEPS <targets>... [SEEDS <file>] [MUTATIONS <count>]
#          [SECONDS_PER_MIB <seconds>] [LABEL <label>])
# A fuzz target: <file>, in the folder's tests/fuzz/, defines
# LLVMFuzzerTestOneInput (see platform/testing/fuzz.h) and is compiled with
# TYX_FUZZ_NAME defined to "<name>", so that one source may serve several
# targets. Its seed inputs are the files of tests/fuzz/corpus/<name>/ (small
# ones, committed) and, with SEEDS, the files that the program built from
# tests/fuzz/<file> (linked with DEPS) writes into the folder it is given:
# inputs of realistic size, made by the project's own writers, written into
# fuzz-<name>-seeds/ of the build folder whenever that program is built. The program is fuzz_<name>,
# and ctest runs it as fuzz.<name> (label: LABEL, else the project folder the
# library lies in, such as "platform"). Inputs grow to 1 MiB; each one may
# take 2 s plus SECONDS_PER_MIB (a whole number, default 20) for each MiB of
# processor time.
# - Test build: linked with platform/testing/fuzz_replay.cpp, which runs
#   every seed and then <count> (default 4000) mutations of them, the same
#   ones on every run, twelve of them grown to 64 KiB - 1 MiB.
# - TYX_FUZZ: a libFuzzer program, for long runs by hand (docs/fuzzing.md);
#   its ctest is a short run that keeps what it finds in the build folder.
set(TYX_FUZZ_MAX_LEN 1048576)
function(tyx_fuzz name)
  if(NOT TYX_TESTS AND NOT TYX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(A "" "SOURCE;SEEDS;MUTATIONS;SECONDS_PER_MIB;LABEL" "DEPS" ${ARGN})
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
  if(NOT A_SECONDS_PER_MIB)
    set(A_SECONDS_PER_MIB 20)
  endif()
  if(NOT A_LABEL)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "/.*" "" A_LABEL "${rel}")
  endif()
  set(exe fuzz_${name})
  set(corpora ${corpus})
  if(TYX_FUZZ)
    add_executable(${exe} ${src})
    target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
    target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
  else()
    # The driver is compiled once for every target.
    if(NOT TARGET tyx_fuzz_replay)
      add_library(tyx_fuzz_replay OBJECT ${PROJECT_SOURCE_DIR}/platform/testing/fuzz_replay.cpp)
      target_include_directories(tyx_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
      target_link_libraries(tyx_fuzz_replay PRIVATE tyx_options)
      target_compile_options(tyx_fuzz_replay PRIVATE ${TYX_TEST_COMPILE_OPTIONS})
    endif()
    add_executable(${exe} ${src} $<TARGET_OBJECTS:tyx_fuzz_replay>)
    target_compile_options(${exe} PRIVATE ${TYX_TEST_COMPILE_OPTIONS})
  endif()
  target_link_libraries(${exe} PRIVATE ${A_DEPS} tyx_options)
  # One source may serve several targets.
  target_compile_definitions(${exe} PRIVATE TYX_FUZZ_NAME="${name}")
  if(A_SEEDS)
    set(seeds_src ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/${A_SEEDS})
    if(NOT EXISTS ${seeds_src})
      message(FATAL_ERROR "tyx_fuzz(${name}): SEEDS must name a file in ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz")
    endif()
    set(seeds ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${name}-seeds)
    add_executable(fuzz_seeds_${name} ${seeds_src})
    target_link_libraries(fuzz_seeds_${name} PRIVATE ${A_DEPS} tyx_options)
    target_compile_options(fuzz_seeds_${name} PRIVATE ${TYX_TEST_COMPILE_OPTIONS})
    target_compile_definitions(fuzz_seeds_${name} PRIVATE TYX_FUZZ_NAME="${name}" TYX_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_custom_command(TARGET fuzz_seeds_${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${seeds}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${seeds}
      COMMAND fuzz_seeds_${name} ${seeds}
      COMMENT "Writing the generated seeds of fuzz_${name}"
      VERBATIM)
    add_dependencies(${exe} fuzz_seeds_${name})
    list(APPEND corpora ${seeds})
  endif()
  if(TYX_FUZZ)
    set(found ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${name}-found)
    file(MAKE_DIRECTORY ${found})
    # -timeout counts wall-clock time, which a loaded machine stretches:
    # twice the processor time the largest input may take.
    math(EXPR timeout "2 * (2 + ${A_SECONDS_PER_MIB})")
    add_test(NAME fuzz.${name}
      COMMAND ${exe} -seed=1 -runs=${A_MUTATIONS} -max_total_time=60 -max_len=${TYX_FUZZ_MAX_LEN}
              -timeout=${timeout} -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ ${found} ${corpora})
  else()
    list(TRANSFORM corpora PREPEND "--corpus;")
    add_test(NAME fuzz.${name}
      COMMAND ${exe} ${corpora} --mutations ${A_MUTATIONS} --seconds-per-mib ${A_SECONDS_PER_MIB}
              --crash-dir ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  # Each input has its processor-time budget; the clock's bound only ends a
  # run that hangs, with room for a machine busy with other work.
  set_tests_properties(fuzz.${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT 300)
endfunction()
