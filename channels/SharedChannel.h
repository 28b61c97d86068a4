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
// an owner that died no longer holds the server lock ("owner gone"). A writer waits for the
// writers' lock a few seconds at most (lockTimeoutMs()): a member who holds it stalls
// nobody for longer.
//
// Who makes the objects: the service, at start, makes all ten of both channels anew
// (removing whatever stood under their names), so they belong to root, 0660 root:vaultex,
// before any client comes. Clients, and the engine in its owner role on the callback
// channel, only open them, and only when they belong to root (or to the user the service
// runs as, in a private set-up where that is the client's own user): lastError() then says
// why a channel could not be used.
namespace vx::service {

// $VAULTEX_CHANNEL_PREFIX or empty: put before every channel object name.
[[nodiscard]] std::string channelPrefix();

class SharedChannel {
public:
    static constexpr const char* kGlobalPrefix = "Global\\";
    static constexpr const char* kClientSentSuffix = "_client_sent_event";
    static constexpr const char* kServerAcceptSuffix = "_serv_accept_event";
    static constexpr const char* kLockMutexSuffix = "_lock_mutex";
    static constexpr const char* kServerMutexSuffix = "_server_global_mutex";

    static constexpr int kDefaultLockTimeoutMs = 5000;

    SharedChannel(const std::string& baseName, std::uint32_t size);
    SharedChannel(const SharedChannel&) = delete;
    SharedChannel& operator=(const SharedChannel&) = delete;
    ~SharedChannel();

    // Owner role (the service on the request channel): makes the objects anew and holds the
    // server lock. Fails while another owner lives (a holder of the server lock that is root,
    // or our own user); a holder that is neither only squats the name and is replaced.
    [[nodiscard]] bool createOwner();
    // The service's part of the callback channel: makes its objects anew for the engine.
    [[nodiscard]] bool createObjects();
    // The engine's owner role on the callback channel: opens the service's objects and
    // takes the server lock (waiting up to lockTimeoutMs()).
    [[nodiscard]] bool openOwner();
    // Waits up to timeoutMs for a message and copies `length` bytes of it. The sending
    // process (the holder of the writers' lock at that moment) is kept in lastSender().
    [[nodiscard]] bool receive(void* destination, std::size_t length, int timeoutMs);
    [[nodiscard]] std::optional<pid_t> lastSender() const { return m_lastSender; }

    // Client role: opens the objects (never makes them) and takes the writers' lock,
    // waiting up to lockTimeoutMs().
    [[nodiscard]] bool connect();
    [[nodiscard]] bool send(const void* source, std::size_t length, int timeoutMs);
    void releaseLock();

    void close();

    // Why the last connect() or openOwner() failed: owner_dead (no owner holds the server
    // lock), no_such_file_or_directory or operation_not_permitted (an object is missing or
    // belongs to someone else), permission_denied (the caller may not open it: not in the
    // group), timed_out (the lock stayed held).
    [[nodiscard]] std::error_code lastError() const { return m_lastError; }
    // $VAULTEX_CHANNEL_LOCK_TIMEOUT_MS or 5000: how long a writer waits for the lock.
    [[nodiscard]] static int lockTimeoutMs();

    // The channel's names as the protocol knows them.
    [[nodiscard]] const std::string& mappingName() const { return m_mappingName; }
    [[nodiscard]] const std::string& clientSentEventName() const { return m_clientSentName; }
    [[nodiscard]] const std::string& serverAcceptEventName() const { return m_serverAcceptName; }
    [[nodiscard]] const std::string& lockMutexName() const { return m_lockMutexName; }
    [[nodiscard]] const std::string& serverMutexName() const { return m_serverMutexName; }
    [[nodiscard]] std::uint32_t size() const { return m_size; }

    // Whether the process that holds the server lock runs as root or as this process's
    // user: the channel's owner. Anybody else who holds it only squats the name (made it
    // while no owner ran), and a client sends that process nothing.
    [[nodiscard]] bool ownerTrusted() const;

    // The POSIX object name for one of the names above.
    [[nodiscard]] static std::string objectName(const std::string& protocolName);
    // Removes the five objects of a channel from the system (tests' clean-up; an installed
    // system keeps them).
    static void removeObjects(const std::string& baseName);

private:
    [[nodiscard]] bool ownerPresent() const;
    // Makes the five objects anew; the server lock is left to the caller.
    [[nodiscard]] bool makeObjects();
    // Opens whichever of the objects are not open yet (not the server lock).
    [[nodiscard]] bool openObjects();
    bool failed(std::error_code error);
    void closeObjects();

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
    bool m_holdsLock = false;
    std::error_code m_lastError;
    std::optional<pid_t> m_lastSender;
};

} // namespace vx::service
