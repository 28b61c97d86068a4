#pragma once

#include "channels/SharedChannel.h"
#include "common/ServiceRecords.h"
#include "platform/system/ServiceManager.h"
#include "service/DriverLink.h"
#include "service/DriverStartup.h"
#include "service/RequestDispatcher.h"
#include "service/ServicePaths.h"
#include "service/VolumeOperations.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

// The running service: prepares the two channels, starts the driver, then serves one
// request at a time until it is told to stop.
namespace vx::service {

inline constexpr const char* kServiceName = "VaultexSrv";
inline constexpr const char* kServiceDisplayName = "Vaultex helper service";
inline constexpr const char* kRequestChannelName = "VaultexSvcRequest";
inline constexpr const char* kCallbackChannelName = "VaultexSvcCallback";
inline constexpr std::uint32_t kChannelSize = 1000;
inline constexpr int kReceiveTimeoutMs = 1000;
inline constexpr int kReplyTimeoutMs = 5000;

// The service's catch-all (one request, the whole program): runs `work` and returns true, or,
// when an exception leaves it, hands the exception's text to `report` (which logs it) and
// returns false, so that the caller answers with a failure and goes on.
template <typename Work, typename Report>
[[nodiscard]] bool runGuarded(Work&& work, Report&& report) noexcept {
    try {
        try {
            std::forward<Work>(work)();
            return true;
        } catch (const std::exception& error) {
            report(error.what());
        } catch (...) {
            report("unknown exception");
        }
    } catch (...) {
        std::fputs("VaultexSrv: a failure could not be logged\n", stderr);
    }
    return false;
}

class ServiceHost {
public:
    ServiceHost(DriverSettings settings, platform::ServiceManager& manager, DriverLink& driver);

    // Service main: returns when the service stops (or could not start: false).
    [[nodiscard]] bool run();
    // The stop control: sends the stop notice and ends the loop at its next pass.
    void stop();

    // One pass of the loop: receive with time-out, dispatch, reply. False on time-out.
    bool serveOne();
    [[nodiscard]] bool prepareChannels();

    [[nodiscard]] bool running() const { return m_runningFlag.load() != 0; }

private:
    void sendRecord(const ServiceReply& reply);

    DriverSettings m_settings;
    platform::ServiceManager& m_manager;
    DriverLink& m_driver;
    SharedChannel m_requestChannel{kRequestChannelName, kChannelSize};
    SharedChannel m_callbackChannel{kCallbackChannelName, kChannelSize};
    VolumeOperations m_operations;
    FileProtectionRequests m_protection{protectionsDirectory()};
    RequestDispatcher m_dispatcher{m_operations, &m_protection};
    ServiceRequest m_request{};
    std::atomic<int> m_runningFlag{0};
};

} // namespace vx::service
