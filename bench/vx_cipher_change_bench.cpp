// Speed of a cipher change (AES-256 -> Twofish-256 and back) through the engine and the
// driver daemon, journal included, beside its two bounds measured in the same run on the same
// file: the slower cipher's store transform alone (one core, in memory), and a plain read and
// write back of the data area in 1 MiB chunks with a flush at the end. Prints the best of the
// runs of each and the ratio change / min(bounds). Run by bench/cipher_change_ratio.sh
// against private daemons.
#include "app/container/ContainerHeader.h"
#include "app/external/MountEngine.h"
#include "app/tools/CipherChange.h"
#include "common/crypto/BlockCipher.h"
#include "common/crypto/Random.h"
#include "common/crypto/VolumeCrypto.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint64_t kMiB = 1048576;
const std::string kPassword = "benchmark password";

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "vx_cipher_change_bench: %s (engine: %s)\n", message.c_str(),
                 vx::engine::getErrorDescription(vx::engine::getLastError()));
    std::exit(1);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// MiB/s of storeEncrypt of the cipher over `size` bytes, 1 MiB at a time.
double transformSpeed(std::uint32_t cipherId, std::uint64_t size) {
    auto cipher = vx::crypto::createCipher(cipherId);
    std::array<std::uint8_t, vx::kKeyMaterialSize> key{};
    vx::crypto::randomBytes(key);
    const vx::SecureBuffer pass = vx::SecureBuffer::fromText(kPassword);
    vx::crypto::DeriveVolumeKey(*cipher, &pass, key);
    std::vector<std::uint8_t> buffer(kMiB, 0x5A);
    const auto start = Clock::now();
    for (std::uint64_t at = 0; at < size; at += kMiB) {
        if (!vx::crypto::storeEncrypt(*cipher, buffer.data(), at, buffer.size())) {
            die("store transform failed");
        }
    }
    return static_cast<double>(size / kMiB) / secondsSince(start);
}

// MiB/s of reading and writing back [offset, offset + size) of the file, 1 MiB at a time.
double readWriteBackSpeed(const std::string& path, std::uint64_t offset, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        die("cannot open " + path);
    }
    std::vector<std::uint8_t> buffer(kMiB);
    const auto start = Clock::now();
    for (std::uint64_t at = 0; at < size; at += kMiB) {
        const auto position = static_cast<off_t>(offset + at);
        if (::pread(fd, buffer.data(), kMiB, position) != static_cast<ssize_t>(kMiB) ||
            ::pwrite(fd, buffer.data(), kMiB, position) != static_cast<ssize_t>(kMiB)) {
            die("read and write back failed");
        }
    }
    if (::fsync(fd) != 0) {
        die("fsync failed");
    }
    const double seconds = secondsSince(start);
    ::close(fd);
    return static_cast<double>(size / kMiB) / seconds;
}

// MiB/s of the engine's re-encryption alone (the driver daemon's control requests), in memory.
double engineRecryptSpeed(vx::engine::IDriveControl& control, std::uint64_t size) {
    std::array<std::uint8_t, vx::kKeyMaterialSize> key{};
    vx::crypto::randomBytes(key);
    if (!control.beginReencryption(vx::CIPHER_AES256, vx::CIPHER_TWOFISH256, kPassword, kPassword, key,
                                   key)) {
        die("beginReencryption failed");
    }
    std::vector<std::uint8_t> buffer(kMiB, 0x5A);
    const auto start = Clock::now();
    for (std::uint64_t at = 0; at < size; at += kMiB) {
        if (!control.reencryptBuffer(buffer.data(), buffer.size(), at)) {
            die("reencryptBuffer failed");
        }
    }
    const double seconds = secondsSince(start);
    control.endReencryption();
    return static_cast<double>(size / kMiB) / seconds;
}

// MiB/s of reading the data area alone, as the change's first stage does.
double readSpeed(const std::string& path, std::uint64_t offset, std::uint64_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> buffer(16 * kMiB);
    const auto start = Clock::now();
    for (std::uint64_t at = 0; at < size; at += buffer.size()) {
        if (::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset + at)) <= 0) {
            die("read failed");
        }
    }
    const double seconds = secondsSince(start);
    ::close(fd);
    return static_cast<double>(size / kMiB) / seconds;
}

double changeSpeed(vx::engine::IDriveControl& control, const std::string& path, std::uint32_t to) {
    vx::gui::ContainerHeader header(control);
    if (!header.openAnySlot(path, kPassword)) {
        die("the slot does not open");
    }
    const auto start = Clock::now();
    const auto result = vx::tools::changeCipher(control, path, header, kPassword, kPassword, to);
    const double seconds = secondsSince(start);
    if (!result.ok()) {
        die("cipher change failed: " + result.message);
    }
    return static_cast<double>(header.dataSize() / kMiB) / seconds;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vx_cipher_change_bench <work dir> <size MiB> [runs]\n");
        return 2;
    }
    const std::string path = std::string(argv[1]) + "/bench.vxc";
    const std::uint64_t size = std::strtoull(argv[2], nullptr, 10) * kMiB;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    vx::engine::IDriveControl& control = *vx::engine::getToralDriveControl();

    vx::gui::ContainerHeader header(control);
    header.reset();
    header.setDataSize(size);
    header.setCipherId(vx::CIPHER_AES256);
    std::array<std::uint8_t, vx::kKeyMaterialSize> key{};
    vx::crypto::randomBytes(key);
    header.setKey(key);
    if (!header.createOrExtend(path, kPassword)) {
        die("cannot create " + path);
    }
    {
        // A data area that is really allocated, as a filled container's is.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        std::vector<std::uint8_t> chunk(kMiB);
        for (std::uint64_t at = 0; at < size; at += kMiB) {
            vx::crypto::randomBytes(chunk);
            if (fd < 0 || ::pwrite(fd, chunk.data(), kMiB, static_cast<off_t>(512 + at)) !=
                              static_cast<ssize_t>(kMiB)) {
                die("cannot fill " + path);
            }
        }
        (void)::fsync(fd);
        ::close(fd);
    }

    double transform = 0;
    double io = 0;
    double change = 0;
    double engine = 0;
    double readOnly = 0;
    for (int run = 0; run < runs; ++run) {
        transform = std::max(transform, transformSpeed(vx::CIPHER_TWOFISH256, size));
        io = std::max(io, readWriteBackSpeed(path, 512, size));
        engine = std::max(engine, engineRecryptSpeed(control, size));
        readOnly = std::max(readOnly, readSpeed(path, 512, size));
        change = std::max(
            change, changeSpeed(control, path, run % 2 == 0 ? vx::CIPHER_TWOFISH256 : vx::CIPHER_AES256));
    }
    const double bound = std::min(transform, io);
    std::printf("data area                                  %8llu MiB\n",
                static_cast<unsigned long long>(size / kMiB));
    std::printf("Twofish-256 store transform (slower cipher) %8.1f MiB/s\n", transform);
    std::printf("read and write back, 1 MiB chunks          %8.1f MiB/s\n", io);
    std::printf("read alone, 16 MiB chunks                  %8.1f MiB/s\n", readOnly);
    std::printf("engine re-encryption alone, in memory      %8.1f MiB/s\n", engine);
    std::printf("cipher change AES-256 <-> Twofish-256      %8.1f MiB/s (journal included)\n", change);
    std::printf("ratio change / min(bounds)                 %8.3f  %s (target >= 0.7)\n", change / bound,
                change / bound >= 0.7 ? "ok" : "BELOW TARGET");
    return 0;
}
