/*
 * Turns a raw request record into a call of the matching operation and puts the outcome in the
 * reply. The request code selects both the decoder and the operation. A case returns at once when
 * its operation has run; one that cannot run it breaks out of the switch, so refusals and unknown
 * codes share the same ending.
 */
#include "service/RequestDispatcher.h"

namespace vx::service {

ServiceResult failureCodeOf(std::uint32_t code) {
    // A code that matches no case leaves the switch and answers UnknownRequest. A new request code
    // needs a case here as well as in dispatch, or its refusals would look like unknown requests.
    switch (static_cast<RequestCode>(code)) {
    case RequestCode::DismountVolume:
        return ServiceResult::VolumeNotOpened;
    case RequestCode::AssignDriveLetter:
        return ServiceResult::LetterNotAssigned;
    case RequestCode::FormatVolume:
        return ServiceResult::FormatFailed;
    case RequestCode::ManageShare:
        return ServiceResult::ShareFailed;
    case RequestCode::ProtectFile:
        return ServiceResult::ProtectionRefused;
    }
    return ServiceResult::UnknownRequest;
}

ServiceReply RequestDispatcher::dispatch(std::span<const std::uint8_t, kServiceRequestSize> request,
                                         const Requester& requester, const ProgressSink& progress) {
    ServiceReply reply; // result 0, progress -1
    std::uint32_t code = requestCodeOf(request);
    switch (static_cast<RequestCode>(code)) {
    case RequestCode::DismountVolume:
        if (auto args = decodeDismountVolume(request)) {
            reply.result = m_operations.dismountVolume(*args, requester);
            return reply;
        }
        break;
    case RequestCode::AssignDriveLetter:
        if (auto args = decodeAssignDriveLetter(request)) {
            reply.result = m_operations.assignDriveLetter(*args, requester);
            return reply;
        }
        break;
    case RequestCode::FormatVolume:
        if (auto args = decodeFormatVolume(request)) {
            reply.result = m_operations.formatVolume(*args, requester, progress);
            return reply;
        }
        break;
    case RequestCode::ManageShare:
        if (auto args = decodeManageShare(request)) {
            reply.result = m_operations.manageShare(*args, requester);
            return reply;
        }
        break;
    case RequestCode::ProtectFile:
        // The protection object is optional: without one, even a well-formed request ends as
        // ProtectionRefused.
        if (auto args = decodeProtectFile(request); args && m_protection != nullptr) {
            reply.result = m_protection->handle(*args, requester);
            return reply;
        }
        break;
    }
    reply.result = failureCodeOf(code);
    return reply;
}

} // namespace vx::service
