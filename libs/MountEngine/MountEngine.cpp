/*
 * Keeps the engine's last error, turns error codes into text for the user, and hands out the one
 * engine object. A failing path calls one of the fail functions, which store the code in
 * thread-local variables and answer false. getLastError and getErrorDescription read those
 * variables, so they must be called on the thread where the failure happened. A reason noted by
 * the service is kept beside the code and joined to the text when a description is asked for,
 * while a refused driver's details are put into the text at once.
 */
#include "app/external/MountEngine.h"

#include "libs/MountEngine/DaemonAdvice.h"
#include "libs/MountEngine/DriveControl.h"
#include "libs/MountEngine/EngineErrors.h"
#include "libs/MountEngine/EnginePaths.h"
#include "platform/system/FileFacts.h"

#include <array>
#include <fstream>
#include <sstream>
#include <string>

namespace vx::engine {
namespace {

// Stays set until the next failure or clearLastError on this thread, so a code alone does not
// prove that the latest call failed.
thread_local std::uint32_t t_lastError = kErrorNone;
thread_local std::string t_untrustedDriver; // kErrorDriverNotTrusted's text, with its refusal
// Belongs to the code in t_lastError. fail and clearLastError empty it, so that an old reason is
// not shown with a later error.
thread_local std::string t_lastReason;
// Owns the joined text whose pointer getErrorDescription returns; a local string would be gone by
// the time the caller reads it.
thread_local std::string t_described;

// Why the service's last request of this user failed: the user's own note, never another's.
std::string serviceReason() {
    // The file name carries the real user id, for example "notes/reason-1000" under the runtime
    // directory.
    const std::string path =
        EnginePaths::runtimeDirectory() + "/notes/reason-" + std::to_string(platform::realUserId());
    auto facts = platform::fileFacts(path);
    // The file must be a regular one owned by the calling user; otherwise the reason is empty and
    // the description falls back to the fixed text.
    if (!facts || !facts->regular || facts->uid != platform::realUserId()) {
        return {};
    }
    std::ifstream in(path);
    // Takes at most the first 1000 bytes. A shorter file ends the read early, and gcount then
    // gives the true length; a file that does not open gives 0 and so an empty reason.
    std::string text(1000, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // The reason becomes the last line of a description, so trailing newlines and spaces are
    // dropped.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// The texts of the error codes, for the user: what happened and what to do about it.
// docs/engine.md carries the same table.
const char* const kDescriptions[kErrorCount] = {
    /* kErrorNone */ "No error.",
    /* kErrorDriverNotRunning */
    "The Vaultex driver (VaultexKrnl) is not running. Start the Vaultex service, which starts the driver "
    "({start}), and try again.",
    /* kErrorDriverVersion */
    "The Vaultex driver has a different version than this program. Install matching versions of Vaultex "
    "and restart the Vaultex service.",
    /* kErrorDriverBusy */ "The Vaultex driver is busy with another program. Wait a moment and try again.",
    /* kErrorServiceNotRunning */
    "The Vaultex service (VaultexSrv) is not running. Start it ({start}) and try again.",
    /* kErrorServiceTimeout */
    "The Vaultex service did not answer in time. Check that it is running ({status}) and try again.",
    /* kErrorPermissionDenied */
    "You are not allowed to use Vaultex disks. Ask an administrator to add you to the group \"vaultex\", "
    "then log in again.",
    /* kErrorNoFreeVolume */ "All 16 Vaultex disks are in use. Unmount a disk and try again.",
    /* kErrorInvalidLetter */ "The drive letter is not valid. Use a letter from A to Z.",
    /* kErrorLetterInUse */
    "The drive letter is already in use. Choose another letter or the first free one.",
    /* kErrorContainerNotFound */ "The container file does not exist. Check the path.",
    /* kErrorContainerAccess */
    "The container file cannot be opened. Check that you may read it (and write it, unless you mount it "
    "read-only).",
    /* kErrorContainerInUse */
    "The container is already in use (mounted, or opened by another Vaultex program). Unmount it first, "
    "or mount it read-only.",
    /* kErrorContainerTooSmall */
    "The container file is shorter than its header says: it may have been cut off. Restore it from a "
    "backup.",
    /* kErrorMountFailed */
    "The Vaultex driver could not mount the container. Check that you may read and write the file and "
    "that the disk holding it is available.",
    /* kErrorAssignLetterFailed */
    "The drive letter could not be given to the disk. Check the Vaultex service's log ({log}) and try "
    "another letter.",
    /* kErrorDiskNotFound */ "No Vaultex disk is mounted at this drive letter.",
    /* kErrorDiskBusy */
    "Files on the disk are still in use. Close the programs that use them and try again, or unmount "
    "forcibly (unsaved changes in those programs may be lost).",
    /* kErrorDismountFailed */
    "The disk could not be unmounted. Try again; if it keeps failing, unmount it forcibly.",
    /* kErrorFormatFailed */
    "The disk could not be formatted. Choose another file system, or check the Vaultex service's log.",
    /* kErrorFormatCancelled */ "Formatting was cancelled; the disk has no usable file system yet.",
    /* kErrorUnknownFileSystem */
    "This file system cannot be made on this computer. Choose ext4, or install the tools for the one you "
    "want (dosfstools for FAT, ntfs-3g for NTFS).",
    /* kErrorShareFailed */
    "The disk could not be shared on the network. Check that Samba user shares are set up (\"net "
    "usershare\").",
    /* kErrorReencryptionFailed */
    "The container's data could not be re-encrypted. Nothing was changed by this step.",
    /* kErrorInvalidArgument */ "The request was not valid (a size, path or name out of range).",
    /* kErrorPasswordTooLong */ "The password is too long. Use at most 254 characters.",
    /* kErrorRamDiskTooLarge */
    "There is not enough free memory for a RAM disk of this size. Choose a smaller size.",
    /* kErrorNotOwner */
    "This disk is not yours: another user mounted it, and only that user or an administrator may "
    "unmount, format or share it.",
    /* kErrorDriverNotTrusted */
    "The Vaultex driver's socket is not served by the Vaultex driver ({refusal}). Nothing was sent to it. "
    "Tell an administrator: another user may be trying to read your password.",
    /* kErrorFileSystemNotMounted */
    "The disk's file system could not be mounted, so the container was unmounted again; nothing on it "
    "was changed.",
    /* kErrorVolumeLimit */
    "You already have as many Vaultex disks mounted as one user may (MaxVolumesPerUser in "
    "/etc/vaultex/VaultexKrnl.conf). Unmount one of your disks and try again.",
    /* kErrorRamDiskLimit */
    "Your RAM disks would hold more memory than one user may (MaxRamDiskMemoryPerUser in "
    "/etc/vaultex/VaultexKrnl.conf). Choose a smaller size, or unmount one of your RAM disks.",
    /* kErrorServiceBusy */
    "The Vaultex service is busy with another request (its channel stayed locked for several "
    "seconds). Wait a moment and try again.",
    /* kErrorServiceChannel */
    "The Vaultex service's channel objects in /dev/shm are missing or do not belong to root, so this "
    "program does not use them. Restart the Vaultex service ({start}), which makes them anew.",
};

// kErrorDriverNotTrusted's text with what was found in place of {refusal}.
std::string withRefusal(const std::string& refusal) {
    std::string text = kDescriptions[kErrorDriverNotTrusted];
    // 9 is the length of "{refusal}". The placeholder must stay in the table's text: without it
    // find gives npos and replace throws std::out_of_range.
    text.replace(text.find("{refusal}"), 9, refusal);
    return text;
}

DriveControl& engineObject() {
    // Created on first use and never destroyed: callers may hold the pointer until exit.
    static DriveControl* const engine = new DriveControl();
    return *engine;
}

} // namespace

// Clearing the reason matters as much as setting the code: if the same code fails again without a
// note, the earlier reason would otherwise still be appended.
bool fail(EngineError error) {
    t_lastError = error;
    t_lastReason.clear();
    return false;
}

bool failUntrustedDriver(const std::string& refusal) {
    // Stored apart from t_lastReason because fail clears that one. clearLastError leaves this text
    // in place, so the thread's description of this code keeps the latest refusal.
    t_untrustedDriver = withRefusal(refusal);
    return fail(kErrorDriverNotTrusted);
}

bool failWithReason(EngineError error) {
    t_lastError = error;
    // The note is read now, not when the description is asked for, so the text stays tied to this
    // failure even if the file changes afterwards.
    t_lastReason = serviceReason();
    return false;
}

void clearLastError() {
    t_lastError = kErrorNone;
    t_lastReason.clear();
}

// Each call returns the same object, so callers share its state and must not delete it.
IDriveControl* getToralDriveControl() {
    return &engineObject();
}

// The returned pointer is not the caller's to free. Fixed texts last as long as the process runs
// its normal code, but a text with a reason or a refusal is held in thread-local storage and may
// change with a later call on the same thread, so copy it to keep it.
const char* getErrorDescription(std::uint32_t error) {
    // The commands that a text suggests are the ones that work on this machine: systemd's where
    // it is the init system, SetupBridge's on an installed machine without it, run.sh in a
    // source tree.
    static const std::array<std::string, kErrorCount> texts = [] {
        // Runs once, on the first call from any thread; the advice found then is used for the rest
        // of the process.
        const DaemonAdvice advice = daemonAdvice();
        std::array<std::string, kErrorCount> filled;
        for (std::size_t i = 0; i < filled.size(); ++i) {
            // The table is positional: entry i is the text of code i. A new error code therefore
            // needs its text at the same place in kDescriptions.
            filled[i] = fillAdvice(kDescriptions[i], advice);
        }
        // Replaces what the loop stored, which has no refusal to show. This general wording serves
        // threads that have not recorded a refusal themselves.
        filled[kErrorDriverNotTrusted] = withRefusal("another user's program listens on it");
        return filled;
    }();
    // Comes before the table lookup, so that a thread which met a refused driver gets the details
    // it found.
    if (error == kErrorDriverNotTrusted && !t_untrustedDriver.empty()) {
        return t_untrustedDriver.c_str();
    }
    if (error < kErrorCount) {
        // The reason is added only for the code that failed last. After
        // failWithReason(kErrorMountFailed), asking about kErrorDiskBusy gives its plain text.
        if (error == t_lastError && !t_lastReason.empty()) {
            t_described = texts[error] + "\n" + t_lastReason;
            return t_described.c_str();
        }
        return texts[error].c_str();
    }
    // Reached for codes of kErrorCount and above, which would index past the end of the table.
    return "An unknown error occurred in the Vaultex engine.";
}

std::uint32_t getLastError() {
    return t_lastError;
}

const MountEngineFunctions& mountEngineFunctions() {
    // Static, so the reference and the pointers in it stay valid after the call returns.
    static const MountEngineFunctions functions{&getToralDriveControl, &getErrorDescription, &getLastError};
    return functions;
}

} // namespace vx::engine
