/*
 * Turns the driver's control operations into request and reply frames on one Unix socket. Each
 * typed method packs its arguments into a fixed record, passes it to call(), and unpacks the
 * returned buffer when the driver reports success. call() holds the mutex for the whole exchange
 * and closes the socket when an exchange breaks off, so open() must succeed again before further
 * requests can work. The free functions work out the default socket path from the environment and
 * the driver's configuration file.
 */
#include "channels/DriverControlClient.h"

#include "channels/DaemonPeer.h"
#include "common/ByteOrder.h"
#include "common/ControlFrame.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>

namespace vx::platform {
namespace {

// Strips carriage returns as well, because getline removes only the newline and a file with CRLF
// line ends would otherwise keep them. Text of nothing but blanks becomes empty.
std::string trim(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The answer for arguments refused on this side: nothing was sent, so transport stays clear and
// the connection remains usable, but ok() is false.
ControlStatus invalid() {
    return ControlStatus{std::error_code{}, STATUS_INVALID_PARAMETER, 0};
}

} // namespace

std::string defaultRuntimeDirectory() {
    // A variable that is set but empty counts as unset.
    const char* dir = std::getenv("VAULTEX_RUNTIME_DIR");
    return dir != nullptr && *dir != '\0' ? dir : "/run/vaultex";
}

std::string defaultDriverConfigPath() {
    const char* path = std::getenv("VAULTEX_KRNL_CONFIG");
    return path != nullptr && *path != '\0' ? path : "/etc/vaultex/VaultexKrnl.conf";
}

// A file that cannot be opened yields no lines, so the default name stands. When the key occurs
// more than once in [Options], the last one wins.
std::string driverControlName(const std::string& configPath) {
    std::string name = "VaultexControl0";
    std::ifstream file(configPath);
    std::string line;
    bool inOptions = false;
    while (std::getline(file, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            continue;
        }
        if (line.front() == '[') {
            // Any other section header switches matching off again; the comparison is exact,
            // including case.
            inOptions = line == "[Options]";
            continue;
        }
        auto equals = line.find('=');
        if (!inOptions || equals == std::string::npos ||
            trim(line.substr(0, equals)) != "DeviceControlName") {
            continue;
        }
        std::string value = trim(line.substr(equals + 1));
        // The length test keeps a value of one lone quote from counting as both the opening and
        // the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        name = value;
    }
    return name;
}

int DriverControlClient::replyTimeoutMs() {
    const char* value = std::getenv("VAULTEX_CONTROL_TIMEOUT_MS");
    const std::string_view text = value != nullptr ? value : "";
    int milliseconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), milliseconds);
    // The whole text must be a number: "500" is taken, but "500ms" stops at the m and falls back
    // to the default, as do empty, zero, negative and overflowing values.
    const bool valid = error == std::errc{} && end == text.data() + text.size() && milliseconds > 0;
    return valid ? milliseconds : kDefaultReplyTimeoutMs;
}

std::string defaultControlSocketPath() {
    return defaultRuntimeDirectory() + "/" + driverControlName(defaultDriverConfigPath());
}

std::error_code DriverControlClient::open(const std::string& socketPath) {
    close();
    m_refusal.clear();
    if (auto error = connectToDaemon(socketPath, m_socket, &m_refusal, replyTimeoutMs())) {
        return error;
    }
    // The daemon refuses a second client with a reply frame before closing; a version
    // request shows whether this connection was admitted.
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    // Only the outcome matters here; the version numbers are discarded. A refusal arrives as the
    // status of this request, which is turned into a std::errc so that callers can tell busy from
    // not permitted.
    ControlStatus probe = getVersion(major, minor);
    if (probe.transport) {
        close();
        return probe.transport;
    }
    if (probe.status == STATUS_SHARING_VIOLATION) {
        close();
        return std::make_error_code(std::errc::device_or_resource_busy);
    }
    if (probe.status == STATUS_ACCESS_DENIED) {
        close();
        return std::make_error_code(std::errc::permission_denied);
    }
    return {};
}

void DriverControlClient::close() {
    // Waits for a request in progress to finish. call() closes m_socket directly instead of using
    // this method, because it already holds this mutex, which is not recursive.
    std::lock_guard lock(m_mutex);
    m_socket.close();
}

// Sends header and body, then reads a reply header and the body length it announces. The result's
// status starts as STATUS_UNSUCCESSFUL and is set only at the end, so each early return fails
// ok().
ControlReply DriverControlClient::call(std::uint32_t code, std::span<const std::uint8_t> buffer) {
    ControlReply reply;
    if (buffer.size() > kMaxControlFrameLength) {
        reply.result.transport = std::make_error_code(std::errc::message_size);
        return reply;
    }
    std::lock_guard lock(m_mutex);
    if (!m_socket.isOpen()) {
        reply.result.transport = std::make_error_code(std::errc::not_connected);
        return reply;
    }
    std::array<std::uint8_t, kControlRequestHeaderSize> header{};
    encodeControlRequestHeader({code, static_cast<std::uint32_t>(buffer.size())}, header);
    std::error_code error = m_socket.sendAll(header);
    if (!error) {
        error = m_socket.sendAll(buffer);
    }
    // A refused connection may already be closed for writing while its refusal waits to be
    // read: read the reply even when the send failed.
    std::array<std::uint8_t, kControlReplyHeaderSize> replyHeader{};
    std::error_code readError = m_socket.receiveAll(replyHeader);
    if (readError) {
        // When both directions failed, the send error is reported, as it came first.
        reply.result.transport = error ? error : readError;
        // The connection cannot be reused after a broken exchange: a late or half-read reply would
        // be taken for the answer to the next request.
        m_socket.close();
        return reply;
    }
    auto decoded = decodeControlReplyHeader(replyHeader);
    if (!decoded) {
        reply.result.transport = std::make_error_code(std::errc::bad_message);
        m_socket.close();
        return reply;
    }
    reply.buffer = SecureBuffer(decoded->length);
    if (auto bodyError = m_socket.receiveAll(reply.buffer.span())) {
        reply.result.transport = bodyError;
        m_socket.close();
        return reply;
    }
    reply.result.status = decoded->status;
    reply.result.information = decoded->information;
    return reply;
}

ControlStatus DriverControlClient::allocateVolume(char letter, std::uint32_t& slot, bool& newDevice) {
    std::array<std::uint8_t, control::allocate::kSize> record{};
    record[control::allocate::kLetterAt] = static_cast<std::uint8_t>(letter);
    ControlReply reply = call(control::CTL_ALLOCATE_VOLUME, record);
    // The outputs are written only from a successful reply long enough to hold the record;
    // otherwise they keep the caller's values.
    if (reply.result.ok() && reply.buffer.size() >= control::allocate::kSize) {
        slot = loadLe32(reply.buffer.data() + control::allocate::kSlotAt);
        newDevice = reply.buffer[control::allocate::kNewDeviceAt] != 0;
    }
    return reply.result;
}

ControlStatus DriverControlClient::mountVolume(const control::MountVolumeRequest& request) {
    // The record carries the pass phrase, hence a SecureBuffer where records without secrets use a
    // plain array.
    SecureBuffer record(control::mount::kSize);
    if (!control::encodeMountVolume(request, record.span())) {
        return invalid();
    }
    return call(control::CTL_MOUNT_VOLUME, record.span()).result;
}

ControlStatus DriverControlClient::unmountVolume(std::uint32_t slot) {
    std::array<std::uint8_t, control::unmount::kSize> record{};
    storeLe32(record.data() + control::unmount::kSlotAt, slot);
    return call(control::CTL_UNMOUNT_VOLUME, record).result;
}

ControlStatus DriverControlClient::queryVolume(char letter, control::VolumeQueryReply& info) {
    std::array<std::uint8_t, control::query::kSize> record{};
    control::encodeVolumeQuery(letter, record);
    ControlReply reply = call(control::CTL_QUERY_VOLUME, record);
    if (reply.result.ok()) {
        auto decoded = control::decodeVolumeQueryReply(reply.buffer.span());
        if (!decoded) {
            // The driver's status says success here, so the transport error is what makes ok()
            // false; info is left as it was.
            reply.result.transport = std::make_error_code(std::errc::bad_message);
            return reply.result;
        }
        info = std::move(*decoded);
    }
    return reply.result;
}

ControlStatus DriverControlClient::queryVolumeOwner(std::uint32_t slot, VolumeOwner& owner) {
    std::array<std::uint8_t, control::volumeOwner::kSize> record{};
    storeLe32(record.data() + control::volumeOwner::kSlotAt, slot);
    ControlReply reply = call(control::CTL_QUERY_VOLUME_OWNER, record);
    if (reply.result.ok() && reply.buffer.size() >= control::volumeOwner::kSize) {
        owner.mounted = reply.buffer[control::volumeOwner::kMountedAt] != 0;
        owner.uid = loadLe32(reply.buffer.data() + control::volumeOwner::kUidAt);
        owner.gid = loadLe32(reply.buffer.data() + control::volumeOwner::kGidAt);
    }
    return reply.result;
}

ControlStatus DriverControlClient::getVersion(std::uint16_t& major, std::uint16_t& minor) {
    std::array<std::uint8_t, control::version::kSize> record{};
    ControlReply reply = call(control::CTL_GET_VERSION, record);
    if (reply.result.ok() && reply.buffer.size() >= control::version::kSize) {
        major = loadLe16(reply.buffer.data() + control::version::kMajorAt);
        minor = loadLe16(reply.buffer.data() + control::version::kMinorAt);
    }
    return reply.result;
}

ControlStatus DriverControlClient::setRecryptKeys(const control::RecryptKeys& keys) {
    SecureBuffer record(control::recryptKeys::kSize);
    if (!control::encodeRecryptKeys(keys, record.span())) {
        return invalid();
    }
    return call(control::CTL_SET_RECRYPT_KEYS, record.span()).result;
}

ControlStatus DriverControlClient::clearRecryptKeys() {
    // This request has no record: only the header goes out with content, announcing length 0.
    return call(control::CTL_CLEAR_RECRYPT_KEYS, {}).result;
}

ControlStatus DriverControlClient::recryptBuffer(std::uint64_t position, std::span<std::uint8_t> data) {
    using namespace control::recryptBuffer;
    // Subtracting the record's size from the limit, rather than adding it to data.size(), avoids
    // overflow for a huge span.
    if (data.size() > kMaxControlFrameLength - kDataAt) {
        return invalid();
    }
    // The data travels inline after the record; the record's address field is not used.
    SecureBuffer buffer(kDataAt + data.size());
    storeLe32(buffer.data() + kLengthAt, static_cast<std::uint32_t>(data.size()));
    storeLe64(buffer.data() + kPositionAt, position);
    std::copy(data.begin(), data.end(), buffer.data() + kDataAt);
    ControlReply reply = call(control::CTL_RECRYPT_BUFFER, buffer.span());
    if (reply.result.ok()) {
        // The reply must mirror the request's size, or the copy below could read past its end. On
        // any failure the caller's data is still unchanged.
        if (reply.buffer.size() != buffer.size()) {
            reply.result.transport = std::make_error_code(std::errc::bad_message);
            return reply.result;
        }
        std::copy_n(reply.buffer.data() + kDataAt, data.size(), data.begin());
    }
    return reply.result;
}

ControlStatus DriverControlClient::volumeRequest(std::uint32_t slot, std::uint32_t ioctlCode,
                                                 std::span<const std::uint8_t> input,
                                                 std::uint32_t outputLength,
                                                 std::vector<std::uint8_t>& output) {
    using namespace control::volumeRequest;
    // Both lengths are checked before the buffer is built: the input must fit in one frame
    // together with the fixed record in front of it.
    if (input.size() > kMaxControlFrameLength - kSize || outputLength > kMaxOutputLength) {
        return invalid();
    }
    std::vector<std::uint8_t> buffer(kSize + input.size());
    storeLe32(buffer.data() + kSlotAt, slot);
    storeLe32(buffer.data() + kCodeAt, ioctlCode);
    storeLe32(buffer.data() + kInputLengthAt, static_cast<std::uint32_t>(input.size()));
    storeLe32(buffer.data() + kOutputLengthAt, outputLength);
    std::copy(input.begin(), input.end(), buffer.begin() + kInputAt);
    ControlReply reply = call(control::CTL_VOLUME_REQUEST, buffer);
    // Output is replaced whenever a reply arrived, even if the driver's status is a failure, and
    // takes the length of the reply. After a transport failure it keeps its old contents.
    if (!reply.result.transport) {
        output.assign(reply.buffer.data(), reply.buffer.data() + reply.buffer.size());
    }
    return reply.result;
}

} // namespace vx::platform
