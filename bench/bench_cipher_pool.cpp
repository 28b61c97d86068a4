// One encrypted volume's transfers through the driver in-process (RAM store, no FUSE, no
// disk): 1 MiB reads and writes, one at a time as the file system above sends a stream,
// with the volume's cipher threads set to 1 (the worker alone) and more. The cipher is the
// only thing the threads share out, so the figures show what the pool itself gains.
// bench/cipher_pool_ratio.sh turns them into ratios.
//   arguments: cipher id, CipherThreads, 0 = read / 1 = write
#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "driver/DriverInstance.h"
#include "platform/kernel/Device.h"
#include "platform/kernel/Request.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace vx;
namespace dc = vx::control;

constexpr std::uint32_t kTransfer = 1024 * 1024;
constexpr std::uint64_t kVolumeBytes = 64ull * 1024 * 1024;

NtStatus control(kernel::Device& device, std::uint32_t code, std::vector<std::uint8_t>& buffer) {
    kernel::Request request(kernel::MajorFunction::DeviceControl);
    request.setDeviceControl(code, buffer.data(), static_cast<std::uint32_t>(buffer.size()), nullptr, 0);
    return kernel::callDriver(device, request);
}

// A loaded driver with one mounted RAM volume of `cipher` and `threads` cipher threads.
class Volume {
public:
    Volume(std::uint32_t cipher, unsigned threads) {
        char dir[] = "/tmp/vx-bench-pool-XXXXXX";
        m_dir = ::mkdtemp(dir) != nullptr ? dir : "/tmp";
        m_config = m_dir + "/VaultexKrnl.conf";
        std::ofstream(m_config) << "[Options]\nCipherThreads = dword:" << std::hex << threads << "\n";
        if (!ntSuccess(m_driver.load(driver::DriverEntry, m_config))) {
            std::abort();
        }
        kernel::Device* controlDevice = kernel::findDevice("VaultexControl0");
        std::vector<std::uint8_t> allocate(dc::allocate::kSize, 0);
        allocate[dc::allocate::kLetterAt] = 'P';
        if (controlDevice == nullptr ||
            control(*controlDevice, dc::CTL_ALLOCATE_VOLUME, allocate) != STATUS_SUCCESS) {
            std::abort();
        }
        dc::MountVolumeRequest request;
        request.slot = loadLe32(allocate.data());
        request.kind = dc::BACKING_RAM;
        request.dataSize = kVolumeBytes;
        request.cipherId = cipher;
        request.passPhrase = SecureBuffer::fromText("benchmark pass phrase");
        std::vector<std::uint8_t> record(dc::mount::kSize);
        if (!dc::encodeMountVolume(request, record) ||
            control(*controlDevice, dc::CTL_MOUNT_VOLUME, record) != STATUS_SUCCESS) {
            std::abort();
        }
        m_volume = kernel::findDevice("VaultexVolume" + std::to_string(request.slot));
    }
    ~Volume() {
        m_driver.unload();
        std::remove(m_config.c_str());
        std::remove(m_dir.c_str());
    }

    void transfer(kernel::MajorFunction major, std::uint64_t offset, std::vector<std::uint8_t>& buffer) {
        kernel::Request request(major);
        request.setTransfer(offset, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        NtStatus status = kernel::callDriver(*m_volume, request);
        if (status == STATUS_PENDING) {
            status = request.wait();
        }
        if (status != STATUS_SUCCESS) {
            std::abort();
        }
    }

private:
    std::string m_dir;
    std::string m_config;
    kernel::DriverObject m_driver;
    kernel::Device* m_volume = nullptr;
};

void BM_VolumeTransfer(benchmark::State& state) {
    const auto cipher = static_cast<std::uint32_t>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    const auto major = state.range(2) == 0 ? kernel::MajorFunction::Read : kernel::MajorFunction::Write;
    Volume volume(cipher, threads);
    std::vector<std::uint8_t> buffer(kTransfer, 0x5A);
    std::uint64_t offset = 0;
    for (auto _ : state) {
        volume.transfer(major, offset, buffer);
        offset = (offset + kTransfer) % kVolumeBytes;
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTransfer);
}

BENCHMARK(BM_VolumeTransfer)
    ->ArgNames({"cipher", "threads", "write"})
    ->ArgsProduct({{CIPHER_AES256, CIPHER_TWOFISH256}, {1, 2, 4, 8}, {0, 1}})
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
