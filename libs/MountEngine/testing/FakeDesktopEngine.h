#pragma once

#include "app/external/MountEngine.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vx::gui::testing {

// The fake engine of the desktop program's tests: FakeDriveControl with its calls counted,
// disks that another run mounted, protection and driver state.
class FakeDesktopEngine : public engine::testing::FakeDriveControl {
public:
    std::vector<std::pair<char, bool>> unmountCalls; // letter ('*' for all), forcibly
    bool driverRunning = true;
    int mountAttempts = 0;
    std::vector<std::string> protectedFiles;
    int protectCalls = 0;

    // A mounted file container, as if another run of the program had mounted it.
    void addDisk(char letter, const std::string& path, std::uint32_t cipher = 1, bool readOnly = false,
                 std::uint64_t size = 64ULL << 20) {
        std::uint32_t slot = 0;
        while (std::any_of(mounts.begin(), mounts.end(), [slot](const Mount& m) { return m.slot == slot; })) {
            ++slot;
        }
        mounts.push_back({letter, size, cipher, "", std::vector<std::uint8_t>(56), !path.empty(), 512,
                          readOnly, path, slot, true});
    }

    bool mountDisk(char letter, std::uint64_t dataSize, std::uint32_t cipherId, std::string_view password,
                   std::span<const std::uint8_t, kKeyMaterialSize> key, bool isFile, std::uint64_t dataOffset,
                   bool readOnly, const std::string& containerPath) override {
        ++mountAttempts;
        return FakeDriveControl::mountDisk(letter, dataSize, cipherId, password, key, isFile, dataOffset,
                                           readOnly, containerPath);
    }
    bool unmountDisk(char letter, bool forcibly) override {
        unmountCalls.emplace_back(letter, forcibly);
        return FakeDriveControl::unmountDisk(letter, forcibly);
    }
    bool unmountAll(bool forcibly) override {
        unmountCalls.emplace_back('*', forcibly);
        return FakeDriveControl::unmountAll(forcibly);
    }
    bool isDriverRunning() override { return driverRunning; }
    bool protectFile(const std::string& path) override {
        ++protectCalls;
        protectedFiles.push_back(path);
        return true;
    }
    bool releaseProtectedFiles() override {
        ++protectCalls;
        protectedFiles.clear();
        return true;
    }
};

// The engine's functions for a context around the fake: no control object of their own, no
// last error, one text for every error.
inline const engine::MountEngineFunctions& fakeEngineFunctions() {
    static const engine::MountEngineFunctions functions{
        [] { return static_cast<engine::IDriveControl*>(nullptr); },
        [](std::uint32_t) { return "Something failed."; },
        [] { return std::uint32_t{0}; },
    };
    return functions;
}

} // namespace vx::gui::testing
