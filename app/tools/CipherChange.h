#pragma once

#include "app/container/ContainerHeader.h"
#include "app/external/IDriveControl.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vx::tools {

// The texts the user sees.
inline constexpr const char* kMsgCipherChangeWarning =
    "It is strongly recommended to make a reserve copy of container before continue.\n"
    "Error while changing encryption algorithm may cause data loss.\nDo you want to continue?";
inline constexpr const char* kMsgChangingCipher = "Changing cryptographic algorithm...";
inline constexpr const char* kMsgCanNotDecryptContainer = "Can not decrypt container";
inline constexpr const char* kMsgCanNotReadContainer = "Can not read from container";
inline constexpr const char* kMsgContainerShorterThanData =
    "The container file is shorter than its data area";
inline constexpr const char* kMsgCanNotWriteJournal =
    "Can not write the journal of the algorithm change beside the container";
inline constexpr const char* kMsgChangeStopped =
    "The change of the encryption algorithm was stopped.\n"
    "It will be offered to finish it the next time the container is opened.";
inline constexpr const char* kMsgChangePending =
    "A change of this container's encryption algorithm was interrupted.\n"
    "The container can not be used until the change is finished.\nDo you want to finish it now?";
inline constexpr const char* kMsgChangeJournalUntrusted =
    "The file beside this container named like the journal of an algorithm change is not this "
    "container's journal.\nIt was left untouched.";
inline constexpr const char* kMsgChangeJournalOther =
    "An interrupted algorithm change of another container in this file must be finished first";
inline constexpr const char* kMsgChangeZoneUnknown =
    "Part of the container's data could not be recognised as either algorithm.\n"
    "The change can not be finished safely.";
inline constexpr const char* kMsgSavingFailed = "Error occured while saving changes";

struct CipherChangeResult {
    enum class Status { Done, Stopped, Failed };
    Status status = Status::Done;
    // Empty when done; the reason otherwise (a stop carries kMsgChangeStopped).
    std::string message;
    // Whether the data area may have been changed (a journal then lies beside the container).
    bool dataTouched = false;
    [[nodiscard]] bool ok() const { return status == Status::Done; }
};

// Called on the calling thread after every chunk written back (bytes done of the data area)
// and while waiting; false asks to stop after the hot zone being written, which leaves a
// container that the next opening finishes.
using CipherChangeProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

struct CipherChangeOptions {
    // A pause after every chunk re-encrypted (tests use it to interrupt a change on purpose).
    std::chrono::milliseconds chunkPause{0};
};

// Moves the data area of the slot that `header` has open from the slot's cipher to
// `newCipherId`, in place, through the engine's re-encryption. The volume key is derived from
// `keyPassword` and the slot's key material (either the pair that opened the slot, or a
// re-wrapped pair: both give the same key). A journal beside the container records the
// progress so that a crash, a kill or a full disk half-way leave a container that
// finishCipherChange() completes. A chunk that could not be read is never written back; a
// read or write error stops the change. When the data is done the slot is saved with the new
// cipher (and whatever else `header` holds) under `slotPassword`, and the journal is removed.
// The container must not be in use: it is held exclusively for the whole change.
[[nodiscard]] CipherChangeResult changeCipher(engine::IDriveControl& engine, const std::string& path,
                                              gui::ContainerHeader& header, std::string_view keyPassword,
                                              std::string_view slotPassword, std::uint32_t newCipherId,
                                              const CipherChangeProgress& progress = {},
                                              const CipherChangeOptions& options = {});

// Whether an interrupted change of the slot `header` has open waits to be finished.
[[nodiscard]] bool hasPendingCipherChange(const std::string& path, const gui::ContainerHeader& header);
// Whether a file lies beside the container under its journal's name that is not the journal of
// the slot `header` has open (another user's, a link, or one not authenticated under the
// slot's key): it is never acted on, only reported.
[[nodiscard]] bool hasUntrustedChangeJournal(const std::string& path, const gui::ContainerHeader& header);

// Finishes the interrupted change of the slot that `header` opened with `password` (the slot
// as it lies on the disk: the old cipher until the data is done) and saves the slot with the
// new cipher under the same password.
[[nodiscard]] CipherChangeResult finishCipherChange(engine::IDriveControl& engine, const std::string& path,
                                                    gui::ContainerHeader& header, std::string_view password,
                                                    const CipherChangeProgress& progress = {},
                                                    const CipherChangeOptions& options = {});

} // namespace vx::tools
