# tolcli_add_tests(<name> LABELS <label>... SOURCES <file>... LIBRARIES <target>...)
# One GoogleTest executable, its cases registered with CTest under the given labels.
function(tolcli_add_tests name)
    cmake_parse_arguments(ARG "" "" "LABELS;SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} tolcli_testsupport GTest::gtest GTest::gmock
                                          GTest::gtest_main tolcli_warnings)
    # A plain list would be split into property pairs: keep the labels as one value.
    string(REPLACE ";" "\\;" labels "${ARG_LABELS}")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES LABELS "${labels}"
        ENVIRONMENT "TOLCLI_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
