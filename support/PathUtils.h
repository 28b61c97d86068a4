#pragma once

#include "support/Resources.h"

#include <cstdint>
#include <string>

// Path helpers on 8-bit strings. Disk paths use the Linux separator '/'; where a helper
// joins or cuts a disk path it does so at '/'. Archive paths keep backslashes, which is what
// toBackslashes is for.
namespace ToralUtilities {

// File attributes in the Windows numbering, as archives store them.
constexpr std::uint32_t kAttributeReadOnly = 0x01;
constexpr std::uint32_t kAttributeHidden = 0x02;
constexpr std::uint32_t kAttributeDirectory = 0x10;
constexpr std::uint32_t kAttributeArchive = 0x20;
constexpr std::uint32_t kAttributeNormal = 0x80;
constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// True when the path names a file or a folder (links followed).
[[nodiscard]] bool fileExists(const std::string& path);
// The size of the file; 0 when it cannot be opened.
[[nodiscard]] std::uint64_t fileLength(const std::string& path);
// The absolute, lexically normalised form of the path, without a final separator (except
// for "/"); empty for an empty path.
[[nodiscard]] std::string fullPath(const std::string& path);
// fullPath cut before its last separator ("/" for a file at the top).
[[nodiscard]] std::string directoryOf(const std::string& path);
// Drops one final backslash or slash.
[[nodiscard]] std::string removeTrailingSlash(const std::string& path);
// The folder without a final separator, '/', the name.
[[nodiscard]] std::string joinPath(const std::string& folder, const std::string& name);
// The folder of the module's file; nullptr means the program itself.
[[nodiscard]] std::string moduleDirectory(ModuleHandle module);
// Every slash replaced by a backslash.
[[nodiscard]] std::string toBackslashes(const std::string& path);
// The part after the last slash or backslash (the whole path when there is none).
[[nodiscard]] std::string fileNameOf(const std::string& path);
// fileNameOf without the part from the last dot on.
[[nodiscard]] std::string baseNameOf(const std::string& path);
// The part of the file name after its last dot; empty when the name has no dot.
[[nodiscard]] std::string extensionOf(const std::string& path);
// Creates the folder and every missing parent. Fails when a part exists as something other
// than a folder (errno EEXIST) or cannot be created (errno from the system).
[[nodiscard]] bool createDirectoryTree(const std::string& path);
// The attributes of the path in the Windows numbering (0 when it does not exist): folder,
// read-only when nobody may write, hidden for dot names, archive for other files.
[[nodiscard]] std::uint32_t fileAttributesOf(const std::string& path);

} // namespace ToralUtilities
