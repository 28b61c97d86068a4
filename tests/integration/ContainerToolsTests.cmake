# The container tools (cipher and password change, creation sequence) end to end on private
# daemons; one at a time, like the engine's tests.
if(VX_BUILD_TESTS AND NOT VX_FUZZ AND TARGET VaultexKrnl AND TARGET vaultex-cli AND DEFINED VX_SERVICE_PROGRAM
   AND TARGET ${VX_SERVICE_PROGRAM})
    add_executable(vx_container_tools_integration_tests ContainerToolsTest.cpp EngineFixture.cpp Shell.cpp)
    target_link_libraries(vx_container_tools_integration_tests PRIVATE vx_mount_engine vx_app_tools vx_app_core
                          vx_common GTest::gtest GTest::gtest_main vx_warnings)
    vx_runs_private_daemons(vx_container_tools_integration_tests)
    gtest_discover_tests(vx_container_tools_integration_tests
                         PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE LABELS "integration;root" DISCOVERY_TIMEOUT 60)
endif()

# The creation wizard through the task runner against private daemons (offscreen).
if(VX_BUILD_TESTS AND VX_BUILD_GUI AND NOT VX_FUZZ AND TARGET VaultexKrnl AND TARGET vaultex-cli
   AND DEFINED VX_SERVICE_PROGRAM AND TARGET ${VX_SERVICE_PROGRAM})
    vx_gui_test(vx_container_wizard_integration_test
                SOURCES ContainerWizardTest.cpp EngineFixture.cpp Shell.cpp
                DEPS vx_gui_tools vx_mount_engine vx_gui_core vx_gui_testing
                LABELS "integration;root;gui" TIMEOUT 1800)
    target_include_directories(vx_container_wizard_integration_test PRIVATE ${PROJECT_SOURCE_DIR})
    vx_runs_private_daemons(vx_container_wizard_integration_test)
endif()

# The desktop program's mount finishing an interrupted cipher change, against private daemons
# (offscreen; German texts from the built language files).
if(VX_BUILD_TESTS AND VX_BUILD_GUI AND NOT VX_FUZZ AND TARGET VaultexKrnl AND TARGET vaultex-cli
   AND DEFINED VX_SERVICE_PROGRAM AND TARGET ${VX_SERVICE_PROGRAM})
    vx_gui_test(vx_mount_finish_integration_test
                SOURCES MountFinishTest.cpp EngineFixture.cpp Shell.cpp
                DEPS vx_gui_tools vx_mount_engine vx_gui_core vx_gui_testing
                LABELS "integration;root;gui" TIMEOUT 900)
    target_include_directories(vx_mount_finish_integration_test PRIVATE ${PROJECT_SOURCE_DIR})
    vx_runs_private_daemons(vx_mount_finish_integration_test)
    add_dependencies(vx_mount_finish_integration_test vx_languages)
    set_tests_properties(vx_mount_finish_integration_test PROPERTIES RUN_SERIAL TRUE)
endif()
