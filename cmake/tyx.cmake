# Build conventions shared by every folder: one library per folder, its
# sources globbed, its tests in tests/ as one executable per *_test.cpp.

find_program(TYX_CCACHE ccache)
if(TYX_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${TYX_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${TYX_CCACHE})
endif()

add_library(tyx_options INTERFACE)
target_compile_options(tyx_options INTERFACE -Wall -Wextra)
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
    set(TYX_LAST_TEST_TARGETS ${TYX_LAST_TEST_TARGETS} ${exe} PARENT_SCOPE)
  endforeach()
endfunction()
