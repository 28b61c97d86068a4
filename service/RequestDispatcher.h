#pragma once

#include "common/ServiceRecords.h"
#include "service/FileProtectionRequests.h"
#include "service/VolumeOperations.h"

#include <cstdint>
#include <span>

namespace vx::service {

// Decodes one request and runs its operation. Unknown codes answer 14; a request whose
// text fields are not terminated inside their width answers its operation's failure code
// without running anything.
class RequestDispatcher {
public:
    explicit RequestDispatcher(VolumeOperations& operations, FileProtectionRequests* protection = nullptr)
        : m_operations(operations), m_protection(protection) {}

    [[nodiscard]] ServiceReply dispatch(std::span<const std::uint8_t, kServiceRequestSize> request,
                                        const Requester& requester, const ProgressSink& progress);

private:
    VolumeOperations& m_operations;
    FileProtectionRequests* m_protection;
};

// The failure code of a request code (what a refused request answers).
[[nodiscard]] ServiceResult failureCodeOf(std::uint32_t code);

} // namespace vx::service
