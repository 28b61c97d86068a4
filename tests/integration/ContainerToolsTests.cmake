# The container tools (cipher and password change, creation sequence) end to end on private
# daemons; one at a time, like the engine's tests.
if(VX_BUILD_TESTS AND NOT VX_FUZZ AND TARGET VaultexKrnl AND TARGET vaultex-cli AND DEFINED VX_SERVICE_PROGRAM
   AND TARGET ${VX_SERVICE_PROGRAM})
    add_executable(vx_container_tools_integration_tests ContainerToolsTest.cpp EngineFixture.cpp Shell.cpp)
    target_link_libraries(vx_container_tools_integration_tests PRIVATE vx_mount_engine vx_gui_tools vx_gui_core
                          vx_common GTest::gtest GTest::gtest_main vx_warnings)
    target_compile_definitions(vx_container_tools_integration_tests PRIVATE
        VX_KRNL_PATH="$<TARGET_FILE:VaultexKrnl>"
        VX_SERVICE_PATH="$<TARGET_FILE:${VX_SERVICE_PROGRAM}>"
        VX_CLI_PATH="$<TARGET_FILE:vaultex-cli>")
    add_dependencies(vx_container_tools_integration_tests VaultexKrnl ${VX_SERVICE_PROGRAM} vaultex-cli)
    gtest_discover_tests(vx_container_tools_integration_tests
                         PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE LABELS "integration;root" DISCOVERY_TIMEOUT 60)
endif()
