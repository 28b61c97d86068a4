/*
 * Translates the control records between fixed-layout bytes and structures: integers through the
 * little-endian helpers, texts as zero-padded fields. Decoders return nothing when the buffer is
 * shorter than the record and ignore extra bytes, except that a volume request must also hold the
 * input it announces. The mount and recrypt encoders check every size before writing, so a refused
 * call leaves the output untouched. Volume queries are encoded as requests and decoded as replies.
 */
#include "common/ControlRecords.h"

#include "common/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace vx::control {

// Returns the text up to the first zero byte, or the whole field if there is none: a 4-byte field
// holding "ab" and two zeros gives length 2, one holding "abcd" gives 4. The search never goes
// past size. The result points into the record, so callers that keep the text must copy it.
std::string_view fieldText(const std::uint8_t* field, std::size_t size) {
    const auto* begin = reinterpret_cast<const char*>(field);
    const void* zero = std::memchr(begin, 0, size);
    std::size_t length =
        zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - begin) : size;
    return {begin, length};
}

namespace {

// Goes straight from the record's bytes to a SecureBuffer, so the pass phrase never passes through
// an ordinary std::string.
SecureBuffer secretText(const std::uint8_t* field, std::size_t size) {
    std::string_view text = fieldText(field, size);
    return SecureBuffer(text.data(), text.size());
}

// Copies a text and its terminator into a field; false when it does not fit.
bool putText(std::uint8_t* field, std::size_t size, const void* text, std::size_t length) {
    // Equality is refused too, because one byte is kept for the terminator: a 4-byte field takes
    // at most 3 characters.
    if (length >= size) {
        return false;
    }
    // Clears the whole field, which supplies the terminator and leaves no old bytes behind a
    // shorter text.
    std::memset(field, 0, size);
    if (length > 0) {
        std::memcpy(field, text, length);
    }
    return true;
}

} // namespace

// Reads each field at its fixed offset once the size check has shown that the whole record is
// there. Slot, kind and cipher id are handed on as plain numbers, without being matched against
// known values.
std::optional<MountVolumeRequest> decodeMountVolume(std::span<const std::uint8_t> buffer) {
    if (buffer.size() < mount::kSize) {
        return std::nullopt;
    }
    const std::uint8_t* r = buffer.data();
    MountVolumeRequest request;
    request.slot = loadLe32(r + mount::kSlotAt);
    request.kind = loadLe32(r + mount::kKindAt);
    request.dataSize = loadLe64(r + mount::kDataSizeAt);
    request.path = std::string(fieldText(r + mount::kPathAt, mount::kPathSize));
    request.cipherId = loadLe32(r + mount::kCipherIdAt);
    request.passPhrase = secretText(r + mount::kPassPhraseAt, mount::kPassPhraseSize);
    request.keyMaterial = SecureBuffer(r + mount::kKeyMaterialAt, kKeyMaterialSize);
    request.dataOffset = loadLe64(r + mount::kDataOffsetAt);
    // Any non-zero byte counts as true, although encodeMountVolume writes only 0 or 1.
    request.readOnly = r[mount::kReadOnlyAt] != 0;
    request.removable = r[mount::kRemovableAt] != 0;
    return request;
}

bool encodeMountVolume(const MountVolumeRequest& request, std::span<std::uint8_t> out) {
    // These checks carry the rest of the function. Texts must be shorter than their fields, which
    // is why the putText() results below can be ignored, and the key material must have exactly
    // the size that memcpy reads from it.
    if (out.size() < mount::kSize || request.path.size() >= mount::kPathSize ||
        request.passPhrase.size() >= mount::kPassPhraseSize ||
        request.keyMaterial.size() != kKeyMaterialSize) {
        return false;
    }
    std::uint8_t* r = out.data();
    // Zeroes the record first, so bytes that no field covers are sent as zero. Bytes of out beyond
    // mount::kSize are not touched.
    std::memset(r, 0, mount::kSize);
    storeLe32(r + mount::kSlotAt, request.slot);
    storeLe32(r + mount::kKindAt, request.kind);
    storeLe64(r + mount::kDataSizeAt, request.dataSize);
    (void)putText(r + mount::kPathAt, mount::kPathSize, request.path.data(), request.path.size());
    storeLe32(r + mount::kCipherIdAt, request.cipherId);
    (void)putText(r + mount::kPassPhraseAt, mount::kPassPhraseSize, request.passPhrase.data(),
                  request.passPhrase.size());
    std::memcpy(r + mount::kKeyMaterialAt, request.keyMaterial.data(), kKeyMaterialSize);
    storeLe64(r + mount::kDataOffsetAt, request.dataOffset);
    r[mount::kReadOnlyAt] = request.readOnly ? 1 : 0;
    r[mount::kRemovableAt] = request.removable ? 1 : 0;
    return true;
}

// The span's size is part of its type, so there is no length to check and nothing to fail. Apart
// from the drive letter and the path capacity the record is all zeros.
void encodeVolumeQuery(char letter, std::span<std::uint8_t, query::kSize> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    out[query::kLetterAt] = static_cast<std::uint8_t>(letter);
    storeLe32(out.data() + query::kPathCapacityAt, static_cast<std::uint32_t>(query::kPathSize));
}

std::optional<VolumeQueryReply> decodeVolumeQueryReply(std::span<const std::uint8_t> buffer) {
    if (buffer.size() < query::kSize) {
        return std::nullopt;
    }
    const std::uint8_t* r = buffer.data();
    VolumeQueryReply reply;
    reply.slot = loadLe32(r + query::kSlotAt);
    reply.readOnly = r[query::kReadOnlyAt] != 0;
    reply.mediaLost = r[query::kMediaLostAt] != 0;
    reply.kind = loadLe32(r + query::kKindAt);
    reply.dataSize = loadLe64(r + query::kDataSizeAt);
    reply.cipherId = loadLe32(r + query::kCipherIdAt);
    reply.bytesRead = loadLe64(r + query::kBytesReadAt);
    reply.bytesWritten = loadLe64(r + query::kBytesWrittenAt);
    // Collects 16-bit units up to a zero unit or the end of the field, so a name that fills the
    // field needs no terminator. The i + 1 bound keeps both bytes of a unit inside: a size of 8
    // reads at 0, 2, 4 and 6, a size of 7 only at 0, 2 and 4.
    for (std::size_t i = 0; i + 1 < query::kLinkNameSize; i += 2) {
        char16_t unit = loadLe16(r + query::kLinkNameAt + i);
        if (unit == 0) {
            break;
        }
        reply.linkName.push_back(unit);
    }
    reply.path = std::string(fieldText(r + query::kPathAt, query::kPathSize));
    return reply;
}

// Source and target each carry a cipher id, key material and a pass phrase; the pairs must not be
// swapped, as nothing in the record besides the offset tells them apart.
std::optional<RecryptKeys> decodeRecryptKeys(std::span<const std::uint8_t> buffer) {
    if (buffer.size() < recryptKeys::kSize) {
        return std::nullopt;
    }
    const std::uint8_t* r = buffer.data();
    RecryptKeys keys;
    keys.sourceCipherId = loadLe32(r + recryptKeys::kSourceCipherAt);
    keys.targetCipherId = loadLe32(r + recryptKeys::kTargetCipherAt);
    keys.sourceKeyMaterial = SecureBuffer(r + recryptKeys::kSourceKeyMaterialAt, kKeyMaterialSize);
    keys.targetKeyMaterial = SecureBuffer(r + recryptKeys::kTargetKeyMaterialAt, kKeyMaterialSize);
    keys.sourcePassPhrase = secretText(r + recryptKeys::kSourcePassPhraseAt, recryptKeys::kPassPhraseSize);
    keys.targetPassPhrase = secretText(r + recryptKeys::kTargetPassPhraseAt, recryptKeys::kPassPhraseSize);
    return keys;
}

bool encodeRecryptKeys(const RecryptKeys& keys, std::span<std::uint8_t> out) {
    // Both sides are checked before the first byte is written, so a bad target can not leave a
    // record with only the source filled in.
    if (out.size() < recryptKeys::kSize || keys.sourcePassPhrase.size() >= recryptKeys::kPassPhraseSize ||
        keys.targetPassPhrase.size() >= recryptKeys::kPassPhraseSize ||
        keys.sourceKeyMaterial.size() != kKeyMaterialSize ||
        keys.targetKeyMaterial.size() != kKeyMaterialSize) {
        return false;
    }
    std::uint8_t* r = out.data();
    std::memset(r, 0, recryptKeys::kSize);
    storeLe32(r + recryptKeys::kSourceCipherAt, keys.sourceCipherId);
    storeLe32(r + recryptKeys::kTargetCipherAt, keys.targetCipherId);
    std::memcpy(r + recryptKeys::kSourceKeyMaterialAt, keys.sourceKeyMaterial.data(), kKeyMaterialSize);
    std::memcpy(r + recryptKeys::kTargetKeyMaterialAt, keys.targetKeyMaterial.data(), kKeyMaterialSize);
    (void)putText(r + recryptKeys::kSourcePassPhraseAt, recryptKeys::kPassPhraseSize,
                  keys.sourcePassPhrase.data(), keys.sourcePassPhrase.size());
    (void)putText(r + recryptKeys::kTargetPassPhraseAt, recryptKeys::kPassPhraseSize,
                  keys.targetPassPhrase.data(), keys.targetPassPhrase.size());
    return true;
}

std::optional<VolumeRequestHeader> decodeVolumeRequest(std::span<const std::uint8_t> buffer) {
    if (buffer.size() < volumeRequest::kSize) {
        return std::nullopt;
    }
    const std::uint8_t* r = buffer.data();
    VolumeRequestHeader header;
    header.slot = loadLe32(r + volumeRequest::kSlotAt);
    header.code = loadLe32(r + volumeRequest::kCodeAt);
    header.inputLength = loadLe32(r + volumeRequest::kInputLengthAt);
    header.outputLength = loadLe32(r + volumeRequest::kOutputLengthAt);
    // Compares against the bytes behind the header instead of adding to inputLength, so a huge
    // value can not wrap. With 100 bytes after the header, 100 is accepted and 101 refused. The
    // size check above keeps the subtraction from going below zero.
    if (header.inputLength > buffer.size() - volumeRequest::kSize) {
        return std::nullopt;
    }
    return header;
}

} // namespace vx::control
