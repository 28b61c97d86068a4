# End to end on private daemons: vaultex-cli against VaultexKrnl and VaultexSrv. Each test
# makes and mounts file systems through loop devices; they run one at a time (RUN_SERIAL),
# because several at once on a busy machine measure the machine rather than Vaultex.
if(VX_BUILD_TESTS AND NOT VX_FUZZ AND TARGET VaultexKrnl AND TARGET vaultex-cli AND DEFINED VX_SERVICE_PROGRAM
   AND TARGET ${VX_SERVICE_PROGRAM})
    add_executable(vx_engine_integration_tests DriveControlContractTest.cpp EngineCliTest.cpp EngineFixture.cpp
                   MemberBoundsTest.cpp OwnershipTest.cpp
                   RuntimeFolderTest.cpp SharedFolderTest.cpp Shell.cpp TestUsers.cpp)
    target_link_libraries(vx_engine_integration_tests PRIVATE vx_mount_engine vx_service vx_app_core vx_common
                          GTest::gtest GTest::gmock GTest::gtest_main vx_warnings)
    vx_runs_private_daemons(vx_engine_integration_tests)
    set_property(DIRECTORY APPEND PROPERTY LABELS integration root)
    gtest_discover_tests(vx_engine_integration_tests PROPERTIES TIMEOUT 1800 RUN_SERIAL TRUE DISCOVERY_TIMEOUT 60)
endif()
