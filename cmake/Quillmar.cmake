# Helpers that keep each subsystem's CMakeLists.txt to a few lines.

# quillmar_library(<subsystem> [DEPENDS <targets>...] [PRIVATE_DEPENDS <targets>...])
# One static library `quillmar_<subsystem>` from every .cpp below src/<subsystem>/ (sub-folders included);
# headers are included from src/ ("core/result.h"). Every library is built with -Wconversion: sizes and offsets
# read from disks narrow only where the code says so.
function(quillmar_library subsystem)
    cmake_parse_arguments(ARG "" "" "DEPENDS;PRIVATE_DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_library(quillmar_${subsystem} STATIC ${sources})
    target_include_directories(quillmar_${subsystem} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_compile_options(quillmar_${subsystem} PRIVATE -Wconversion)
    target_link_libraries(quillmar_${subsystem} PUBLIC ${ARG_DEPENDS} PRIVATE ${ARG_PRIVATE_DEPENDS})
endfunction()

# quillmar_tests(<subsystem> [DEPENDS <targets>...])
# One GoogleTest binary `<subsystem>_tests` from every *_test.cpp below tests/<subsystem>/, linked with the
# subsystem's library and the shared test support, registered with ctest test by test.
function(quillmar_tests subsystem)
    cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    add_executable(${subsystem}_tests ${sources})
    target_link_libraries(${subsystem}_tests PRIVATE quillmar_${subsystem} quillmar_test_support ${ARG_DEPENDS}
        GTest::gmock_main)
    gtest_discover_tests(${subsystem}_tests
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QUILLMAR_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
