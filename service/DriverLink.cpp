#include "service/DriverLink.h"

#include <array>
#include <vector>

#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "platform/system/LocalSocket.h"
#include "service/ServicePaths.h"

namespace vx::service {
namespace {

using namespace vx::control;
constexpr std::size_t kQueryRecordSize = query::kSize;
constexpr std::size_t kQuerySlotAt = query::kSlotAt;
constexpr std::size_t kQueryLinkNameAt = query::kLinkNameAt;
constexpr std::size_t kQueryLinkNameSize = query::kLinkNameSize;
constexpr std::size_t kVersionRecordSize = version::kSize;
constexpr std::size_t kOwnerRecordSize = volumeOwner::kSize;
constexpr std::uint32_t kNobody = volumeOwner::kNobody;
constexpr std::uint32_t kMaxFrame = 16u * 1024u * 1024u; // as the daemon refuses longer ones

bool ntSuccess(std::uint32_t status) { return status < 0x80000000u; }

// Index-based little-endian access to byte vectors.
void putLe16(std::vector<std::uint8_t>& v, std::size_t at, std::uint16_t value) {
    v.at(at) = static_cast<std::uint8_t>(value);
    v.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}
void putLe32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value) {
    putLe16(v, at, static_cast<std::uint16_t>(value));
    putLe16(v, at + 2, static_cast<std::uint16_t>(value >> 16));
}
std::uint16_t getLe16(const std::vector<std::uint8_t>& v, std::size_t at) {
    return static_cast<std::uint16_t>(v.at(at) | (v.at(at + 1) << 8));
}
std::uint32_t getLe32(const std::vector<std::uint8_t>& v, std::size_t at) {
    return static_cast<std::uint32_t>(getLe16(v, at)) | (static_cast<std::uint32_t>(getLe16(v, at + 2)) << 16);
}

struct Reply {
    bool transportOk = false;
    std::uint32_t status = 0;
    std::vector<std::uint8_t> buffer;
};

class SocketSession final : public DriverSession {
public:
    explicit SocketSession(platform::LocalSocket socket) : m_socket(std::move(socket)) {}

    Reply call(std::uint32_t code, const std::vector<std::uint8_t>& buffer) {
        Reply reply;
        std::vector<std::uint8_t> frame(8, 0);
        putLe32(frame, 0, code);
        putLe32(frame, 4, static_cast<std::uint32_t>(buffer.size()));
        frame.insert(frame.end(), buffer.begin(), buffer.end());
        // A refused connection may be closed for writing while its refusal waits to be read.
        (void)m_socket.sendAll(frame);
        std::array<std::uint8_t, 12> header{};
        if (m_socket.receiveAll(header, 10000)) {
            return reply;
        }
        std::uint32_t length = loadLe32(header.data() + 8);
        if (length > kMaxFrame) {
            return reply;
        }
        reply.status = loadLe32(header.data());
        reply.buffer.resize(length);
        if (length > 0 && m_socket.receiveAll(reply.buffer, 10000)) {
            return reply;
        }
        reply.transportOk = true;
        return reply;
    }

    std::optional<DriverVolume> queryVolume(char letter) override {
        std::vector<std::uint8_t> record(kQueryRecordSize, 0);
        record[0] = static_cast<std::uint8_t>(letter);
        auto reply = call(CTL_QUERY_VOLUME, record);
        if (!reply.transportOk || !ntSuccess(reply.status) || reply.buffer.size() < kQueryRecordSize) {
            return std::nullopt;
        }
        DriverVolume volume;
        volume.slot = getLe32(reply.buffer, kQuerySlotAt);
        // The link name is UTF-16; the names we report are plain ASCII device paths.
        for (std::size_t i = 0; i + 1 < kQueryLinkNameSize; i += 2) {
            std::uint16_t unit = getLe16(reply.buffer, kQueryLinkNameAt + i);
            if (unit == 0) {
                break;
            }
            volume.linkName.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        return volume;
    }

    bool reportLinkCreated(std::uint32_t slot, const std::string& linkName) override {
        // MOUNTDEV_NAME: u16 length in bytes, then the UTF-16 name.
        std::size_t nameBytes = 2 + 2 * linkName.size();
        std::vector<std::uint8_t> record(16 + nameBytes, 0);
        putLe32(record, 0, slot);
        putLe32(record, 4, IOCTL_MOUNTDEV_LINK_CREATED);
        putLe32(record, 8, static_cast<std::uint32_t>(nameBytes));
        putLe32(record, 12, 0);
        putLe16(record, 16, static_cast<std::uint16_t>(2 * linkName.size()));
        for (std::size_t i = 0; i < linkName.size(); ++i) {
            putLe16(record, 18 + 2 * i, static_cast<std::uint8_t>(linkName[i]));
        }
        auto reply = call(CTL_VOLUME_REQUEST, record);
        return reply.transportOk && ntSuccess(reply.status);
    }

    std::optional<VolumeOwner> volumeOwner(std::uint32_t slot) override {
        std::vector<std::uint8_t> record(kOwnerRecordSize, 0);
        putLe32(record, 0, slot);
        auto reply = call(CTL_QUERY_VOLUME_OWNER, record);
        if (!reply.transportOk || !ntSuccess(reply.status) || reply.buffer.size() < kOwnerRecordSize ||
            reply.buffer[volumeOwner::kMountedAt] == 0) {
            return std::nullopt;
        }
        std::uint32_t uid = getLe32(reply.buffer, volumeOwner::kUidAt);
        std::uint32_t gid = getLe32(reply.buffer, volumeOwner::kGidAt);
        if (uid == kNobody) {
            return std::nullopt;
        }
        return VolumeOwner{static_cast<uid_t>(uid), static_cast<gid_t>(gid == kNobody ? uid : gid)};
    }

private:
    platform::LocalSocket m_socket;
};

class SocketDriverLink final : public DriverLink {
public:
    std::unique_ptr<DriverSession> open(const std::string& deviceName) override {
        if (!isPlainControlName(deviceName)) {
            return nullptr;
        }
        platform::LocalSocket socket;
        if (socket.connectPath(runtimeDirectory() + "/" + deviceName)) {
            return nullptr;
        }
        // The control device is exclusive: a second client gets a refusal in answer to its
        // first request, so a version request tells whether we were admitted.
        auto session = std::make_unique<SocketSession>(std::move(socket));
        auto reply = session->call(CTL_GET_VERSION, std::vector<std::uint8_t>(kVersionRecordSize, 0));
        if (!reply.transportOk || !ntSuccess(reply.status)) {
            return nullptr;
        }
        return session;
    }

    bool isPresent(const std::string& deviceName) override {
        platform::LocalSocket socket;
        return isPlainControlName(deviceName) && !socket.connectPath(runtimeDirectory() + "/" + deviceName);
    }
};

} // namespace

bool isPlainControlName(const std::string& name) {
    if (name.empty() || name.size() > 100 || name.front() == '.') {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<DriverLink> makeDriverLink() { return std::make_unique<SocketDriverLink>(); }

} // namespace vx::service
