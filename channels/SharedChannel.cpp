#include "channels/SharedChannel.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace vx::service {

std::string channelPrefix() {
    const char* prefix = std::getenv("VAULTEX_CHANNEL_PREFIX");
    return prefix != nullptr ? prefix : "";
}

namespace {

// Root (or we ourselves, in a private set-up) may own a channel; anybody else only squats
// its names.
bool runsAsOwner(const platform::ProcessCredentials& who) {
    return who.effectiveUid == 0 || who.effectiveUid == ::geteuid();
}

std::string safePrefix() {
    std::string prefix = channelPrefix();
    for (char c : prefix) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-';
        if (!ok) {
            return {};
        }
    }
    return prefix;
}

} // namespace

SharedChannel::SharedChannel(const std::string& baseName, std::uint32_t size)
    : m_mappingName(kGlobalPrefix + baseName), m_clientSentName(m_mappingName + kClientSentSuffix),
      m_serverAcceptName(m_mappingName + kServerAcceptSuffix),
      m_lockMutexName(m_mappingName + kLockMutexSuffix),
      m_serverMutexName(m_mappingName + kServerMutexSuffix), m_size(size) {}

SharedChannel::~SharedChannel() {
    close();
}

std::string SharedChannel::objectName(const std::string& protocolName) {
    std::string name = protocolName;
    std::string global = kGlobalPrefix;
    if (name.rfind(global, 0) == 0) {
        name.erase(0, global.size());
    }
    return "/" + safePrefix() + name;
}

void SharedChannel::removeObjects(const std::string& baseName) {
    SharedChannel names(baseName, 0);
    (void)platform::SharedSection::unlink(objectName(names.m_mappingName));
    (void)platform::NamedEvent::unlink(objectName(names.m_clientSentName));
    (void)platform::NamedEvent::unlink(objectName(names.m_serverAcceptName));
    (void)platform::ProcessLock::unlink(objectName(names.m_lockMutexName));
    (void)platform::ProcessLock::unlink(objectName(names.m_serverMutexName));
}

int SharedChannel::lockTimeoutMs() {
    if (const char* value = std::getenv("VAULTEX_CHANNEL_LOCK_TIMEOUT_MS");
        value != nullptr && *value != '\0') {
        char* end = nullptr;
        long ms = std::strtol(value, &end, 10);
        if (*end == '\0' && ms > 0 && ms <= 600000) {
            return static_cast<int>(ms);
        }
    }
    return kDefaultLockTimeoutMs;
}

bool SharedChannel::failed(std::error_code error) {
    m_lastError = error;
    return false;
}

bool SharedChannel::makeObjects() {
    closeObjects();
    // Whatever stands under the names goes: a member's object (made while no service ran,
    // or a mode changed) is never taken over. Names we may not remove stay and are opened
    // only when they pass the access check.
    const std::string names[] = {m_mappingName, m_lockMutexName, m_serverMutexName};
    for (const auto& name : names) {
        (void)platform::SharedSection::unlink(objectName(name));
    }
    (void)platform::NamedEvent::unlink(objectName(m_clientSentName));
    (void)platform::NamedEvent::unlink(objectName(m_serverAcceptName));
    if (auto error = m_clientSent.create(objectName(m_clientSentName))) {
        return failed(error);
    }
    if (auto error = m_serverAccept.create(objectName(m_serverAcceptName))) {
        return failed(error);
    }
    if (auto error = m_serverMutex.create(objectName(m_serverMutexName))) {
        return failed(error);
    }
    if (auto error = m_lockMutex.create(objectName(m_lockMutexName))) {
        return failed(error);
    }
    if (auto error = m_section.createOrOpen(objectName(m_mappingName), m_size)) {
        return failed(error);
    }
    return true;
}

bool SharedChannel::ownerTrusted() const {
    auto holder = platform::ProcessLock::holderOf(objectName(m_serverMutexName));
    if (!holder) {
        return false;
    }
    auto who = platform::credentialsOf(*holder);
    return who && runsAsOwner(*who);
}

bool SharedChannel::createOwner() {
    // A live owner holds the server lock; a holder gone in the meantime counts as one too
    // (its lock may still be on the way out).
    if (auto holder = platform::ProcessLock::holderOf(objectName(m_serverMutexName))) {
        auto who = platform::credentialsOf(*holder);
        if (!who || runsAsOwner(*who)) {
            return failed(std::make_error_code(std::errc::device_or_resource_busy));
        }
    }
    if (!makeObjects()) {
        return false;
    }
    // The server lock is held for the owner's whole life: while it is held, the owner is
    // present.
    if (!m_serverMutex.tryLock()) {
        closeObjects();
        return failed(std::make_error_code(std::errc::device_or_resource_busy));
    }
    return true;
}

bool SharedChannel::createObjects() {
    return makeObjects();
}

bool SharedChannel::openObjects() {
    if (!m_section.isOpen()) {
        if (auto error = m_section.open(objectName(m_mappingName), m_size)) {
            return failed(error);
        }
    }
    if (!m_clientSent.isOpen()) {
        if (auto error = m_clientSent.open(objectName(m_clientSentName))) {
            return failed(error);
        }
    }
    if (!m_serverAccept.isOpen()) {
        if (auto error = m_serverAccept.open(objectName(m_serverAcceptName))) {
            return failed(error);
        }
    }
    if (!m_lockMutex.isOpen()) {
        if (auto error = m_lockMutex.open(objectName(m_lockMutexName))) {
            return failed(error);
        }
    }
    return true;
}

bool SharedChannel::openOwner() {
    m_lastError.clear();
    if (!openObjects()) {
        return false;
    }
    if (!m_serverMutex.isOpen()) {
        if (auto error = m_serverMutex.open(objectName(m_serverMutexName))) {
            return failed(error);
        }
    }
    if (auto error = m_serverMutex.lock(lockTimeoutMs())) {
        m_serverMutex.close();
        return failed(error);
    }
    // No record left from an earlier owner answers this one. The accept event is the
    // writer's: the service may still be waiting for the accept of the last owner's final
    // reply, and clearing it here would keep the service waiting its whole send time-out.
    m_clientSent.reset();
    return true;
}

bool SharedChannel::ownerPresent() const {
    return platform::ProcessLock::isHeld(objectName(m_serverMutexName));
}

bool SharedChannel::connect() {
    m_lastError.clear();
    if (!ownerPresent()) {
        // A user outside the group cannot even look: that is not an owner gone.
        platform::ProcessLock probe;
        auto error = probe.open(objectName(m_serverMutexName));
        return failed(error == std::errc::permission_denied ? error
                                                            : std::make_error_code(std::errc::owner_dead));
    }
    if (!openObjects()) {
        return false;
    }
    // A writer that died holding the lock has lost it to the kernel; one that lives and
    // keeps it keeps nobody waiting for more than the time-out.
    if (auto error = m_lockMutex.lock(lockTimeoutMs())) {
        return failed(error);
    }
    m_holdsLock = true;
    return true;
}

bool SharedChannel::send(const void* source, std::size_t length, int timeoutMs) {
    if (!ownerPresent() || !m_section.isOpen() || !m_clientSent.isOpen() || !m_serverAccept.isOpen() ||
        length > m_section.size()) {
        return false;
    }
    std::memcpy(m_section.data(), source, length);
    // An accept left set by a writer that gave up or died must not answer this message.
    m_serverAccept.reset();
    m_clientSent.set();
    return m_serverAccept.wait(timeoutMs);
}

void SharedChannel::releaseLock() {
    if (m_holdsLock) {
        m_lockMutex.unlock();
        m_holdsLock = false;
    }
}

bool SharedChannel::receive(void* destination, std::size_t length, int timeoutMs) {
    if (!m_section.isOpen() || !m_clientSent.isOpen() || length > m_section.size()) {
        return false;
    }
    if (!m_clientSent.wait(timeoutMs)) {
        return false;
    }
    std::memcpy(destination, m_section.data(), length);
    // The writer holds its lock until we accept: ask the kernel who that is now.
    m_lastSender = m_lockMutex.isOpen() ? m_lockMutex.holder() : std::nullopt;
    m_serverAccept.set();
    return true;
}

void SharedChannel::closeObjects() {
    m_section.close();
    releaseLock();
    m_lockMutex.close();
    m_serverAccept.close();
    m_clientSent.close();
    if (m_serverMutex.isOpen()) {
        m_serverMutex.unlock();
        m_serverMutex.close();
    }
}

void SharedChannel::close() {
    closeObjects();
    m_mappingName.clear();
    m_clientSentName.clear();
    m_serverAcceptName.clear();
    m_lockMutexName.clear();
    m_serverMutexName.clear();
}

} // namespace vx::service
