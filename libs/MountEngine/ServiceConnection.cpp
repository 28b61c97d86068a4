#include "libs/MountEngine/ServiceConnection.h"

#include "channels/SharedChannel.h"
#include "libs/MountEngine/EngineErrors.h"
#include "platform/system/SharedObjects.h"

#include <array>
#include <chrono>

namespace vx::engine {
namespace {

constexpr const char* kRequestChannel = "VaultexSvcRequest";
constexpr const char* kCallbackChannel = "VaultexSvcCallback";
constexpr std::uint32_t kChannelSize = 1000;
// The service serves one request at a time and may be slow to take the next one when the
// machine is busy; the engine waits longer than the service does for its own replies.
constexpr int kAcceptTimeoutMs = 30000;
constexpr int kPollMs = 100;

// Why a channel could not be used, for the user.
EngineError channelError(std::error_code error) {
    // A dead owner means the service's side of the channel is gone, whereas a timeout means
    // another client kept the lock.
    if (error == std::errc::owner_dead) {
        return kErrorServiceNotRunning;
    }
    if (error == std::errc::timed_out) {
        return kErrorServiceBusy;
    }
    if (error == std::errc::permission_denied) {
        return kErrorPermissionDenied;
    }
    return kErrorServiceChannel; // missing, or another user's
}

} // namespace

bool serviceIsPresent() {
    // The service holds its request channel's server lock; a member who made the channel's
    // objects while no service ran may hold a lock under that name too, and is no service.
    return service::SharedChannel(kRequestChannel, kChannelSize).ownerTrusted();
}

bool callService(const ServiceRequest& request, ServiceReply& reply, const ServiceCall& call) {
    service::SharedChannel requests(kRequestChannel, kChannelSize);
    if (!requests.connect()) {
        return fail(channelError(requests.lastError()));
    }
    // Nothing goes to a channel whose server lock is not the service's.
    if (!requests.ownerTrusted()) {
        requests.releaseLock();
        return fail(kErrorServiceNotRunning);
    }
    bool answered = false;
    bool cancelled = false;
    {
        service::SharedChannel callbacks(kCallbackChannel, kChannelSize);
        if (!callbacks.openOwner()) {
            requests.releaseLock();
            return fail(channelError(callbacks.lastError()));
        }
        if (!requests.send(request.data(), request.size(), kAcceptTimeoutMs)) {
            requests.releaseLock();
            return fail(serviceIsPresent() ? kErrorServiceTimeout : kErrorServiceNotRunning);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(call.timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            std::array<std::uint8_t, kServiceReplySize> bytes{};
            if (!callbacks.receive(bytes.data(), bytes.size(), kPollMs)) {
                if (call.onTick) {
                    call.onTick();
                }
                continue;
            }
            const ServiceReply record = decodeReply(bytes);
            if (record.isFinal()) {
                reply = record;
                answered = true;
                break;
            }
            if (call.onPercent && !call.onPercent(record.progress)) {
                cancelled = true;
                break;
            }
        }
        callbacks.close();
    }
    requests.releaseLock();
    if (cancelled) {
        return fail(kErrorFormatCancelled);
    }
    return answered || fail(kErrorServiceTimeout);
}

} // namespace vx::engine
