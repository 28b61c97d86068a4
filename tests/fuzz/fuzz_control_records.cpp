// Feeds arbitrary control codes and buffers to the driver's control device, and reads and
// writes to its volumes in between. Backing files are replaced by null stores and RAM
// stores are kept small, so that a run touches no file and stays within memory.
#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "driver/DriverInstance.h"
#include "platform/kernel/DebugPrint.h"
#include "platform/kernel/Device.h"
#include "platform/kernel/Request.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

namespace dc = vx::control;
using vx::kernel::MajorFunction;
using vx::kernel::Request;

// Picked from when op % 4 is 1 or 2, so half of the op values reach a code the driver names; a raw
// 32-bit code would seldom hit one.
constexpr std::uint32_t kCodes[] = {
    dc::CTL_ALLOCATE_VOLUME, dc::CTL_UNMOUNT_VOLUME,   dc::CTL_MOUNT_VOLUME,       dc::CTL_QUERY_VOLUME,
    dc::CTL_RESERVED,        dc::CTL_SET_RECRYPT_KEYS, dc::CTL_CLEAR_RECRYPT_KEYS, dc::CTL_RECRYPT_BUFFER,
    dc::CTL_GET_VERSION,     dc::CTL_VOLUME_REQUEST,   dc::CTL_QUERY_VOLUME_OWNER,
};

// Built once per process and kept across inputs, so the driver is loaded a single time. If loading
// fails, control stays null and each input returns at once.
struct Loaded {
    Loaded() {
        // Set before the load so that the driver's start-up messages are dropped too.
        vx::kernel::setDebugSink([](std::string_view) {});
        if (vx::ntSuccess(driver.load(vx::driver::DriverEntry, "/nonexistent/VaultexKrnl.conf"))) {
            control = vx::kernel::findDevice("VaultexControl0");
            for (int i = 0; i < 16; ++i) {
                volumes[i] = vx::kernel::findDevice("VaultexVolume" + std::to_string(i));
            }
        }
    }
    vx::kernel::DriverObject driver;
    vx::kernel::Device* control = nullptr;
    vx::kernel::Device* volumes[16] = {};
};

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    // Little-endian, with missing bytes taken as zero: if only 01 02 are left, the result is
    // 0x0201.
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        }
        return v;
    }
    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Clamps n to what is left before forming pointers, so the result may be shorter than asked
    // for, or empty, and m_at never passes m_size.
    std::vector<std::uint8_t> bytes(std::size_t n) {
        n = std::min(n, m_size - std::min(m_at, m_size));
        std::vector<std::uint8_t> out(m_data + m_at, m_data + m_at + n);
        m_at += n;
        return out;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// Waits out a pending request before testing for completion. Callers keep the request and its
// buffers in local variables, which must outlive the driver's use of them.
vx::NtStatus Check(vx::NtStatus status, Request& request) {
    if (status == vx::STATUS_PENDING) {
        status = request.wait();
    }
    if (!request.isCompleted()) {
        __builtin_trap(); // every request completes
    }
    return status;
}

// Rewrites the record in place before it is sent. A buffer shorter than a mount record is left
// alone, because its fields could lie past the end.
void sanitiseMount(std::vector<std::uint8_t>& buffer) {
    if (buffer.size() < dc::mount::kSize) {
        return;
    }
    std::uint8_t* r = buffer.data();
    std::uint32_t kind = vx::loadLe32(r + dc::mount::kKindAt);
    if (kind == dc::BACKING_FILE) {
        vx::storeLe32(r + dc::mount::kKindAt, dc::BACKING_NULL);
    } else if (kind == dc::BACKING_RAM) {
        // Keeps the low 20 bits, so a RAM store is at most 1,048,575 bytes; a request for 0x100000
        // becomes 0.
        vx::storeLe64(r + dc::mount::kDataSizeAt, vx::loadLe64(r + dc::mount::kDataSizeAt) & 0xFFFFF);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Loaded loaded;
    if (loaded.control == nullptr) {
        return 0;
    }
    Input in(data, size);
    for (int step = 0; step < 16 && !in.empty(); ++step) {
        std::uint8_t op = in.byte();
        // Bit 2 of the same byte then picks the direction: op 3 reads, op 7 writes.
        if (op % 4 == 3) {
            // A read or write on a volume.
            std::uint32_t slot = in.byte() % 16;
            // The shift of 0 to 23 bits spreads offsets from the first bytes of a volume to just
            // under 2^55, without sector alignment and without overflowing 64 bits.
            std::uint64_t offset = static_cast<std::uint64_t>(in.u32()) << (in.byte() % 24);
            std::uint32_t length = in.u32() % 65537;
            std::vector<std::uint8_t> buffer(length, 0x5A);
            Request request(op & 4 ? MajorFunction::Write : MajorFunction::Read);
            request.setTransfer(offset, buffer.data(), length);
            (void)Check(vx::kernel::callDriver(*loaded.volumes[slot], request), request);
            continue;
        }
        // Input is consumed in a fixed order: code, length, payload, output size. Changing it
        // would give saved inputs another meaning.
        std::uint32_t code = op % 4 == 0 ? in.u32() : kCodes[in.byte() % std::size(kCodes)];
        std::size_t length = in.u32() % 2048;
        // The payload may be shorter than the length read, so the request below passes
        // buffer.size() and not length.
        std::vector<std::uint8_t> buffer = in.bytes(length);
        if (code == dc::CTL_MOUNT_VOLUME) {
            sanitiseMount(buffer);
        }
        std::vector<std::uint8_t> output(in.u32() % 1024);
        Request request(MajorFunction::DeviceControl);
        request.setDeviceControl(code, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                                 output.data(), static_cast<std::uint32_t>(output.size()));
        (void)Check(vx::kernel::callDriver(*loaded.control, request), request);
    }
    // Leave every slot empty for the next input.
    for (std::uint32_t slot = 0; slot < 16; ++slot) {
        // The driver outlives this call, so a volume left mounted would make the next input's
        // result depend on this one. The status is ignored because many slots hold nothing to
        // unmount.
        std::uint8_t record[dc::unmount::kSize] = {};
        vx::storeLe32(record, slot);
        Request request(MajorFunction::DeviceControl);
        request.setDeviceControl(dc::CTL_UNMOUNT_VOLUME, record, sizeof record, nullptr, 0);
        (void)Check(vx::kernel::callDriver(*loaded.control, request), request);
    }
    return 0;
}
