#pragma once

#include "app/external/MountEngine.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace vx::gui::testing {

// The fake engine of the desktop program's tests: the recorded mounts of FakeDriveControl
// become disks that the lists show, and unmounting, busy disks, protection and driver state
// can be set up.
class FakeDesktopEngine : public engine::testing::FakeDriveControl {
public:
    class Disk : public engine::IVirtualDisk {
    public:
        Disk(const Mount& mount, bool mediaPresent, std::string mountRoot)
            : m_mount(mount), m_media(mediaPresent), m_root(std::move(mountRoot)) {}
        std::uint64_t getSize() const override { return m_mount.dataSize; }
        std::string getName() const override { return std::string(1, m_mount.letter) + ":"; }
        int getKind() const override { return m_mount.isFile ? engine::kDiskKindFile : engine::kDiskKindRam; }
        std::uint32_t getAlgorithm() const override { return m_mount.cipherId; }
        bool isReadOnly() const override { return m_mount.readOnly; }
        void refresh() override {}
        std::string getContainerPath() const override { return m_mount.path; }
        bool isMediaPresent() const override { return m_media; }
        std::string getMountPoint() const override { return m_root + m_mount.letter; }
        std::uint64_t getBytesRead() const override { return 0; }
        std::uint64_t getBytesWritten() const override { return 0; }

    private:
        Mount m_mount;
        bool m_media;
        std::string m_root;
    };

    // Where the letters' mount points are (ends with a slash).
    std::string mountRoot = "/media/vaultex/";

    // Letters whose disks are in use (a plain unmount fails).
    std::set<char> busy;
    // Letters whose container medium is gone.
    std::set<char> withoutMedia;
    // Letters taken by something that is not a Vaultex disk.
    std::set<char> takenLetters;
    std::vector<std::pair<char, bool>> unmountCalls; // letter ('*' for all), forcibly
    bool driverRunning = true;
    int mountAttempts = 0;
    std::vector<std::string> protectedFiles;
    int protectCalls = 0;

    // A mounted file container, as if mountDisk had run.
    void addDisk(char letter, const std::string& path, std::uint32_t cipher = 1, bool readOnly = false,
                 std::uint64_t size = 64ULL << 20) {
        mounts.push_back(
            {letter, size, cipher, "", std::vector<std::uint8_t>(56), !path.empty(), 512, readOnly, path});
    }

    bool mountDisk(char letter, std::uint64_t dataSize, std::uint32_t cipherId, std::string_view password,
                   std::span<const std::uint8_t, kKeyMaterialSize> key, bool isFile, std::uint64_t dataOffset,
                   bool readOnly, const std::string& containerPath) override {
        ++mountAttempts;
        if (letter == 0 || isLetterInUse(letter)) {
            return false;
        }
        return FakeDriveControl::mountDisk(letter, dataSize, cipherId, password, key, isFile, dataOffset,
                                           readOnly, containerPath);
    }
    bool unmountDisk(char letter, bool forcibly) override {
        unmountCalls.emplace_back(letter, forcibly);
        if (busy.count(letter) != 0 && !forcibly) {
            return false;
        }
        std::erase_if(mounts, [&](const Mount& m) { return m.letter == letter; });
        return true;
    }
    bool unmountAll(bool forcibly) override {
        unmountCalls.emplace_back('*', forcibly);
        std::erase_if(mounts, [&](const Mount& m) { return forcibly || busy.count(m.letter) == 0; });
        return mounts.empty();
    }
    bool isDriverRunning() override { return driverRunning; }
    bool enumDisks(engine::IDiskVisitor& visitor) override {
        for (const auto& m : mounts) {
            Disk disk(m, withoutMedia.count(m.letter) == 0, mountRoot);
            visitor.onDisk(disk);
        }
        return true;
    }
    engine::IVirtualDisk* getDisk(char letter) override {
        for (const auto& m : mounts) {
            if (m.letter == letter) {
                m_current = std::make_unique<Disk>(m, withoutMedia.count(m.letter) == 0, mountRoot);
                return m_current.get();
            }
        }
        return nullptr;
    }
    bool isLetterInUse(char letter) override {
        return takenLetters.count(letter) != 0 || FakeDriveControl::isLetterInUse(letter);
    }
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

private:
    std::unique_ptr<Disk> m_current;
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
