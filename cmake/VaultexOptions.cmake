# Compiler options shared by every target.
option(VX_WERROR "Treat warnings as errors" OFF)
option(VX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(VX_BUILD_TESTS "Build the tests" ON)
option(VX_BUILD_BENCHMARKS "Build the benchmarks" ON)

add_library(vx_warnings INTERFACE)
target_compile_options(vx_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
if(VX_WERROR)
    target_compile_options(vx_warnings INTERFACE -Werror)
endif()

# Hardening for everything that may run as root: the daemons, the service and the
# installer helper, and every library they link.
add_library(vx_hardening INTERFACE)
target_compile_options(vx_hardening INTERFACE -fstack-protector-strong -fstack-clash-protection)
if(NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_definitions(vx_hardening INTERFACE _FORTIFY_SOURCE=2)
endif()
target_link_options(vx_hardening INTERFACE -Wl,-z,relro,-z,now -Wl,-z,noexecstack)

# vx_library(name SOURCES ...): one static library of a layer, with the common options.
function(vx_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} vx_warnings vx_hardening)
endfunction()

# vx_program(name SOURCES ... DEPS ...): a program, hardened.
function(vx_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} vx_warnings vx_hardening)
    target_link_options(${name} PRIVATE -pie)
endfunction()

# vx_test(name SOURCES ... DEPS ... LABELS ...): one GoogleTest executable, registered with CTest.
function(vx_test name)
    if(NOT VX_BUILD_TESTS OR VX_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main vx_warnings)
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 600)
    endif()
    # Labels go on the test directory (each library has its own tests/ folder): a list of
    # labels given to gtest_discover_tests reaches the discovered tests split apart.
    set_property(DIRECTORY APPEND PROPERTY LABELS ${ARG_LABELS})
    gtest_discover_tests(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} DISCOVERY_TIMEOUT 60)
endfunction()

# vx_fuzzer(name SOURCES ... DEPS ...): a libFuzzer target, built only in the fuzz preset.
function(vx_fuzzer name)
    if(NOT VX_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY VX_FUZZERS ${name})
endfunction()

# vx_benchmark(name SOURCES ... DEPS ...): a Google Benchmark program.
function(vx_benchmark name)
    if(NOT VX_BUILD_BENCHMARKS OR VX_FUZZ)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark vx_warnings)
endfunction()

# vx_layer_library(name DEPS ... PRIVATE_DEPS ...): the static library of a layer whose
# sources are every .cpp of its folder (several issues add files to the same layer without
# editing one list). Adds tests/ when the folder has one.
function(vx_layer_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(sources)
        vx_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
        add_subdirectory(tests)
    endif()
endfunction()
