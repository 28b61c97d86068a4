# Compiler options shared by every target.
option(VX_WERROR "Treat warnings as errors" OFF)
option(VX_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(VX_BUILD_TESTS "Build the tests" ON)
option(VX_BUILD_BENCHMARKS "Build the benchmarks" ON)
option(VX_BUILD_GUI "Build the desktop program and its libraries (Qt 6 Widgets)" ON)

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
    # So that a build can make just the tests it runs: the executables of each folder, and the
    # folders whose tests run under ThreadSanitizer (the labels are the folder's).
    set_property(DIRECTORY APPEND PROPERTY VX_TEST_TARGETS ${name})
    if(NOT "integration" IN_LIST ARG_LABELS)
        set_property(GLOBAL APPEND PROPERTY VX_UNIT_TEST_TARGETS ${name})
    endif()
    if("tsan" IN_LIST ARG_LABELS)
        set_property(GLOBAL APPEND PROPERTY VX_TSAN_TEST_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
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

# The desktop layers need Qt; the fuzz build has no use for them.
if(VX_FUZZ)
    set(VX_BUILD_GUI OFF)
endif()

# vx_widgets_library(name DEPS ... PRIVATE_DEPS ...): the Qt widgets library of a layer whose
# sources are every .cpp and .ui of its folder, with moc, uic and rcc. Adds tests/ when present.
function(vx_widgets_library name)
    if(NOT VX_BUILD_GUI)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
         ${CMAKE_CURRENT_SOURCE_DIR}/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
    if(sources)
        vx_library(${name} SOURCES ${sources} DEPS ${ARG_DEPS} Qt6::Widgets PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
        set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${ARG_DEPS} Qt6::Widgets)
    endif()
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
        add_subdirectory(tests)
    endif()
endfunction()

# vx_gui_test(name SOURCES ... DEPS ... LABELS ...): one QtTest executable, run offscreen.
# Tests labelled "xvfb" need a real X server: CTest runs them through xvfb-run.
function(vx_gui_test name)
    if(NOT VX_BUILD_TESTS OR NOT VX_BUILD_GUI)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test Qt6::Widgets vx_warnings)
    if(NOT ARG_LABELS)
        set(ARG_LABELS gui)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    if("xvfb" IN_LIST ARG_LABELS)
        add_test(NAME ${name} COMMAND xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" $<TARGET_FILE:${name}>)
        set(platform xcb)
    else()
        add_test(NAME ${name} COMMAND ${name})
        set(platform offscreen)
    endif()
    if(NOT "integration" IN_LIST ARG_LABELS)
        set_property(GLOBAL APPEND PROPERTY VX_UNIT_TEST_TARGETS ${name})
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}" TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=${platform};VX_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots;VAULTEX_LANG_DIR=${PROJECT_BINARY_DIR}/lang;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-gui.supp")
endfunction()

# Language files: lang/<Language>/*.ts combined into <build>/lang/<Language>.qm.
include(VaultexTranslations)
