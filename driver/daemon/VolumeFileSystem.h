#pragma once

#include "driver/daemon/VolumeEndpoint.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>

struct fuse_session;

namespace vx::daemon {

// The sixteen volumes as the files VaultexVolume0..15 of a FUSE file system. Only root may
// open them: they hold decrypted sectors, and users reach their data through the loop
// device and the file system mounted on it. Reads and writes bypass the page cache
// (direct_io) and become requests to the volume's device.
class VolumeFileSystem {
public:
    explicit VolumeFileSystem(IVolumeEndpoint& endpoint) : m_endpoint(endpoint) {}
    ~VolumeFileSystem();
    VolumeFileSystem(const VolumeFileSystem&) = delete;
    VolumeFileSystem& operator=(const VolumeFileSystem&) = delete;

    // Mounts at mountPoint and starts serving. Returns once the kernel has completed the
    // FUSE handshake, so a caller may rely on the files from then on.
    [[nodiscard]] std::error_code start(const std::string& mountPoint);
    // Unmounts and stops serving. A volume file still held open (a loop device attached to
    // it) keeps the connection alive after the unmount: it is then aborted, and its users
    // get errors instead of waiting forever.
    void stop();

    [[nodiscard]] std::uint32_t connection() const { return m_connection; }

    IVolumeEndpoint& endpoint() { return m_endpoint; }

private:
    IVolumeEndpoint& m_endpoint;
    fuse_session* m_session = nullptr;
    std::thread m_loop;
    std::atomic<bool> m_loopDone{false};
    std::string m_mountPoint;
    std::uint32_t m_connection = 0;
};

} // namespace vx::daemon
