/*
 * Validates the settings for a new container, first its size and place, then its password and
 * keyfile. Each check returns at the first problem with a message for the user, and a default
 * PageCheck means the settings pass. Both look at the file system or at an existing container but
 * write nothing to disk; the security check does clear the passwords in the settings when no
 * cipher is chosen.
 */
#include "app/tools/CreationChecks.h"

#include "app/container/ContainerHeader.h"
#include "app/container/KeyfilePassword.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/system/VolumeSpace.h"

#include <cctype>
#include <filesystem>

namespace vx::tools {
namespace {

namespace fs = std::filesystem;

// The second field is false for these warnings; the empty-password case builds its own PageCheck
// because it sets it to true.
PageCheck warn(const char* message) {
    return {message, false};
}

} // namespace

// Reads leading digits and stops at the first other character: "12abc" gives 12, while "" and "-5"
// give 0, which checkLocation() rejects.
std::int32_t sizeFromText(std::string_view text) {
    std::int64_t value = 0;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
            break;
        }
        value = value * 10 + (c - '0');
        // Stopping one above the maximum keeps a long digit string from overflowing and still
        // yields a value that fails the range check.
        if (value > kMaxContainerSizeMb) {
            return kMaxContainerSizeMb + 1;
        }
    }
    return static_cast<std::int32_t>(value);
}

PageCheck checkLocation(const CreationSettings& settings) {
    if (settings.sizeMb < 1 || settings.sizeMb > kMaxContainerSizeMb) {
        return warn("Container size is invalid");
    }
    // A RAM container has no file, so only its size is checked.
    if (settings.kind == ContainerKind::Ram) {
        return {};
    }
    std::error_code ec;
    const fs::path path(settings.path);
    if (settings.kind == ContainerKind::File) {
        // Not empty, not a folder or a device, and in a folder that exists.
        if (settings.path.empty() || (fs::exists(path, ec) && !fs::is_regular_file(path, ec)) ||
            !fs::is_directory(path.has_parent_path() ? path.parent_path() : fs::path("."), ec)) {
            return warn("Container path is invalid");
        }
    } else {
        if (settings.path.empty() || !fs::is_regular_file(path, ec)) {
            return warn("Subcontainer path is invalid\r\nPlease enter path of existing container");
        }
        // An existing container must be free for exclusive use; any error in opening it is
        // reported as being in use.
        platform::ExclusiveFile probe;
        if (platform::ExclusiveFile::open(settings.path, probe)) {
            return warn("Source container that you have selected\r\nfor creating subcontainer is used.\r\n"
                        "Please unmount it and try again");
        }
    }
    const std::string folder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    platform::VolumeSpace space;
    if (platform::volumeSpace(folder, space)) {
        space = platform::VolumeSpace{}; // a failed query counts as no free space
    }
    if (space.readOnly) {
        return warn("The container's folder is on a read-only file system");
    }
    // A maxFileSize of 0 skips this limit.
    if (space.maxFileSize != 0 &&
        static_cast<std::uint64_t>(settings.sizeMb) > (space.maxFileSize + 1) / kMegabyte) {
        return warn("Too big file size for destination disk file system");
    }
    std::uint64_t freeMb = space.available / kMegabyte;
    if (settings.kind == ContainerKind::File && fs::is_regular_file(path, ec)) {
        // With 100 MB free and an old file of 50 MB at the path, up to 150 MB is accepted. A
        // subcontainer gets no such credit, because its host file is kept.
        freeMb += fs::file_size(path, ec) / kMegabyte; // it will be replaced
    }
    if (static_cast<std::uint64_t>(settings.sizeMb) > freeMb) {
        return warn("Container size is too large\r\nPlease set another size or change container's location");
    }
    return {};
}

PageCheck checkSecurity(CreationSettings& settings, engine::IDriveControl& engine, bool allowWeakPasswords) {
    if (settings.password.view() != settings.confirmation.view()) {
        return warn("Password and confirmation are not equal");
    }
    // Without a cipher a typed password has no use, so it is wiped and the length rules are
    // skipped.
    if (settings.cipherId == CIPHER_NONE) {
        settings.password.clear();
        settings.confirmation.clear();
    } else {
        if (settings.password.empty()) {
            return {"Password can not be empty", true};
        }
        // allowWeakPasswords lifts only the length rule; an empty password was already refused
        // above.
        if (settings.password.size() < 8 && !allowWeakPasswords) {
            return warn("Password must be as least 8 characters long");
        }
    }
    if (settings.kind == ContainerKind::Hidden) {
        // The slots are tried with the password and keyfile combined, since a password that
        // already opens a slot would make the two subcontainers indistinguishable.
        SecureBuffer combined;
        (void)gui::combinePasswordWithKeyfile(settings.password.view(), settings.keyfile, combined);
        gui::ContainerHeader header(engine);
        if (header.openAnySlot(settings.path, combined.view())) {
            return warn("Password you entered is already used in this container");
        }
        // openAnySlot() also returns false when the file can't be read, so the failure reason is
        // checked along with the free slot.
        if (header.findFreeSlot() < 0 ||
            header.lastFailure() == gui::ContainerHeader::Failure::FileUnreadable ||
            header.lastFailure() == gui::ContainerHeader::Failure::FileTooShort) {
            return warn("Too many subcontainers in this container\r\nor invalid container file");
        }
    }
    std::error_code ec;
    // The keyfile is optional: an empty path passes, and without a cipher the path is not looked
    // at.
    if (settings.cipherId != CIPHER_NONE && !settings.keyfile.empty() &&
        !std::filesystem::is_regular_file(settings.keyfile, ec)) {
        return warn("Invalid secret keyfile path");
    }
    return {};
}

} // namespace vx::tools
