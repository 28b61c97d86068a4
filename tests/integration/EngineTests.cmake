# End to end on private daemons: vaultex-cli against VaultexKrnl and VaultexSrv.
if(TARGET VaultexKrnl AND TARGET vaultex-cli AND DEFINED VX_SERVICE_PROGRAM AND TARGET ${VX_SERVICE_PROGRAM})
    vx_test(vx_engine_integration_tests
        SOURCES EngineCliTest.cpp EngineFixture.cpp
        DEPS vx_mount_engine vx_gui_core vx_common
        LABELS "integration;root"
        TIMEOUT 1800)
    if(TARGET vx_engine_integration_tests)
        target_compile_definitions(vx_engine_integration_tests PRIVATE
            VX_KRNL_PATH="$<TARGET_FILE:VaultexKrnl>"
            VX_SERVICE_PATH="$<TARGET_FILE:${VX_SERVICE_PROGRAM}>"
            VX_CLI_PATH="$<TARGET_FILE:vaultex-cli>")
        add_dependencies(vx_engine_integration_tests VaultexKrnl ${VX_SERVICE_PROGRAM} vaultex-cli)
    endif()
endif()
