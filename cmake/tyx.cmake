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

# tyx_tests(<label> DEPS <targets>...)
# Every tests/*_test.cpp becomes one test program; the other tests/*.cpp
# files are shared fixtures linked into each of them. The test cases are
# registered with ctest under <label>.
function(tyx_tests label)
  if(NOT TYX_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  get_filename_component(lib ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  list(REMOVE_ITEM support ${tests} "")
  set(targets)
  foreach(t ${tests})
    get_filename_component(n ${t} NAME_WE)
    set(exe ${label}_${lib}_${n})
    add_executable(${exe} ${t} ${support})
    target_link_libraries(${exe} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main tyx_options)
    target_compile_definitions(${exe} PRIVATE
      TYX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      TYX_SHARED_DIR="${PROJECT_SOURCE_DIR}/../shared"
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
