#pragma once

#include "app/external/IDriveControl.h"

#include <string>

namespace vx::cli {

// The engine as a command uses it, with the checks and messages every command shares.
class EngineSession {
public:
    explicit EngineSession(std::string command);

    [[nodiscard]] engine::IDriveControl& control() { return *m_control; }
    // Checks that the driver runs with the expected version and the service runs; prints
    // what to do when not. False leaves the exit code in exitCode().
    [[nodiscard]] bool checkDaemons();
    [[nodiscard]] int exitCode() const { return m_exitCode; }
    [[nodiscard]] static std::string mountPointOf(char letter);

private:
    std::string m_command;
    engine::IDriveControl* m_control;
    int m_exitCode = 0;
};

} // namespace vx::cli
