#include "service/ServiceHost.h"

#include "service/ServiceLog.h"
#include "service/StopNotice.h"

#include <iostream>
#include <string>

namespace vx::service {

ServiceHost::ServiceHost(DriverSettings settings, platform::ServiceManager& manager, DriverLink& driver)
    : m_settings(std::move(settings)), m_manager(manager), m_driver(driver),
      m_operations(driver, m_settings.controlDevice) {}

bool ServiceHost::prepareChannels() {
    // Every object of both channels is the service's own, made before any client comes.
    return m_requestChannel.createOwner() && m_callbackChannel.createObjects();
}

bool ServiceHost::run() {
    std::string where;
    if (auto error = VolumeOperations::prepareFolders(where)) {
        std::cerr << "VaultexSrv: cannot prepare " << where << ": " << error.message() << "\n";
        return false;
    }
    if (!prepareChannels()) {
        std::cerr << "VaultexSrv: the service channels could not be created\n";
        return false;
    }
    if (!startDriver(m_settings, m_manager, m_driver)) {
        std::cerr << "VaultexSrv: the driver " << m_settings.serviceName << " could not be started\n";
        return false;
    }
    m_runningFlag.store(1);
    // Files an earlier run held and could not release (it was killed).
    if (const std::size_t released = m_protection.releaseLeftovers(); released > 0) {
        std::cerr << "VaultexSrv: released " << released << " file protections left by an earlier run\n";
    }
    // What a driver that died left behind is cleared at start, and whenever the driver's
    // volume folder changes (the driver came back), at least once a receive time-out.
    m_operations.clearLeftoversIfDriverChanged();
    while (m_runningFlag.load() != 0) {
        serveOne();
        m_operations.clearLeftoversIfDriverChanged();
        m_protection.releaseEnded();
    }
    m_protection.releaseAll();
    return true;
}

void ServiceHost::stop() {
    (void)sendStopNotice();
    m_runningFlag.store(0);
}

void ServiceHost::sendRecord(const ServiceReply& reply) {
    // Without the engine's callback channel the record is dropped; a send that times out is
    // not retried.
    if (!m_callbackChannel.connect()) {
        return;
    }
    auto bytes = encodeReply(reply);
    (void)m_callbackChannel.send(bytes.data(), bytes.size(), kReplyTimeoutMs);
    m_callbackChannel.releaseLock();
}

bool ServiceHost::serveOne() {
    if (!m_requestChannel.receive(m_request.data(), m_request.size(), kReceiveTimeoutMs)) {
        return false;
    }
    const std::uint32_t code = requestCodeOf(m_request);
    Requester requester;
    ServiceReply reply{failureCodeOf(code), kFinalProgress};
    auto serve = [&] {
        if (auto sender = m_requestChannel.lastSender()) {
            requester.credentials = platform::credentialsOf(*sender);
        }
        auto progress = [this](std::int32_t percent) {
            sendRecord(ServiceReply{ServiceResult::Success, percent});
        };
        reply = m_dispatcher.dispatch(m_request, requester, progress);
    };
    // A request that throws gets its operation's failure code, as a refused one does. The log
    // names the request code and the reason only, never the request's fields.
    auto report = [&](const char* reason) {
        const uid_t uid = requester.credentials ? requester.credentials->realUid : static_cast<uid_t>(-1);
        serviceLog().write(uid,
                           "request " + std::to_string(code) + " failed: " + ServiceLog::escaped(reason));
    };
    (void)runGuarded(serve, report);
    sendRecord(reply);
    return true;
}

} // namespace vx::service
