#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The desktop program runs once per user, not once per machine: its single-instance lock and
// its message socket live in a folder that only its user can write, so no other user can
// take, squat on or replace them, and each user's second start finds that user's first.
//
// The folder is `$XDG_RUNTIME_DIR/vaultex` when XDG_RUNTIME_DIR names a directory of the
// user's own (what logind makes at /run/user/<uid>), else `/tmp/vaultex-runtime-<uid>`.
// The helper service finds every user's program by these two forms when it stops.
namespace vx::platform {

inline constexpr const char* kDesktopSocketName = " Vaultex 2.02"; // the main window's title
inline constexpr const char* kRuntimeSubfolder = "vaultex";
inline constexpr const char* kFallbackFolderPrefix = "vaultex-runtime-";
inline constexpr const char* kUserRuntimeRoot = "/run/user";
inline constexpr const char* kFallbackRoot = "/tmp";

struct RuntimeFolder {
    std::string path;  // empty when the folder cannot be used
    std::string error; // why, naming the folder
};

// The program's folder for user `uid`: under `xdgRuntimeDir` (may be null or empty) when
// that is a directory owned by `uid` and not a link, else under `fallbackRoot`. A missing
// folder is made with mode 0700; an existing one must be a directory owned by `uid`, not a
// link, and is narrowed to 0700.
[[nodiscard]] RuntimeFolder userRuntimeFolder(const char* xdgRuntimeDir, const std::string& fallbackRoot,
                                              unsigned uid);
// The same for this process ($XDG_RUNTIME_DIR, /tmp, the effective user).
[[nodiscard]] RuntimeFolder ownRuntimeFolder();

// Whether `name` in `folder` is absent or an entry of `uid`'s that is not a link; `error`
// says what is wrong otherwise.
[[nodiscard]] bool isOwnEntryOrAbsent(const std::string& folder, const std::string& name, unsigned uid,
                                      std::string& error);

struct DesktopSocket {
    std::string path;
    unsigned uid = 0; // the user whose folder holds it
};

// Every user's desktop socket: `<userRuntimeRoot>/<uid>/vaultex/ Vaultex 2.02`, and, when
// `fallbackRoot` is not empty, `<fallbackRoot>/vaultex-runtime-<uid>/ Vaultex 2.02`. Only
// folders owned by that uid, none of them a link, count.
[[nodiscard]] std::vector<DesktopSocket> findDesktopSockets(const std::string& userRuntimeRoot,
                                                            const std::string& fallbackRoot);

enum class UserSendResult { Sent, NobodyListening, OtherUser, Failed };

// Sends `frame` to the listener at `path` only when the listener runs as `uid`
// (SO_PEERCRED), and never waits: a listener that does not accept (full backlog) or a full
// socket buffer counts as Failed.
[[nodiscard]] UserSendResult sendToUserListener(const std::string& path, unsigned uid,
                                                std::span<const std::uint8_t> frame);

} // namespace vx::platform
