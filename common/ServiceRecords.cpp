/*
 * Converts service requests and replies between argument structs and fixed-size byte records. A
 * receiver reads the code with requestCodeOf and then picks the matching decoder, since the
 * decoders do not look at the code themselves. Each encoder starts from a blank record stamped
 * with its code and fills in the fields at the request_layout offsets. Texts pass through readText
 * and writeText, which agree that a field must contain its terminating zero; one text that breaks
 * this makes the whole conversion answer nullopt.
 */
#include "common/ServiceRecords.h"

#include "common/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace vx {
namespace {

using RequestView = std::span<const std::uint8_t, kServiceRequestSize>;

// The search stops at the field's width, so an unterminated text is refused instead of running
// into the next field. A field that starts with zero gives an empty string, which is not a
// failure.
std::optional<std::string> readText(RequestView request, std::size_t offset, std::size_t width) {
    const auto* begin = request.data() + offset;
    const auto* end = begin + width;
    const auto* nul = std::find(begin, end, std::uint8_t{0});
    if (nul == end) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(nul - begin));
}

bool writeText(ServiceRequest& request, std::size_t offset, std::size_t width, std::string_view text) {
    // One byte is kept for the terminator, so a field of width 8 takes at most 7 characters. An
    // embedded zero is refused because readText would stop there and return a shortened text.
    if (text.size() >= width || text.find('\0') != std::string_view::npos) {
        return false;
    }
    std::memcpy(request.data() + offset, text.data(), text.size());
    request[offset + text.size()] = 0;
    return true;
}

// The record is zero-filled first, so bytes that no encoder sets go out as 0 and not as leftover
// memory.
ServiceRequest blank(RequestCode code) {
    ServiceRequest request{};
    storeLe32(request.data() + request_layout::kCode, static_cast<std::uint32_t>(code));
    return request;
}

} // namespace

// Returns the raw number, which may match no RequestCode; the caller has to handle unknown values.
std::uint32_t requestCodeOf(RequestView request) {
    return loadLe32(request.data() + request_layout::kCode);
}

std::optional<DismountVolumeArgs> decodeDismountVolume(RequestView request) {
    using namespace request_layout;
    auto path = readText(request, kDismountPath, kDismountPathWidth);
    if (!path) {
        return std::nullopt;
    }
    DismountVolumeArgs args;
    args.volumePath = std::move(*path);
    // The letter is passed on as the raw byte, with no check that it is a letter. The other
    // decoders that carry one do the same.
    args.letter = static_cast<char>(request[kDismountLetter]);
    // Any nonzero byte counts as true, although the encoder writes only 1.
    args.force = request[kDismountForce] != 0;
    return args;
}

std::optional<AssignDriveLetterArgs> decodeAssignDriveLetter(RequestView request) {
    using namespace request_layout;
    auto target = readText(request, kAssignTarget, kAssignTargetWidth);
    auto control = readText(request, kAssignControlName, kAssignControlNameWidth);
    // Both texts are checked before either is moved out, so a caller never receives half-filled
    // arguments.
    if (!target || !control) {
        return std::nullopt;
    }
    AssignDriveLetterArgs args;
    args.targetPath = std::move(*target);
    args.controlName = std::move(*control);
    args.letter = static_cast<char>(request[kAssignLetter]);
    args.announce = request[kAssignAnnounce] != 0;
    return args;
}

std::optional<FormatVolumeArgs> decodeFormatVolume(RequestView request) {
    using namespace request_layout;
    auto fileSystem = readText(request, kFormatFileSystem, kFormatFileSystemWidth);
    auto label = readText(request, kFormatLabel, kFormatLabelWidth);
    // Only termination is checked here: an empty label or an unknown file system name still
    // decodes.
    if (!fileSystem || !label) {
        return std::nullopt;
    }
    FormatVolumeArgs args;
    args.letter = static_cast<char>(request[kFormatLetter]);
    args.fileSystem = std::move(*fileSystem);
    args.label = std::move(*label);
    return args;
}

std::optional<ManageShareArgs> decodeManageShare(RequestView request) {
    using namespace request_layout;
    ManageShareArgs args;
    // The operation is read first because it decides which of the remaining fields are looked at.
    // The name is needed for both operations.
    args.add = request[kShareOperation] != 0;
    auto name = readText(request, kShareName, kShareNameWidth);
    if (!name) {
        return std::nullopt;
    }
    args.name = std::move(*name);
    if (args.add) {
        // Path, remark and read-only flag belong to an add only; a delete never reads them.
        auto path = readText(request, kSharePath, kSharePathWidth);
        auto remark = readText(request, kShareRemark, kShareRemarkWidth);
        if (!path || !remark) {
            return std::nullopt;
        }
        args.path = std::move(*path);
        args.remark = std::move(*remark);
        args.readOnly = request[kShareReadOnly] != 0;
    }
    return args;
}

std::optional<ProtectFileArgs> decodeProtectFile(RequestView request) {
    using namespace request_layout;
    ProtectFileArgs args;
    args.protect = request[kProtectOperation] != 0;
    // The path is read only when protection is switched on. Otherwise its field is ignored, so
    // even an unterminated one does not fail the request, and args.path keeps its initial value.
    if (args.protect) {
        auto path = readText(request, kProtectPath, kProtectPathWidth);
        if (!path) {
            return std::nullopt;
        }
        args.path = std::move(*path);
    }
    return args;
}

std::optional<ServiceRequest> encodeDismountVolume(const DismountVolumeArgs& args) {
    using namespace request_layout;
    auto request = blank(RequestCode::DismountVolume);
    // A text that does not fit abandons the local record, so the caller gets a complete request or
    // none.
    if (!writeText(request, kDismountPath, kDismountPathWidth, args.volumePath)) {
        return std::nullopt;
    }
    request[kDismountLetter] = static_cast<std::uint8_t>(args.letter);
    request[kDismountForce] = args.force ? 1 : 0;
    return request;
}

std::optional<ServiceRequest> encodeAssignDriveLetter(const AssignDriveLetterArgs& args) {
    using namespace request_layout;
    auto request = blank(RequestCode::AssignDriveLetter);
    // The two writes stop at the first failure; a target that filled its field's whole width would
    // already be refused, for lack of room for the zero.
    if (!writeText(request, kAssignTarget, kAssignTargetWidth, args.targetPath) ||
        !writeText(request, kAssignControlName, kAssignControlNameWidth, args.controlName)) {
        return std::nullopt;
    }
    request[kAssignLetter] = static_cast<std::uint8_t>(args.letter);
    request[kAssignAnnounce] = args.announce ? 1 : 0;
    return request;
}

std::optional<ServiceRequest> encodeFormatVolume(const FormatVolumeArgs& args) {
    using namespace request_layout;
    auto request = blank(RequestCode::FormatVolume);
    request[kFormatLetter] = static_cast<std::uint8_t>(args.letter);
    if (!writeText(request, kFormatFileSystem, kFormatFileSystemWidth, args.fileSystem) ||
        !writeText(request, kFormatLabel, kFormatLabelWidth, args.label)) {
        return std::nullopt;
    }
    return request;
}

std::optional<ServiceRequest> encodeManageShare(const ManageShareArgs& args) {
    using namespace request_layout;
    auto request = blank(RequestCode::ManageShare);
    request[kShareOperation] = args.add ? 1 : 0;
    // All three texts are written for a delete as well, though the decoder then reads only the
    // name. A path or remark too long for its field therefore refuses a delete too.
    if (!writeText(request, kShareName, kShareNameWidth, args.name) ||
        !writeText(request, kSharePath, kSharePathWidth, args.path) ||
        !writeText(request, kShareRemark, kShareRemarkWidth, args.remark)) {
        return std::nullopt;
    }
    request[kShareReadOnly] = args.readOnly ? 1 : 0;
    return request;
}

std::optional<ServiceRequest> encodeProtectFile(const ProtectFileArgs& args) {
    using namespace request_layout;
    auto request = blank(RequestCode::ProtectFile);
    request[kProtectOperation] = args.protect ? 1 : 0;
    // The path is written whichever operation is chosen; an empty one is stored as a single zero
    // byte and is accepted.
    if (!writeText(request, kProtectPath, kProtectPathWidth, args.path)) {
        return std::nullopt;
    }
    return request;
}

// The reply is two little-endian 32-bit values, result then progress. Progress is signed and
// travels as its two's complement bits, so -1 is sent as FF FF FF FF.
std::array<std::uint8_t, kServiceReplySize> encodeReply(const ServiceReply& reply) {
    std::array<std::uint8_t, kServiceReplySize> bytes{};
    storeLe32(bytes.data(), static_cast<std::uint32_t>(reply.result));
    storeLe32(bytes.data() + 4, static_cast<std::uint32_t>(reply.progress));
    return bytes;
}

// Reverses encodeReply, and the cast back to int32_t restores a negative progress. The result
// number is converted without comparing it to the known results, so callers should allow for a
// value they do not recognise.
ServiceReply decodeReply(std::span<const std::uint8_t, kServiceReplySize> bytes) {
    ServiceReply reply;
    reply.result = static_cast<ServiceResult>(loadLe32(bytes.data()));
    reply.progress = static_cast<std::int32_t>(loadLe32(bytes.data() + 4));
    return reply;
}

} // namespace vx
