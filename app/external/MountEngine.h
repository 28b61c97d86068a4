#pragma once

#include "app/external/IDriveControl.h"

#include <cstdint>

namespace vx::engine {

// The engine's error codes, as getLastError() reports them. Their texts (getErrorDescription)
// are written for the user and say what to do; docs/engine.md lists them.
enum EngineError : std::uint32_t {
    kErrorNone = 0,
    kErrorDriverNotRunning = 1,
    kErrorDriverVersion = 2,
    kErrorDriverBusy = 3,
    kErrorServiceNotRunning = 4,
    kErrorServiceTimeout = 5,
    kErrorPermissionDenied = 6,
    kErrorNoFreeVolume = 7,
    kErrorInvalidLetter = 8,
    kErrorLetterInUse = 9,
    kErrorContainerNotFound = 10,
    kErrorContainerAccess = 11,
    kErrorContainerInUse = 12,
    kErrorContainerTooSmall = 13,
    kErrorMountFailed = 14,
    kErrorAssignLetterFailed = 15,
    kErrorDiskNotFound = 16,
    kErrorDiskBusy = 17,
    kErrorDismountFailed = 18,
    kErrorFormatFailed = 19,
    kErrorFormatCancelled = 20,
    kErrorUnknownFileSystem = 21,
    kErrorShareFailed = 22,
    kErrorReencryptionFailed = 23,
    kErrorInvalidArgument = 24,
    kErrorPasswordTooLong = 25,
    kErrorRamDiskTooLarge = 26,
    kErrorNotOwner = 27,
    kErrorDriverNotTrusted = 28,
    kErrorFileSystemNotMounted = 29,
    kErrorVolumeLimit = 30,
    kErrorRamDiskLimit = 31,
    kErrorServiceBusy = 32,
    kErrorServiceChannel = 33,
    kErrorCount
};

// The one engine object of this process, created on first use and never freed.
[[nodiscard]] IDriveControl* getToralDriveControl();
// The user-facing text of an error code (never null; unknown codes get a generic text). For
// the calling thread's last error it ends with the service's reason where there is one (the
// words of the program that failed: mkfs, mount, net).
[[nodiscard]] const char* getErrorDescription(std::uint32_t error);
// The error of the calling thread's last failed engine operation.
[[nodiscard]] std::uint32_t getLastError();

// The engine's entry points as one table, for callers that take them as a dependency.
struct MountEngineFunctions {
    IDriveControl* (*getToralDriveControl)();
    const char* (*getErrorDescription)(std::uint32_t);
    std::uint32_t (*getLastError)();
};
[[nodiscard]] const MountEngineFunctions& mountEngineFunctions();

} // namespace vx::engine
