# tolcli_add_library(<name> [DEPS <target>...] [PRIVATE_DEPS <target>...] [DEFINITIONS <def>...]
#                    [EXCLUDE <file>...])
# The static library tolcli_<name> of the calling folder: every .cpp of the folder except the
# excluded ones, the src folder on its include path, the DEPS linked publicly (the layers below and
# the libraries its headers use), the PRIVATE_DEPS, the warnings and (in a fuzzing tree)
# libFuzzer's coverage instrumentation privately. A folder without sources yet makes no target, so
# the folders above test for it with if(TARGET ...).
function(tolcli_add_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;DEFINITIONS;EXCLUDE" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
    endforeach()
    if(NOT sources)
        return()
    endif()
    set(target tolcli_${name})
    add_library(${target} STATIC ${sources})
    # Eight files to a compile: the standard and library headers are read once for all of them.
    # A file with options of its own (the CPU classes) is compiled alone.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} tolcli_warnings
                                                 tolcli_fuzz_coverage)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_precompile_headers(${target} PRIVATE <algorithm> <array> <cstdint> <filesystem> <memory>
                                  <optional> <span> <string> <string_view> <utility> <vector>)
    endif()
    if(ARG_DEFINITIONS)
        target_compile_definitions(${target} PRIVATE ${ARG_DEFINITIONS})
    endif()
endfunction()
