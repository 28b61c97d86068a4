#include "channels/SharedChannel.h"

#include "platform/system/SharedObjects.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace vx;
using namespace vx::service;

namespace {

// Runs `body` in a child process; returns its pid. The child's verdict is its exit code.
template <typename Body> pid_t inChild(Body body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 99;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs `body` in a child that keeps what it made until it is killed; answers the child's pid
// once `body` has succeeded, -1 (the child gone) when it failed.
template <typename Body> pid_t holdingChild(Body body) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    pid_t pid = inChild([&] {
        char ok = body() ? 1 : 0;
        (void)::write(ready[1], &ok, 1);
        for (;;) {
            ::pause();
        }
        return 0;
    });
    char ok = 0;
    const bool heard = ::read(ready[0], &ok, 1) == 1 && ok == 1;
    ::close(ready[0]);
    ::close(ready[1]);
    if (!heard) {
        ::kill(pid, SIGKILL);
        waitFor(pid);
        return -1;
    }
    return pid;
}

// Channel object names of this test alone: a prefix of the process and the test.
class PrivateChannelNames {
public:
    PrivateChannelNames() {
        static int counter = 0;
        m_tag = "vxc" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_";
        ::setenv("VAULTEX_CHANNEL_PREFIX", m_tag.c_str(), 1);
    }
    ~PrivateChannelNames() {
        SharedChannel::removeObjects("VaultexSvcRequest");
        ::unsetenv("VAULTEX_CHANNEL_PREFIX");
    }
    PrivateChannelNames(const PrivateChannelNames&) = delete;
    PrivateChannelNames& operator=(const PrivateChannelNames&) = delete;
    [[nodiscard]] const std::string& tag() const { return m_tag; }

private:
    std::string m_tag;
};

struct ChannelTest : ::testing::Test {
    PrivateChannelNames environment;
    static constexpr const char* kName = "VaultexSvcRequest";
};

} // namespace

TEST_F(ChannelTest, NamesCarryTheSuffixes) {
    SharedChannel channel(kName, 1000);
    EXPECT_EQ(channel.mappingName(), "Global\\VaultexSvcRequest");
    EXPECT_EQ(channel.clientSentEventName(), "Global\\VaultexSvcRequest_client_sent_event");
    EXPECT_EQ(channel.serverAcceptEventName(), "Global\\VaultexSvcRequest_serv_accept_event");
    EXPECT_EQ(channel.lockMutexName(), "Global\\VaultexSvcRequest_lock_mutex");
    EXPECT_EQ(channel.serverMutexName(), "Global\\VaultexSvcRequest_server_global_mutex");
    EXPECT_EQ(SharedChannel::objectName(channel.lockMutexName()),
              "/" + environment.tag() + "VaultexSvcRequest_lock_mutex");
}

TEST_F(ChannelTest, ClientInAnotherProcessSendsAndOwnerSeesWhoSent) {
    SharedChannel owner(kName, 1000);
    ASSERT_TRUE(owner.createOwner());

    pid_t client = inChild([] {
        SharedChannel channel(kName, 1000);
        if (!channel.connect()) {
            return 1;
        }
        char message[1000] = "hello from the engine";
        bool sent = channel.send(message, sizeof message, 5000);
        channel.releaseLock();
        return sent ? 0 : 2;
    });
    char received[1000] = {};
    bool got = false;
    for (int i = 0; i < 20 && !got; ++i) {
        got = owner.receive(received, sizeof received, 500);
    }
    ASSERT_TRUE(got);
    EXPECT_STREQ(received, "hello from the engine");
    EXPECT_EQ(owner.lastSender(), client);
    EXPECT_EQ(waitFor(client), 0);

    // Nothing more was sent: a receive times out.
    EXPECT_FALSE(owner.receive(received, sizeof received, 50));
}

TEST_F(ChannelTest, OwnerGoneIsNoticedEvenWhenItDied) {
    pid_t ownerProcess = holdingChild([] {
        static SharedChannel channel(kName, 1000);
        return channel.createOwner();
    });
    ASSERT_GT(ownerProcess, 0);

    SharedChannel client(kName, 1000);
    ASSERT_TRUE(client.connect());
    client.releaseLock();

    // The owner dies without closing anything: the kernel drops its server lock.
    ::kill(ownerProcess, SIGKILL);
    waitFor(ownerProcess);
    EXPECT_FALSE(client.connect());
    char message[8] = {};
    EXPECT_FALSE(client.send(message, sizeof message, 100));

    // A second owner may take the channel over (with objects of its own); a third may not
    // while it lives.
    SharedChannel second(kName, 1000);
    EXPECT_TRUE(second.createOwner());
    SharedChannel third(kName, 1000);
    EXPECT_FALSE(third.createOwner());
    SharedChannel fresh(kName, 1000);
    EXPECT_TRUE(fresh.connect());
    fresh.releaseLock();
}

TEST_F(ChannelTest, LockAbandonedByADeadWriterIsTakenOver) {
    SharedChannel owner(kName, 1000);
    ASSERT_TRUE(owner.createOwner());
    pid_t writer = holdingChild([] {
        static SharedChannel channel(kName, 1000);
        return channel.connect(); // takes the writers' lock and never gives it back
    });
    ASSERT_GT(writer, 0);

    pid_t waiter = inChild([] {
        SharedChannel channel(kName, 1000);
        if (!channel.connect()) { // waits until the dead writer's lock is released
            return 1;
        }
        char message[1000] = "after the dead writer";
        bool sent = channel.send(message, sizeof message, 5000);
        channel.releaseLock();
        return sent ? 0 : 2;
    });
    char received[1000] = {};
    EXPECT_FALSE(owner.receive(received, sizeof received, 300)); // the waiter is stuck behind the lock
    ::kill(writer, SIGKILL);
    waitFor(writer);
    bool got = false;
    for (int i = 0; i < 20 && !got; ++i) {
        got = owner.receive(received, sizeof received, 500);
    }
    ASSERT_TRUE(got);
    EXPECT_STREQ(received, "after the dead writer");
    EXPECT_EQ(owner.lastSender(), waiter);
    EXPECT_EQ(waitFor(waiter), 0);
}

TEST_F(ChannelTest, SendTimesOutWhenNobodyReceives) {
    SharedChannel owner(kName, 1000);
    ASSERT_TRUE(owner.createOwner());
    SharedChannel client(kName, 1000);
    ASSERT_TRUE(client.connect());
    char message[8] = {1};
    EXPECT_FALSE(client.send(message, sizeof message, 100));
    client.releaseLock();
    // The record stays with its event set: the owner still gets it later.
    char received[8] = {};
    EXPECT_TRUE(owner.receive(received, sizeof received, 100));
    EXPECT_EQ(received[0], 1);
}

TEST_F(ChannelTest, ObjectsBelongToRootAndVaultexWithNoAccessForOthers) {
    auto group = platform::vaultexGroupId();
    if (!group || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root and the group vaultex";
    }
    SharedChannel owner(kName, 1000);
    ASSERT_TRUE(owner.createOwner());
    std::string base = std::string("/dev/shm/") + environment.tag() + "VaultexSvcRequest";
    for (const std::string& path :
         {base, base + "_lock_mutex", base + "_server_global_mutex",
          "/dev/shm/sem." + environment.tag() + "VaultexSvcRequest_client_sent_event",
          "/dev/shm/sem." + environment.tag() + "VaultexSvcRequest_serv_accept_event"}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_uid, 0u) << path;
        EXPECT_EQ(st.st_gid, *group) << path;
        EXPECT_EQ(st.st_mode & 0777, 0660u) << path;
    }

    // A user outside the group cannot reach the channel at all.
    pid_t outsider = inChild([] {
        gid_t none[] = {65534};
        if (::setgroups(1, none) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            return 3;
        }
        SharedChannel channel(kName, 1000);
        return channel.connect() ? 1 : 0;
    });
    EXPECT_EQ(waitFor(outsider), 0);
}

TEST_F(ChannelTest, ObjectsPlantedByOutsidersAreReplacedNotUsed) {
    auto group = platform::vaultexGroupId();
    if (!group || ::geteuid() != 0) {
        GTEST_SKIP() << "needs root and the group vaultex";
    }
    // Anyone may create files in /dev/shm: a stranger plants the section and an event.
    std::string section = std::string("/dev/shm/") + environment.tag() + "VaultexSvcRequest";
    std::string event = "/dev/shm/sem." + environment.tag() + "VaultexSvcRequest_client_sent_event";
    for (const auto& path : {section, event}) {
        int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 4096), 0);
        ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        ASSERT_EQ(::fchmod(fd, 0666), 0);
        ::close(fd);
    }
    SharedChannel owner(kName, 1000);
    ASSERT_TRUE(owner.createOwner());
    for (const auto& path : {section, event}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_uid, 0u) << path;
        EXPECT_EQ(st.st_gid, *group) << path;
        EXPECT_EQ(st.st_mode & 0777, 0660u) << path;
    }
    // A client that is not root does not take such an object either.
    SharedChannel::removeObjects(kName);
    int fd = ::open(section.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);
    platform::SharedSection planted;
    EXPECT_TRUE(static_cast<bool>(planted.open("/" + environment.tag() + "VaultexSvcRequest", 1000)));
}

TEST_F(ChannelTest, AWriterWaitsForTheLockAFewSecondsAtMost) {
    ::setenv("VAULTEX_CHANNEL_LOCK_TIMEOUT_MS", "300", 1);
    SharedChannel owner(kName, 1000);
    ASSERT_TRUE(owner.createOwner());
    SharedChannel holder(kName, 1000);
    ASSERT_TRUE(holder.connect()); // and keeps the lock
    SharedChannel writer(kName, 1000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(writer.connect());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(writer.lastError(), std::errc::timed_out);
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::milliseconds(3000));
    holder.releaseLock();
    EXPECT_TRUE(writer.connect());
    writer.releaseLock();
    ::unsetenv("VAULTEX_CHANNEL_LOCK_TIMEOUT_MS");
}

TEST_F(ChannelTest, ClientsOpenOnlyTheObjectsTheServiceMade) {
    // Nothing made yet: neither a client nor the engine's owner role makes anything.
    SharedChannel early(kName, 1000);
    EXPECT_FALSE(early.openOwner());
    EXPECT_EQ(early.lastError(), std::errc::no_such_file_or_directory);
    EXPECT_FALSE(::access(("/dev/shm/" + environment.tag() + kName).c_str(), F_OK) == 0);

    SharedChannel service(kName, 1000);
    ASSERT_TRUE(service.createObjects());
    SharedChannel engine(kName, 1000);
    ASSERT_TRUE(engine.openOwner());
    SharedChannel client(kName, 1000);
    ASSERT_TRUE(client.connect());
    client.releaseLock();
    engine.close();

    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's objects need root to make";
    }
    // An object of another user (a member could make one of the group) is not used.
    const std::string event = "/dev/shm/sem." + environment.tag() + kName + "_serv_accept_event";
    ASSERT_EQ(::chown(event.c_str(), 65534, static_cast<gid_t>(-1)), 0);
    SharedChannel other(kName, 1000);
    EXPECT_FALSE(other.openOwner());
    EXPECT_EQ(other.lastError(), std::errc::operation_not_permitted);
    // The service makes everything anew when it starts.
    ASSERT_TRUE(service.createObjects());
    struct stat st {};
    ASSERT_EQ(::stat(event.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_TRUE(other.openOwner());
}

TEST_F(ChannelTest, AnOwnerTakesTheNamesBackFromASquatter) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root";
    }
    // A process of another user made the objects first and holds the server lock.
    const std::string prefix = "/" + environment.tag();
    pid_t squatter = holdingChild([&] {
        static platform::ProcessLock lock;
        return ::setgid(65534) == 0 && ::setuid(65534) == 0 &&
               !lock.create(prefix + kName + "_server_global_mutex") && lock.tryLock();
    });
    ASSERT_GT(squatter, 0);
    // Her lock is no owner's: a client trusts nobody yet.
    SharedChannel client(kName, 1000);
    EXPECT_FALSE(client.ownerTrusted());
    SharedChannel owner(kName, 1000);
    EXPECT_TRUE(owner.createOwner());
    EXPECT_TRUE(client.ownerTrusted());
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm" + prefix + kName + "_server_global_mutex").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    ::kill(squatter, SIGKILL);
    waitFor(squatter);
}
