# tolcli_add_tests(<name> [PROGRAM] LABELS <label>... SOURCES <file>... LIBRARIES <target>...)
# One GoogleTest executable, its cases registered with CTest under the given labels. These are the
# fast suites: a tree configured with TOLCLI_ONLY_SLOW_TESTS leaves them out. PROGRAM: the tests
# also run the built tolcli, whose path they get as TOLCLI_PROGRAM. Each case is a CTest entry of
# its own, unless TOLCLI_TEST_SHARDS is above 0 (see below).
function(tolcli_add_tests name)
    if(TOLCLI_ONLY_SLOW_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "PROGRAM" "" "LABELS;SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_compile_options(${name} PRIVATE -O0 $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstdint>
                              <filesystem> <functional> <map> <memory> <string> <string_view> <vector>)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} tolcli_testsupport GTest::gtest GTest::gmock
                                          GTest::gtest_main tolcli_warnings)
    if(ARG_PROGRAM)
        add_dependencies(${name} tolcli)
        target_compile_definitions(${name} PRIVATE TOLCLI_PROGRAM="$<TARGET_FILE:tolcli>")
    endif()
    if(TOLCLI_TEST_SHARDS GREATER 0)
        # A few processes per program, each running its share of the cases (GoogleTest's own
        # sharding): a sanitized program takes about a tenth of a second to start, which one
        # process per case pays about two thousand times.
        math(EXPR last "${TOLCLI_TEST_SHARDS} - 1")
        foreach(shard RANGE ${last})
            add_test(NAME ${name}.shard${shard} COMMAND ${name}
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
            set_tests_properties(${name}.shard${shard} PROPERTIES
                LABELS "${ARG_LABELS}"
                ENVIRONMENT "TOLCLI_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_TOTAL_SHARDS=${TOLCLI_TEST_SHARDS};GTEST_SHARD_INDEX=${shard}")
        endforeach()
        return()
    endif()
    # A plain list would be split into property pairs: keep the labels as one value.
    string(REPLACE ";" "\\;" labels "${ARG_LABELS}")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "${labels}"
        ENVIRONMENT "TOLCLI_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# What GoogleTest prints when a filter takes no case.
set(TOLCLI_NO_CASE_RAN "\\[==========\\] 0 tests from")

# tolcli_add_slow_tests(<name> [PROGRAM] LABEL <label> SOURCES <file>... [LIBRARIES <target>...]
#                       [RUNS <entry> <filter> [<entry> <filter>...]])
# A long suite's GoogleTest executable, built only in a tree with the long suites
# (TOLCLI_SLOW_TESTS). Each RUNS pair is a CTest entry that runs the cases its GoogleTest filter
# takes, labelled <label> and slow (added with add_test because the discovered cases keep only the
# first of two labels); an entry whose filter takes no case fails. An entry whose filter names one
# case shows as skipped when that case skips. A filter with wildcards gets no such rule: CTest would
# count one skipping case over another's failure, so that entry passes or fails as its program does.
# PROGRAM as for tolcli_add_tests.
function(tolcli_add_slow_tests name)
    if(NOT TOLCLI_SLOW_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "PROGRAM" "LABEL" "SOURCES;LIBRARIES;RUNS" ${ARGN})
    list(LENGTH ARG_RUNS count)
    math(EXPR odd "${count} % 2")
    if(ARG_UNPARSED_ARGUMENTS OR NOT ARG_LABEL OR odd)
        message(FATAL_ERROR "tolcli_add_slow_tests(${name}): takes one LABEL, and RUNS takes pairs "
                            "of an entry and a filter")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} tolcli_testsupport GTest::gtest
                                          GTest::gtest_main tolcli_warnings)
    if(ARG_PROGRAM)
        add_dependencies(${name} tolcli)
        target_compile_definitions(${name} PRIVATE TOLCLI_PROGRAM="$<TARGET_FILE:tolcli>")
    endif()
    while(ARG_RUNS)
        list(POP_FRONT ARG_RUNS entry filter)
        add_test(NAME ${entry} COMMAND ${name} --gtest_filter=${filter})
        set_tests_properties(${entry} PROPERTIES LABELS "${ARG_LABEL};slow"
                             ENVIRONMENT "TOLCLI_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                             FAIL_REGULAR_EXPRESSION "${TOLCLI_NO_CASE_RAN}")
        if(NOT filter MATCHES "[*?:-]")
            set_tests_properties(${entry} PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
        endif()
    endwhile()
endfunction()
