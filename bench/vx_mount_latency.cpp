// Time from "mount" to a usable file system, in the worst case for the slot search: the
// password (with a keyfile) opens slot 4, after slots 0..3 have been tried. Prints the median
// of N runs and where the time goes. Run by bench/mount_latency.sh against private daemons.
//
// Each run mounts twice:
//   1. through the engine exactly as vaultex-cli mount does (ContainerHeader::mountAnySlot),
//      then a first file written and flushed on the new file system: the headline figure;
//   2. step by step, with a timer per step: the keyfile folded into the password, the KDF,
//      the slot search, the driver's control requests, and the service's AssignDriveLetter;
//      then once more the driver's requests, and the service's two halves done here with the
//      same calls it makes (loop device attached; file system probed and mounted).
#include "app/container/ContainerHeader.h"
#include "app/container/KeyfilePassword.h"
#include "app/external/MountEngine.h"
#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "common/ServiceRecords.h"
#include "common/crypto/Random.h"
#include "libs/MountEngine/DriverConnection.h"
#include "libs/MountEngine/EnginePaths.h"
#include "libs/MountEngine/ServiceConnection.h"
#include "platform/system/VolumeTools.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using vx::gui::ContainerHeader;

// The program builds a container with five used slots, formats the volume behind slot 4, and then
// mounts and unmounts it repeatedly, collecting milliseconds per named step in one map. Each run
// first takes the whole path through the engine, then repeats it in pieces, where every piece
// feeds the next: combined password, derived key, slot contents, driver volume, service request.
// The volume is unmounted between these passes, so each starts from the same state. At the end the
// medians are printed in a fixed order. Any failed step ends the program, so the figures come from
// successful steps alone.
double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in run order. An even count
// averages the middle pair: 10, 20, 30, 50 gives 25. The vector must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "vx_mount_latency: %s (engine: %s)\n", message.c_str(),
                 vx::engine::getErrorDescription(vx::engine::getLastError()));
    std::exit(1);
}

// Creating, writing and flushing a file shows that the mounted file system accepts writes. fflush
// hands the data to the kernel without forcing it to disk, so disk sync time is not in the figure.
// The file is removed so that the next mount begins without it.
bool writeFirstFile(char letter) {
    const std::string file = vx::engine::EnginePaths::mountPoint(letter) + "/first-file";
    std::FILE* out = std::fopen(file.c_str(), "w");
    if (out == nullptr) {
        return false;
    }
    const bool ok = std::fputs("usable\n", out) >= 0 && std::fflush(out) == 0;
    std::fclose(out);
    std::filesystem::remove(file);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vx_mount_latency <work folder> <runs>\n");
        return 2;
    }
    const std::string work = argv[1];
    // atoi gives 0 for text that is not a number; the lower limit of 1 makes sure median gets at
    // least one sample.
    const int runs = std::max(1, std::atoi(argv[2]));
    const std::string container = work + "/bench.vxc";
    const std::string keyfile = work + "/bench.key";
    const char letter = 'V';
    vx::engine::IDriveControl& engine = *vx::engine::getToralDriveControl();

    // A container whose five slots are all used; the one we open is the last.
    {
        std::array<std::uint8_t, 4096> keyBytes{};
        vx::crypto::randomBytes(keyBytes);
        std::ofstream(keyfile, std::ios::binary)
            .write(reinterpret_cast<const char*>(keyBytes.data()), keyBytes.size());
    }
    vx::SecureBuffer password;
    (void)vx::gui::combinePasswordWithKeyfile("bench password", keyfile, password);
    // All five slots go into the same container file, each with its own random key. Slots 0 to 3
    // get decoy passwords, so the search has to try and reject them before it reaches slot 4.
    for (int slot = 0; slot < ContainerHeader::kSlotCount; ++slot) {
        ContainerHeader header(engine);
        header.reset();
        header.setCurrentSlot(slot);
        // Only slot 4 is formatted and mounted, so it gets 64 MiB; the decoys are never opened and
        // make do with 1 MiB.
        header.setDataSize(slot == 4 ? 64 * 1048576ULL : 1048576ULL);
        header.setCipherId(vx::CIPHER_AES256);
        std::array<std::uint8_t, vx::kKeyMaterialSize> key{};
        vx::crypto::randomBytes(key);
        header.setKey(key);
        const std::string slotPassword =
            slot == 4 ? std::string(password.view()) : "decoy " + std::to_string(slot);
        if (!header.createOrExtend(container, slotPassword)) {
            die("cannot create the container");
        }
    }
    {
        ContainerHeader header(engine);
        engine.setRawMountAllowed(true); // the new container has no file system yet
        const bool mounted = header.mountAnySlot(container, password.view(), false, letter);
        // Switched off before the result is checked, so the timed mounts below run without this
        // allowance.
        engine.setRawMountAllowed(false);
        if (!mounted || !engine.formatDisk(letter, "ext4", "BENCH", nullptr) ||
            !engine.unmountDisk(letter, false)) {
            die("cannot prepare the file system");
        }
    }

    std::map<std::string, std::vector<double>> times;
    for (int run = 0; run < runs; ++run) {
        // 1. The real path.
        {
            // The clock starts before the keyfile is read, so the headline figure includes
            // combining the password as well as the mount and the first file.
            const auto start = Clock::now();
            vx::SecureBuffer combined;
            (void)vx::gui::combinePasswordWithKeyfile("bench password", keyfile, combined);
            ContainerHeader header(engine);
            // If another slot opened, the run would not be the worst case being measured, so that
            // counts as a failure too.
            if (!header.mountAnySlot(container, combined.view(), false, letter) ||
                header.currentSlot() != 4) {
                die("mount failed");
            }
            if (!writeFirstFile(letter)) {
                die("the file system is not usable");
            }
            // Recorded before the unmount, which is not part of the time to a usable file system.
            times["end to end"].push_back(millisecondsSince(start));
            if (!engine.unmountDisk(letter, false)) {
                die("unmount failed");
            }
        }
        // 2. Step by step.
        auto step = [&times](const char* name, const std::function<bool()>& action) {
            const auto start = Clock::now();
            if (!action()) {
                die(std::string("step failed: ") + name);
            }
            times[name].push_back(millisecondsSince(start));
        };
        vx::SecureBuffer combined;
        step("keyfile", [&] {
            return vx::gui::combinePasswordWithKeyfile("bench password", keyfile, combined) ==
                   vx::gui::KeyfileStatus::Applied;
        });
        std::unique_ptr<vx::engine::IPasswordKey> key;
        step("KDF", [&] {
            // The key is derived once and then tried on all five slots, so the search below adds
            // only decryption and checksums to this cost.
            key = engine.preparePassword(combined.view(), vx::engine::KeyPurpose::HeaderSlot);
            return key != nullptr;
        });
        std::array<std::uint8_t, 512> block{};
        std::array<std::uint8_t, vx::kKeyMaterialSize> material{};
        std::uint64_t dataOffset = 0;
        std::uint64_t dataSize = 0;
        step("slot search", [&] {
            std::ifstream in(container, std::ios::binary);
            in.read(reinterpret_cast<char*>(block.data()), block.size());
            // Slots lie back to back, 88 bytes each: slot 4 covers bytes 352 to 439, within the
            // 512 bytes read.
            for (int slot = 0; slot < 5; ++slot) {
                std::array<std::uint8_t, 88> s{};
                std::memcpy(s.data(), block.data() + slot * 88, 88);
                // Decryption works in place on the copy. A slot counts as opened when its first
                // four bytes, read as little-endian, equal the checksum of the other 84; a wrong
                // password leaves bytes that fail this comparison.
                if (key->decrypt(s.data(), s.size()) &&
                    engine.checksum(s.data() + 4, 84) == vx::loadLe32(s.data())) {
                    dataOffset = vx::loadLe64(s.data() + 8);
                    dataSize = vx::loadLe64(s.data() + 16);
                    // The key material starts at byte 32 of an 88-byte slot, so it can be at most
                    // 56 bytes long for this copy to stay inside.
                    std::memcpy(material.data(), s.data() + 32, material.size());
                    return slot == 4;
                }
            }
            return false;
        });
        // driverMount fills both by reference. The service request, the loop attach and the final
        // unmount rely on the values from its latest call.
        std::uint32_t volume = 0;
        bool newDevice = false;
        auto driverMount = [&] {
            vx::engine::DriverConnection driver;
            std::uint16_t major = 0;
            std::uint16_t minor = 0;
            // The order matters: the connection must be open before any request, and the volume
            // number from allocateVolume goes into the mount request below.
            if (!driver.open() || !driver.client().getVersion(major, minor).ok() ||
                !driver.client().allocateVolume(letter, volume, newDevice).ok()) {
                return false;
            }
            vx::control::MountVolumeRequest request;
            request.slot = volume;
            request.kind = vx::control::BACKING_FILE;
            request.dataSize = dataSize;
            // The driver is a separate daemon that need not share this program's working
            // directory, so it gets an absolute path even when the work folder was given as a
            // relative one.
            request.path = std::filesystem::canonical(container).string();
            request.cipherId = vx::CIPHER_AES256;
            request.passPhrase = vx::SecureBuffer(combined.data(), combined.size());
            std::memcpy(request.keyMaterial.data(), material.data(), material.size());
            request.dataOffset = dataOffset;
            return driver.client().mountVolume(request).ok();
        };
        step("driver", driverMount);
        step("service: loop + mount", [&] {
            const auto assign =
                vx::encodeAssignDriveLetter({vx::engine::EnginePaths::volumeFile(volume),
                                             vx::engine::EnginePaths::controlBaseName(), letter, newDevice});
            vx::ServiceReply reply;
            return assign && vx::engine::callService(*assign, reply) &&
                   reply.result == vx::ServiceResult::Success;
        });
        step("first file", [&] { return writeFirstFile(letter); });
        if (!engine.unmountDisk(letter, false)) {
            die("unmount failed");
        }

        // The service's two halves, made here with the calls the service makes.
        if (!driverMount()) {
            die("driver mount failed");
        }
        std::string loop;
        step("  loop attach", [&] {
            std::error_code error;
            auto attached = vx::platform::attachLoop(vx::engine::EnginePaths::volumeFile(volume), error);
            loop = attached.value_or("");
            return attached.has_value();
        });
        const std::string point = work + "/mnt";
        std::filesystem::create_directories(point);
        step("  probe + mount", [&] {
            const auto probe = vx::platform::probeFileSystem(loop);
            const auto plan = vx::platform::mountPlanFor(probe, 0, 0);
            // mountDevice's result is true on error, hence the negation. A missing plan stops the
            // expression before plan is dereferenced.
            return plan && !vx::platform::mountDevice(loop, point, plan->type, plan->options);
        });
        (void)vx::platform::unmount(point, false);
        (void)vx::platform::detachLoop(loop);
        // Teardown runs in reverse: file system, loop device, then the driver's volume.
        // driverMount's connection was local to it, so a new one is opened.
        vx::engine::DriverConnection driver;
        if (!driver.open() || !driver.client().unmountVolume(volume).ok()) {
            die("driver unmount failed");
        }
    }

    std::printf(
        "Mount to a usable file system, password with keyfile opening slot 4 of 5, median of %d runs\n\n",
        runs);
    // These names must match the step names exactly, leading spaces included: a mismatch would
    // make times[name] create an empty vector, which median cannot handle.
    const char* order[] = {"end to end",  "keyfile",       "KDF",
                           "slot search", "driver",        "service: loop + mount",
                           "first file",  "  loop attach", "  probe + mount"};
    double stepSum = 0;
    for (const char* name : order) {
        const double m = median(times[name]);
        // Names with two leading spaces are parts of the service step, and "end to end" covers
        // everything, so counting either would add the same time twice.
        if (std::string(name).rfind("  ", 0) != 0 && std::string(name) != "end to end") {
            stepSum += m;
        }
        std::printf("  %-24s %8.1f ms%s\n", name, m,
                    std::string(name) == "end to end"
                        ? (m < 1000 ? "   (target < 1000 ms: met)" : "   (target < 1000 ms: MISSED)")
                        : "");
        // The sum is complete only after the last top-level step, so "first file" has to stay
        // behind the other five in the order.
        if (std::string(name) == "first file") {
            std::printf("  %-24s %8.1f ms\n", "sum of the steps", stepSum);
            std::printf("  the service's request, split (done here with the same calls):\n");
        }
    }
    return 0;
}
