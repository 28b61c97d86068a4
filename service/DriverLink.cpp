/*
 * Talks to the volume driver over a Unix socket in the runtime directory and turns its answers
 * into the service's own types. The link checks the device name, connects, and moves the connected
 * client into a session, which owns it from then on and sends its requests through it. Callers see
 * a failure only as nullptr, nullopt or false, so they cannot tell a volume the driver does not
 * know from a request that failed.
 */
#include "service/DriverLink.h"

#include "channels/DaemonPeer.h"
#include "channels/DriverControlClient.h"
#include "common/ControlRecords.h"
#include "service/ServicePaths.h"

#include <array>
#include <chrono>
#include <iostream>
#include <span>
#include <thread>
#include <vector>

namespace vx::service {
namespace {

class ClientSession final : public DriverSession {
public:
    explicit ClientSession(std::unique_ptr<platform::DriverControlClient> client)
        : m_client(std::move(client)) {}

    std::optional<DriverVolume> queryVolume(char letter) override {
        control::VolumeQueryReply reply;
        if (!m_client->queryVolume(letter, reply).ok()) {
            return std::nullopt;
        }
        DriverVolume volume;
        volume.slot = reply.slot;
        // The link names we report are plain ASCII device paths (/dev/loopN).
        for (char16_t unit : reply.linkName) {
            // Each unit of 0x80 or above becomes one '?', so the result has as many characters as
            // the reply has units.
            volume.linkName.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        return volume;
    }

    bool reportLinkCreated(std::uint32_t slot, const std::string& linkName) override {
        // MOUNTDEV_NAME: u16 length in bytes, then the UTF-16 name.
        // The driver keeps names shorter than 510 bytes.
        std::array<std::uint8_t, 2 + 508> name{};
        // Each character takes two bytes, so 254 characters (508 bytes) still fit and 255 are
        // refused. The check also keeps the length within the 16-bit field below.
        if (2 * linkName.size() > name.size() - 2) {
            return false;
        }
        std::uint16_t bytes = static_cast<std::uint16_t>(2 * linkName.size());
        name[0] = static_cast<std::uint8_t>(bytes);
        name[1] = static_cast<std::uint8_t>(bytes >> 8);
        for (std::size_t i = 0; i < linkName.size(); ++i) {
            // Only the low byte is written; the high byte stays zero from the array's initialiser,
            // which makes valid UTF-16 for ASCII names only.
            name[2 + 2 * i] = static_cast<std::uint8_t>(linkName[i]);
        }
        std::vector<std::uint8_t> output;
        // Only the used part is sent: "/dev/loop7" has 10 characters, so the length field holds 20
        // and the request is 22 bytes.
        return m_client
            ->volumeRequest(slot, control::IOCTL_MOUNTDEV_LINK_CREATED,
                            std::span<const std::uint8_t>(name.data(), 2u + bytes), 0, output)
            .ok();
    }

    std::optional<VolumeOwner> volumeOwner(std::uint32_t slot) override {
        platform::VolumeOwner owner;
        if (!m_client->queryVolumeOwner(slot, owner).ok() || !owner.mounted ||
            owner.uid == control::volumeOwner::kNobody) {
            return std::nullopt;
        }
        // An owner without a known group gets the user's number as group: uid 1000 with gid
        // kNobody gives gid 1000.
        gid_t gid = owner.gid == control::volumeOwner::kNobody ? owner.uid : owner.gid;
        return VolumeOwner{static_cast<uid_t>(owner.uid), gid};
    }

private:
    std::unique_ptr<platform::DriverControlClient> m_client;
};

class SocketDriverLink final : public DriverLink {
public:
    std::unique_ptr<DriverSession> open(const std::string& deviceName) override {
        // Must come before the path is built, because a name with a slash could lead out of the
        // runtime directory.
        if (!isPlainControlName(deviceName)) {
            return nullptr;
        }
        // open() tells whether we were admitted. Root always is; a busy answer (from a daemon
        // that still admits one client at a time) is asked again briefly.
        auto client = std::make_unique<platform::DriverControlClient>();
        for (int attempt = 0;; ++attempt) {
            auto error = client->open(runtimeDirectory() + "/" + deviceName);
            if (!error) {
                return std::make_unique<ClientSession>(std::move(client));
            }
            // A refusal of this category is final: it is logged and not tried again.
            if (error.category() == platform::daemonPeerCategory()) {
                std::cerr << "VaultexSrv: nothing sent to the driver: " << client->refusal() << "\n";
                return nullptr;
            }
            // Only a busy answer leads to another try. Attempts 0 to 20 make 21 tries with 20
            // pauses of 50 ms between them, so about one second of waiting at most.
            if (error != std::errc::device_or_resource_busy || attempt == 20) {
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Present: a socket of that name whose peer is the driver's user (nothing is sent).
    bool isPresent(const std::string& deviceName) override {
        platform::UnixSocket socket;
        // The name is tested first, so a bad one never reaches the socket call. That call gives an
        // error value, hence the negation.
        return isPlainControlName(deviceName) &&
               !platform::connectToDaemon(runtimeDirectory() + "/" + deviceName, socket);
    }
};

} // namespace

bool isPlainControlName(const std::string& name) {
    // Refusing a leading dot rules out "." and ".." as well as hidden names; the slash is refused
    // by the character set below.
    if (name.empty() || name.size() > 100 || name.front() == '.') {
        return false;
    }
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::unique_ptr<DriverLink> makeDriverLink() {
    return std::make_unique<SocketDriverLink>();
}

} // namespace vx::service
