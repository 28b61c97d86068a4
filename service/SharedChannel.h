#pragma once

#include "platform/system/SharedObjects.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// One named message channel between the helper service and the container engine: a
// shared-memory section, two auto-reset events and two locks, all system-wide.
//
// The owner creates the objects and receives; a client finds the owner, takes the writers'
// lock and sends. The service owns "VaultexSvcRequest" and is a client of
// "VaultexSvcCallback"; the engine takes the opposite roles.
//
// Names: "Global\\<base>" and its four suffixed forms; each object lives under the POSIX
// name "/<prefix><base><suffix>", where the prefix comes from VAULTEX_CHANNEL_PREFIX (empty
// on an installed system) so that tests and parallel runs stay apart.
//
// Locks: both "mutexes" are flock locks on shared-memory objects. The kernel drops a lock
// when its holder dies, so an abandoned writers' lock is taken over by the next sender and
// an owner that died no longer holds the server lock ("owner gone"). The objects themselves
// outlive their users, like the engine's view of them expects: a restarted owner takes them
// over, and a client's open handles stay valid.
namespace vx::service {

class SharedChannel {
public:
    static constexpr const char* kGlobalPrefix = "Global\\";
    static constexpr const char* kClientSentSuffix = "_client_sent_event";
    static constexpr const char* kServerAcceptSuffix = "_serv_accept_event";
    static constexpr const char* kLockMutexSuffix = "_lock_mutex";
    static constexpr const char* kServerMutexSuffix = "_server_global_mutex";

    SharedChannel(const std::string& baseName, std::uint32_t size);
    SharedChannel(const SharedChannel&) = delete;
    SharedChannel& operator=(const SharedChannel&) = delete;
    ~SharedChannel();

    // Owner role.
    [[nodiscard]] bool createOwner();
    // Waits up to timeoutMs for a message and copies `length` bytes of it. The sending
    // process (the holder of the writers' lock at that moment) is kept in lastSender().
    [[nodiscard]] bool receive(void* destination, std::size_t length, int timeoutMs);
    [[nodiscard]] std::optional<pid_t> lastSender() const { return m_lastSender; }

    // Client role.
    void setOpenOnly() { m_openOnly = true; }
    [[nodiscard]] bool ensureMapping();
    [[nodiscard]] bool connect();
    [[nodiscard]] bool send(const void* source, std::size_t length, int timeoutMs);
    void releaseLock();

    void close();

    // The channel's names as the protocol knows them.
    [[nodiscard]] const std::string& mappingName() const { return m_mappingName; }
    [[nodiscard]] const std::string& clientSentEventName() const { return m_clientSentName; }
    [[nodiscard]] const std::string& serverAcceptEventName() const { return m_serverAcceptName; }
    [[nodiscard]] const std::string& lockMutexName() const { return m_lockMutexName; }
    [[nodiscard]] const std::string& serverMutexName() const { return m_serverMutexName; }
    [[nodiscard]] std::uint32_t size() const { return m_size; }

    // The POSIX object name for one of the names above.
    [[nodiscard]] static std::string objectName(const std::string& protocolName);
    // Removes the five objects of a channel from the system (tests' clean-up; an installed
    // system keeps them).
    static void removeObjects(const std::string& baseName);

private:
    [[nodiscard]] bool ownerPresent() const;
    [[nodiscard]] bool mapSection(bool mayCreate);

    std::string m_mappingName;
    std::string m_clientSentName;
    std::string m_serverAcceptName;
    std::string m_lockMutexName;
    std::string m_serverMutexName;
    platform::NamedEvent m_clientSent;
    platform::NamedEvent m_serverAccept;
    platform::ProcessLock m_lockMutex;
    platform::ProcessLock m_serverMutex;
    platform::SharedSection m_section;
    std::uint32_t m_size = 0;
    bool m_openOnly = false;
    bool m_holdsLock = false;
    std::optional<pid_t> m_lastSender;
};

} // namespace vx::service
