# tyx_resources(<target> [FRAMEWORK] <script>...)
#
# Embeds resource scripts (docs/resources.md) into <target>: for each script
# a C++ source is generated at build time that holds the script and every
# file it names (#include, BITMAP, ICON) as byte arrays and registers them
# before main (ui::RegisterResourceScript and ui::RegisterResourceFile).
# Named files are looked for beside the script, then in platform/ui, then
# in the project root. The source is generated again when the script or a
# file it names changes. FRAMEWORK marks the framework's own scripts, which
# a program's resources override.
include(${CMAKE_CURRENT_LIST_DIR}/resources_embed.cmake)

function(tyx_resources target)
  cmake_parse_arguments(A "FRAMEWORK" "" "" ${ARGN})
  set(embed ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/resources_embed.cmake)
  set(search ${PROJECT_SOURCE_DIR}/platform/ui ${PROJECT_SOURCE_DIR})
  set(framework 0)
  if(A_FRAMEWORK)
    set(framework 1)
  endif()
  foreach(script ${A_UNPARSED_ARGUMENTS})
    get_filename_component(script ${script} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT EXISTS ${script})
      message(FATAL_ERROR "tyx_resources(${target}): no resource script ${script}")
    endif()
    file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${script})
    # The generated source depends only on the script, so it is generated
    # and compiled once, into an object library that every target embedding
    # the script links: the test programs of a folder share one compile of
    # a megabyte of byte arrays instead of one each.
    string(MAKE_C_IDENTIFIER "tyx_res_${name}_${framework}" lib)
    if(NOT TARGET ${lib})
      tyx_resource_scan(${script} "${search}" names paths)
      set(out ${PROJECT_BINARY_DIR}/resources/${lib}.cpp)
      string(REPLACE ";" "|" search_arg "${search}")
      add_custom_command(OUTPUT ${out}
        COMMAND ${CMAKE_COMMAND} -DTYX_EMBED_SCRIPT=${script} -DTYX_EMBED_NAME=${name}
                -DTYX_EMBED_OUT=${out} -DTYX_EMBED_SEARCH=${search_arg}
                -DTYX_EMBED_FRAMEWORK=${framework} -P ${embed}
        DEPENDS ${script} ${paths} ${embed}
        COMMENT "Embedding the resources of ${name}"
        VERBATIM)
      add_library(${lib} OBJECT ${out})
      target_include_directories(${lib} PRIVATE ${PROJECT_SOURCE_DIR})
      target_link_libraries(${lib} PRIVATE tyx_options)
      # A new #include or image in the script changes what the build depends on.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script} ${paths})
    endif()
    # The objects themselves, not an archive member: they register the
    # resources before main and nothing refers to them by name.
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${lib}>)
  endforeach()
endfunction()
