#pragma once

#include "common/ServiceRecords.h"

#include <functional>

namespace vx::engine {

// The engine's side of the service channels: a client of "VaultexSvcRequest" and, for the
// time of one request, the owner of "VaultexSvcCallback".
//
// The writers' lock of the request channel is held from before the callback channel is
// created until its final reply has arrived and the callback channel is closed again. So
// several engine processes take turns, and each reply reaches the process whose request it
// answers (the callback channel has room for one owner).
struct ServiceCall {
    // Progress records (0..100); answering false stops waiting (the engine error is then
    // kErrorFormatCancelled; the service finishes the request on its own).
    std::function<bool(int percent)> onPercent;
    // Called about every 100 ms while waiting.
    std::function<void()> onTick;
    // How long to wait for the final reply.
    int timeoutMs = 120000;
};

// Whether the service holds its request channel (without taking the channel's lock).
[[nodiscard]] bool serviceIsPresent();

// Sends one request and waits for its final reply. False (with the engine's last error set)
// when the service is not running, did not accept the request, or did not answer in time.
[[nodiscard]] bool callService(const ServiceRequest& request, ServiceReply& reply,
                               const ServiceCall& call = {});

} // namespace vx::engine
