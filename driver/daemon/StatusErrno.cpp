#include "driver/daemon/StatusErrno.h"

#include <cerrno>

namespace vx::daemon {

int errnoForStatus(NtStatus status) {
    struct Entry {
        NtStatus status;
        int error;
    };
    static constexpr Entry kTable[] = {
        {STATUS_SUCCESS, 0},
        {STATUS_NO_MEDIA_IN_DEVICE, ENOMEDIUM}, // empty slot, or the container was lost
        {STATUS_MEDIA_WRITE_PROTECTED, EROFS},  // write to a read-only volume
        {STATUS_INVALID_PARAMETER, EINVAL},     // range or alignment, or a failed transfer
        {STATUS_CANCELLED, EINTR},              // interrupted, or dropped by media loss or unload
        {STATUS_INVALID_DEVICE_REQUEST, EOPNOTSUPP},
        {STATUS_ACCESS_DENIED, EACCES},
        {STATUS_SHARING_VIOLATION, EBUSY},
        {STATUS_INSUFFICIENT_RESOURCES, ENOMEM},
        {STATUS_BUFFER_TOO_SMALL, ERANGE},
        {STATUS_BUFFER_OVERFLOW, ERANGE},
        {STATUS_END_OF_FILE, EIO},
        {STATUS_OBJECT_NAME_NOT_FOUND, ENOENT},
    };
    for (const Entry& entry : kTable) {
        if (entry.status == status) {
            return entry.error;
        }
    }
    return EIO;
}

} // namespace vx::daemon
