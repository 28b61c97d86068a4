/*
 * Passes one message at a time through a shared section. The owner calls createOwner() and then
 * receive() repeatedly; a client calls connect(), send() and releaseLock(), in that order. send()
 * fills the section and sets the client-sent event, and receive() copies the message out and sets
 * the accept event that send() waits for. The writers' lock, held from connect() to releaseLock(),
 * keeps other clients from overwriting the section meanwhile. The owner's hold on the server lock
 * is how clients know that it is there.
 */
#include "service/SharedChannel.h"

#include "service/ServicePaths.h"

#include <cstring>

namespace vx::service {
namespace {

// One character outside letters, digits, '_' and '-' drops the whole prefix: "a/b" gives an empty
// one, not "ab".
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

// The other names are built from m_mappingName, which must therefore stay declared before them in
// the class.
SharedChannel::SharedChannel(const std::string& baseName, std::uint32_t size)
    : m_mappingName(kGlobalPrefix + baseName), m_clientSentName(m_mappingName + kClientSentSuffix),
      m_serverAcceptName(m_mappingName + kServerAcceptSuffix),
      m_lockMutexName(m_mappingName + kLockMutexSuffix),
      m_serverMutexName(m_mappingName + kServerMutexSuffix), m_size(size) {}

SharedChannel::~SharedChannel() {
    close();
}

// With the prefix "t1-", "Global\VaultexSvcRequest_lock_mutex" becomes
// "/t1-VaultexSvcRequest_lock_mutex". A name without "Global\" is used whole.
std::string SharedChannel::objectName(const std::string& protocolName) {
    std::string name = protocolName;
    std::string global = kGlobalPrefix;
    if (name.rfind(global, 0) == 0) {
        name.erase(0, global.size());
    }
    return "/" + safePrefix() + name;
}

void SharedChannel::removeObjects(const std::string& baseName) {
    // Serves only to build the five names; the constructor opens no object, so the size does not
    // matter.
    SharedChannel names(baseName, 0);
    (void)platform::SharedSection::unlink(objectName(names.m_mappingName));
    (void)platform::NamedEvent::unlink(objectName(names.m_clientSentName));
    (void)platform::NamedEvent::unlink(objectName(names.m_serverAcceptName));
    (void)platform::ProcessLock::unlink(objectName(names.m_lockMutexName));
    (void)platform::ProcessLock::unlink(objectName(names.m_serverMutexName));
}

// May be called again after a failure: what is already open is kept and only the rest is tried.
bool SharedChannel::createOwner() {
    m_openOnly = false;
    if (!m_clientSent.isOpen()) {
        (void)m_clientSent.create(objectName(m_clientSentName));
    }
    if (!m_serverAccept.isOpen()) {
        (void)m_serverAccept.create(objectName(m_serverAcceptName));
    }
    if (!m_serverMutex.isOpen()) {
        // The server lock is held for the owner's whole life: while it is held, the owner
        // is present. A second owner of the same channel finds it held and gives up.
        bool created = !m_serverMutex.create(objectName(m_serverMutexName));
        if (created && !m_serverMutex.tryLock()) {
            // Closing the handle makes the isOpen() test below fail, and lets a later call try for
            // the lock again.
            m_serverMutex.close();
        }
    }
    if (!m_lockMutex.isOpen()) {
        (void)m_lockMutex.create(objectName(m_lockMutexName));
    }
    if (!m_clientSent.isOpen() || !m_serverAccept.isOpen() || !m_serverMutex.isOpen() ||
        !m_lockMutex.isOpen()) {
        return false;
    }
    return mapSection(true);
}

// The platform calls answer with an error, so a true result means failure and is negated here.
// When creating fails, a plain open is still tried.
bool SharedChannel::mapSection(bool mayCreate) {
    if (m_section.isOpen()) {
        return true;
    }
    std::string name = objectName(m_mappingName);
    if (mayCreate && !m_section.createOrOpen(name, m_size)) {
        return true;
    }
    return !m_section.open(name, m_size);
}

bool SharedChannel::ensureMapping() {
    return mapSection(true);
}

bool SharedChannel::ownerPresent() const {
    return platform::ProcessLock::isHeld(objectName(m_serverMutexName));
}

bool SharedChannel::connect() {
    // Asked first, so that without an owner no section is created and no lock is waited for.
    if (!ownerPresent()) {
        return false;
    }
    // Unless setOpenOnly() was called, a client may create the section itself; the events and the
    // lock it only opens.
    if (!mapSection(!m_openOnly)) {
        return false;
    }
    // Handles opened before a later step fails stay open, and the next connect() uses them again.
    if (!m_clientSent.isOpen() && m_clientSent.open(objectName(m_clientSentName))) {
        return false;
    }
    if (!m_serverAccept.isOpen() && m_serverAccept.open(objectName(m_serverAcceptName))) {
        return false;
    }
    if (!m_lockMutex.isOpen() && m_lockMutex.open(objectName(m_lockMutexName))) {
        return false;
    }
    // No time limit, as for every writer. A writer that died holding the lock has lost it
    // to the kernel, so nobody waits for a dead process.
    if (m_lockMutex.lock()) {
        return false;
    }
    m_holdsLock = true;
    return true;
}

// The caller must hold the writers' lock from connect(), which is not tested here. False after a
// timeout does not prove that the message went unread, since the accept may come late.
bool SharedChannel::send(const void* source, std::size_t length, int timeoutMs) {
    if (!ownerPresent() || !m_section.isOpen() || !m_clientSent.isOpen() || !m_serverAccept.isOpen() ||
        length > m_section.size()) {
        return false;
    }
    std::memcpy(m_section.data(), source, length);
    // An accept left set by a writer that gave up or died must not answer this message.
    m_serverAccept.reset();
    // Set only after the copy, because a waiting owner may read the section at once.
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
    // A length beyond the section is refused before the wait, so the pending event is not used up.
    if (!m_section.isOpen() || !m_clientSent.isOpen() || length > m_section.size()) {
        return false;
    }
    if (!m_clientSent.wait(timeoutMs)) {
        return false;
    }
    std::memcpy(destination, m_section.data(), length);
    // The writer holds its lock until we accept: ask the kernel who that is now.
    m_lastSender = m_lockMutex.isOpen() ? m_lockMutex.holder() : std::nullopt;
    // Comes last: from here on the sender may release its lock and the next writer may fill the
    // section.
    m_serverAccept.set();
    return true;
}

void SharedChannel::close() {
    m_section.close();
    // Must come before the lock's handle is closed, since it unlocks through that handle.
    releaseLock();
    m_lockMutex.close();
    m_serverAccept.close();
    m_clientSent.close();
    // Giving up the server lock is what makes ownerPresent() false for clients.
    if (m_serverMutex.isOpen()) {
        m_serverMutex.unlock();
        m_serverMutex.close();
    }
    // Without its names the channel cannot be opened again; a new SharedChannel is needed. The
    // system-wide objects themselves remain.
    m_mappingName.clear();
    m_clientSentName.clear();
    m_serverAcceptName.clear();
    m_lockMutexName.clear();
    m_serverMutexName.clear();
}

} // namespace vx::service
