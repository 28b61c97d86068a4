/*
 * Lets a test run the real service host against a fake driver and play the engine at the other end
 * of the channels. PrivateEnvironment comes first, because it sets the process-wide variables that
 * keep one test apart from another. RunningService then prepares the channels and serves on its
 * own thread, after which EngineSide can open the callback channel, send a request and collect the
 * replies. The fake driver is shared between the test and the service thread and has to outlive
 * the service.
 */
#pragma once

#include "channels/SharedChannel.h"
#include "common/ServiceRecords.h"
#include "platform/system/ServiceManager.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"
#include "service/DriverLink.h"
#include "service/ServiceHost.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vx::service::test {

using vx::testing::readText;

// Private runtime dir, mount root and channel names for one test.
class PrivateEnvironment {
public:
    // The process id keeps test programs that run side by side apart, and the counter separates
    // environments within one program: process 4321 gets vxt4321_1_ and then vxt4321_2_. The
    // variables belong to the whole process, so two environments must not be alive at once.
    PrivateEnvironment() {
        static int counter = 0;
        m_tag = "vxt" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_";
        std::filesystem::create_directories(m_root + "/run");
        std::filesystem::create_directories(m_root + "/media");
        ::setenv("VAULTEX_CHANNEL_PREFIX", m_tag.c_str(), 1);
        ::setenv("VAULTEX_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
        ::setenv("VAULTEX_MOUNT_ROOT", (m_root + "/media").c_str(), 1);
        ::setenv("VAULTEX_USER_RUNTIME_ROOT", (m_root + "/run-user").c_str(), 1);
    }
    // The channel objects are removed while the variables are still set, so the removal sees the
    // same environment as the test did.
    ~PrivateEnvironment() {
        SharedChannel::removeObjects(kRequestChannelName);
        SharedChannel::removeObjects(kCallbackChannelName);
        for (const char* name : {"VAULTEX_CHANNEL_PREFIX", "VAULTEX_RUNTIME_DIR", "VAULTEX_MOUNT_ROOT",
                                 "VAULTEX_USER_RUNTIME_ROOT"}) {
            ::unsetenv(name);
        }
    }
    [[nodiscard]] const std::string& root() const { return m_root; }
    [[nodiscard]] const std::string& tag() const { return m_tag; }

private:
    std::string m_tag;
    // Must stay above m_root, which is initialised from this folder's path.
    vx::testing::TempFolder m_folder{"vaultex-service"};
    std::string m_root = m_folder.path();
};

// The container engine's side of both channels, as the service expects its peer.
class EngineSide {
public:
    EngineSide() = default;

    // Owner of the callback channel, on the objects the service made.
    bool openCallback() { return m_callback.openOwner(); }

    bool sendRequest(const ServiceRequest& request) {
        if (!m_request.connect()) {
            return false;
        }
        // The lock is given back whether or not the send worked, so a failed request does not keep
        // later senders out.
        bool sent = m_request.send(request.data(), request.size(), 5000);
        m_request.releaseLock();
        return sent;
    }

    // Records until the final one (progress -1) or the time-out.
    std::vector<ServiceReply> collect(int timeoutMs = 30000) {
        // Waiting in slices of 200 ms lets the loop look at the deadline between records. After a
        // time-out the list holds what came so far, so a caller has to check that the last record
        // is final.
        std::vector<ServiceReply> records;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            std::array<std::uint8_t, kServiceReplySize> bytes{};
            if (!m_callback.receive(bytes.data(), bytes.size(), 200)) {
                continue;
            }
            records.push_back(decodeReply(bytes));
            if (records.back().isFinal()) {
                break;
            }
        }
        return records;
    }

private:
    SharedChannel m_request{kRequestChannelName, kChannelSize};
    SharedChannel m_callback{kCallbackChannelName, kChannelSize};
};

// A driver that knows which slot has which letter, link and owner.
class FakeDriver final : public DriverLink {
public:
    struct Slot {
        char letter = 0;
        std::string linkName;
        std::optional<VolumeOwner> owner;
    };
    // Neither slots nor present is locked, so change them only while the service thread is not
    // using the driver.
    std::map<std::uint32_t, Slot> slots;
    bool present = true;
    // While set, opening the control device throws, as a broken link would.
    std::atomic<bool> throwing{false};
    // Counted before the throw, so a test can wait on it to learn that the service met the
    // failure.
    std::atomic<int> thrown{0};

    std::unique_ptr<DriverSession> open(const std::string& deviceName) override {
        if (throwing.load()) {
            ++thrown;
            throw std::runtime_error("the driver link broke");
        }
        if (!present || deviceName != "VaultexControl0") {
            return nullptr;
        }
        return std::make_unique<Session>(*this);
    }
    bool isPresent(const std::string& deviceName) override {
        return present && deviceName == "VaultexControl0";
    }

private:
    class Session final : public DriverSession {
    public:
        explicit Session(FakeDriver& driver) : m_driver(driver) {}
        std::optional<DriverVolume> queryVolume(char letter) override {
            // Slots are visited in ascending number, so the lowest one wins if two carry the same
            // letter.
            for (auto& [slot, entry] : m_driver.slots) {
                if (entry.letter == letter) {
                    return DriverVolume{slot, entry.linkName};
                }
            }
            return std::nullopt;
        }
        bool reportLinkCreated(std::uint32_t slot, const std::string& linkName) override {
            // An unknown slot is created here. The first link name reported for a slot stays, and
            // a later one is ignored although the answer is still true.
            auto& entry = m_driver.slots[slot];
            if (entry.linkName.empty()) {
                entry.linkName = linkName;
            }
            return true;
        }
        std::optional<VolumeOwner> volumeOwner(std::uint32_t slot) override {
            // Uses find, not the index operator, so that asking about an unknown slot does not
            // create it.
            auto found = m_driver.slots.find(slot);
            return found == m_driver.slots.end() ? std::nullopt : found->second.owner;
        }

    private:
        FakeDriver& m_driver;
    };
};

// A service on private channels, serving on a thread of its own.
struct RunningService {
    explicit RunningService(FakeDriver& driver)
        : manager(platform::makePlainServiceManager("/nonexistent", "/nonexistent")),
          host(DriverSettings{}, *manager, driver) {}

    // Call it once: assigning to a thread that is still running would end the program. When the
    // channels cannot be prepared no thread is started.
    bool start() {
        if (!host.prepareChannels()) {
            return false;
        }
        thread = std::thread([this] {
            while (!stopping.load()) {
                host.serveOne();
            }
        });
        return true;
    }
    // The flag is read between two calls of serveOne, so the join waits until the current call
    // returns. The thread uses host and stopping and must have ended before the members are
    // destroyed.
    ~RunningService() {
        stopping.store(true);
        if (thread.joinable()) {
            thread.join();
        }
    }

    // Must stay above host, which is constructed with a reference to this manager.
    std::unique_ptr<platform::ServiceManager> manager;
    ServiceHost host;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

} // namespace vx::service::test
