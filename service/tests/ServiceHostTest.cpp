/*
 * Runs the service host on a fake driver and checks what comes back for bad, refused and failing
 * requests, and how the service starts and stops. An EngineSide sends a request and collects the
 * reply from the callback channel, which it must have opened first or the reply is dropped. A
 * private environment keeps each test's folders apart from the machine's. Further tests call
 * startDriver and readDriverSettings directly or run the real program to see its exit code.
 */
#include "service/ServiceHost.h"

#include "platform/system/LocalSocket.h"
#include "platform/system/ServiceManager.h"
#include "platform/system/SharedObjects.h"
#include "service/RequestDispatcher.h"
#include "service/StopNotice.h"
#include "service/tests/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace vx;
using namespace vx::service;

namespace {

// The code is stored low byte first: 300 becomes 0x2C, 0x01. All other bytes stay zero, so every
// text field starts out empty and terminated.
ServiceRequest withCode(std::uint32_t code) {
    ServiceRequest request{};
    request[0] = static_cast<std::uint8_t>(code);
    request[1] = static_cast<std::uint8_t>(code >> 8);
    return request;
}

// The environment is built before the driver and destroyed after it. A service started in a test
// body is a local there, so it is gone before the driver it uses.
struct ServiceHostTest : ::testing::Test {
    test::PrivateEnvironment environment;
    test::FakeDriver driver;
};

} // namespace

TEST_F(ServiceHostTest, UnknownCodesAndMalformedRequestsGetTheirFailureReply) {
    test::RunningService service(driver);
    ASSERT_TRUE(service.start());
    test::EngineSide engine;
    ASSERT_TRUE(engine.openCallback());

    struct Case {
        const char* what;
        ServiceRequest request;
        ServiceResult expected;
    };
    // Each of these records fills one text field to its full width and leaves no terminator. The
    // other fields stay valid, so only that field can be the cause of the failure.
    ServiceRequest unterminatedPath = withCode(0);
    std::memset(unterminatedPath.data() + 4, 'x', 255);
    ServiceRequest unterminatedControl = withCode(1);
    std::memset(unterminatedControl.data() + 259, 'x', 255);
    ServiceRequest unterminatedLabel = withCode(2);
    std::memset(unterminatedLabel.data() + 260, 'x', 740);
    ServiceRequest unterminatedShare = withCode(3);
    // Byte 4 set to 1 makes this an add; a delete would not read the path at all.
    unterminatedShare[4] = 1;
    std::memset(unterminatedShare.data() + 265, 'x', 260);
    ServiceRequest unterminatedProtect = withCode(4);
    unterminatedProtect[4] = 1;
    std::memset(unterminatedProtect.data() + 5, 'x', 995);
    // A known code with malformed fields gets the failure of its own kind, and only a code nobody
    // handles gets UnknownRequest. The engine can therefore tell which operation failed.
    const Case cases[] = {
        {"code 5", withCode(5), ServiceResult::UnknownRequest},
        {"code 300", withCode(300), ServiceResult::UnknownRequest},
        {"dismount path", unterminatedPath, ServiceResult::VolumeNotOpened},
        {"assign control name", unterminatedControl, ServiceResult::LetterNotAssigned},
        {"format label", unterminatedLabel, ServiceResult::FormatFailed},
        {"share path", unterminatedShare, ServiceResult::ShareFailed},
        {"protect path", unterminatedProtect, ServiceResult::ProtectionRefused},
    };
    for (const auto& c : cases) {
        // One request at a time: the reply is collected before the next is sent, so a record
        // always belongs to its row.
        ASSERT_TRUE(engine.sendRequest(c.request)) << c.what;
        auto records = engine.collect(5000);
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0], (ServiceReply{c.expected, -1})) << c.what;
    }
}

TEST_F(ServiceHostTest, RequestsNamingAnythingButAVaultexVolumeAreRefused) {
    test::RunningService service(driver);
    ASSERT_TRUE(service.start());
    test::EngineSide engine;
    ASSERT_TRUE(engine.openCallback());
    // Fills slot 2 with the letter E, which the rows naming VaultexVolume2 and E refer to.
    driver.slots[2] = {'E', "", std::nullopt};

    struct Case {
        const char* what;
        std::optional<ServiceRequest> request;
        ServiceResult expected;
    };
    // These requests are well formed, unlike those of the test above, so the refusal has to come
    // from the checks on what they name. For assignments the result also tells which part was
    // refused: the control device or the volume.
    const Case cases[] = {
        {"dismount a system disk", encodeDismountVolume({"/dev/sda", 'C', true}),
         ServiceResult::VolumeNotOpened},
        {"dismount the root folder", encodeDismountVolume({"/", 'C', true}), ServiceResult::VolumeNotOpened},
        {"dismount a letter nobody has", encodeDismountVolume({"\\\\.\\Q:", 'Q', true}),
         ServiceResult::VolumeNotOpened},
        {"control device outside the runtime dir",
         encodeAssignDriveLetter({"VaultexVolume2", "../../x", 'E', 1}),
         ServiceResult::ControlDeviceNotOpened},
        {"control device that does not answer", encodeAssignDriveLetter({"VaultexVolume2", "Other", 'E', 1}),
         ServiceResult::ControlDeviceNotOpened},
        {"assign to a plain file", encodeAssignDriveLetter({"/etc/passwd", "VaultexControl", 'E', 1}),
         ServiceResult::LetterNotAssigned},
        {"assign a volume whose folder is no driver mount",
         encodeAssignDriveLetter({"VaultexVolume2", "VaultexControl", 'E', 1}),
         ServiceResult::LetterNotAssigned},
        {"assign slot 16", encodeAssignDriveLetter({"VaultexVolume16", "VaultexControl", 'E', 1}),
         ServiceResult::LetterNotAssigned},
        {"format a letter with no volume", encodeFormatVolume({'E', "ext4", "x"}),
         ServiceResult::FormatFailed},
        {"format with an unknown file system", encodeFormatVolume({'E', "hfs", "x"}),
         ServiceResult::FormatFailed},
        {"share a system folder", encodeManageShare({true, "etc", "/etc", "", false}),
         ServiceResult::ShareFailed},
        {"share name that is an option", encodeManageShare({true, "-x", "/tmp", "", false}),
         ServiceResult::ShareFailed},
        {"delete a share that does not exist", encodeManageShare({false, "vx-none", "", "", false}),
         ServiceResult::ShareFailed},
    };
    for (const auto& c : cases) {
        // The encoders return nothing for a text that does not fit, so this shows that the row
        // really reaches the service.
        ASSERT_TRUE(c.request) << c.what;
        ASSERT_TRUE(engine.sendRequest(*c.request)) << c.what;
        auto records = engine.collect(10000);
        ASSERT_EQ(records.size(), 1u) << c.what;
        EXPECT_EQ(records[0], (ServiceReply{c.expected, -1})) << c.what;
    }
}

TEST_F(ServiceHostTest, RequestWithoutACallbackChannelIsServedAndItsReplyDropped) {
    test::RunningService service(driver);
    ASSERT_TRUE(service.start());
    test::EngineSide engine;
    // Fills the 255 bytes of the file system name, which leads to FormatFailed.
    ServiceRequest malformedFormat = withCode(2);
    std::memset(malformedFormat.data() + 5, 'x', 255);
    // Byte 4 is zero, so this is a delete, which reads only the name; that name has no terminator.
    // Its ShareFailed differs from the format's result, so the replies can be told apart.
    ServiceRequest malformedShare = withCode(3);
    std::memset(malformedShare.data() + 5, 'x', 260);

    // Nobody owns the callback channel yet. The service takes the second request only after
    // it has finished the first, so the first one's reply (14) has certainly been dropped.
    ASSERT_TRUE(engine.sendRequest(withCode(9)));
    ASSERT_TRUE(engine.sendRequest(malformedFormat));
    ASSERT_TRUE(engine.openCallback());
    // The second reply may or may not have found the callback channel: receive while sending,
    // as an engine does, so that neither side waits for the other.
    std::vector<ServiceResult> results;
    // Only this thread touches the results until the join, so they need no lock.
    std::thread receiver([&] {
        // ShareFailed belongs to the last request and ends the loop. If the format reply arrived
        // too, it comes first, and a second round may be needed to reach ShareFailed; two rounds
        // are enough for the two replies.
        for (int i = 0; i < 2 && (results.empty() || results.back() != ServiceResult::ShareFailed); ++i) {
            for (const auto& record : engine.collect(10000)) {
                results.push_back(record.result);
            }
        }
    });
    EXPECT_TRUE(engine.sendRequest(malformedShare));
    receiver.join();
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.back(), ServiceResult::ShareFailed);
    // The reply to code 9 must not turn up late: it was dropped, not kept until somebody opened
    // the channel.
    EXPECT_EQ(std::count(results.begin(), results.end(), ServiceResult::UnknownRequest), 0);
}

TEST_F(ServiceHostTest, ARequestThatThrowsGetsItsFailureReplyAndTheNextIsServed) {
    test::RunningService service(driver);
    ASSERT_TRUE(service.start());
    test::EngineSide engine;
    ASSERT_TRUE(engine.openCallback());

    ::testing::internal::CaptureStderr();
    // The flag is cleared only after the reply has arrived, so the first request meets the failing
    // driver and the second a working one.
    driver.throwing = true;
    ASSERT_TRUE(engine.sendRequest(*encodeAssignDriveLetter({"VaultexVolume2", "VaultexControl0", 'E', 1})));
    auto records = engine.collect(10000);
    driver.throwing = false;
    // Answered as a refused assignment, and the service goes on to the next request.
    ASSERT_TRUE(engine.sendRequest(*encodeAssignDriveLetter({"VaultexVolume2", "Other", 'E', 1})));
    auto next = engine.collect(10000);
    // This also ends the capture, so it comes before the checks that may print.
    const std::string log = ::testing::internal::GetCapturedStderr();

    // Exactly one throw: the failed request was not tried again.
    EXPECT_EQ(driver.thrown.load(), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (ServiceReply{ServiceResult::LetterNotAssigned, -1}));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0], (ServiceReply{ServiceResult::ControlDeviceNotOpened, -1}));
    // The number in the line is the request code, 1 for an assignment, followed by the text of the
    // exception.
    EXPECT_NE(log.find("VaultexSrv: request 1 failed: the driver link broke\n"), std::string::npos) << log;
}

TEST_F(ServiceHostTest, StopSendsTheQuitNoticeAndEndsTheLoop) {
    // This user's program, in its runtime folder below the private /run/user.
    const std::string folder = environment.root() + "/run-user/" + std::to_string(::geteuid()) + "/vaultex";
    std::filesystem::create_directories(folder);
    platform::LocalListener desktop;
    // The blank at the start belongs to the name of the socket. The listener must exist before the
    // stop, or the notice would find nobody. A false result means success here, as it does for
    // acceptAndRead below.
    ASSERT_FALSE(desktop.listenPath(folder + "/ Vaultex 2.02"));
    auto manager = platform::makePlainServiceManager("/nonexistent", "/nonexistent");
    ServiceHost host(DriverSettings{}, *manager, driver);
    std::thread runner([&] { EXPECT_TRUE(host.run()); });
    // Waits up to 100 times 20 ms, about two seconds, for the other thread to enter its loop, so
    // that the stop meets a running service.
    for (int i = 0; i < 100 && !host.running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(host.running());
    host.stop();
    std::array<std::uint8_t, 12> frame{};
    // Starts as 1 and not as 0, so for a test run by root the comparison below fails if the sender
    // was not filled in.
    unsigned sender = 1;
    ASSERT_FALSE(desktop.acceptAndRead(frame, 2000, sender));
    EXPECT_EQ(frame, encodeWindowMessage(10201, 0, 0));
    EXPECT_EQ(sender, ::geteuid());
    runner.join(); // within one receive time-out
}

TEST_F(ServiceHostTest, ServiceThatCannotStartSaysWhyAndExitsWithOne) {
    // The runtime folder is a link: the service refuses to use it.
    const std::string runtime = environment.root() + "/run-link";
    std::filesystem::create_directory_symlink(environment.root() + "/run", runtime);
    ::setenv("VAULTEX_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string output = environment.root() + "/output";
    // Only standard error goes to the file. If the service started after all, timeout would end it
    // after 30 seconds with 124, which fails the check for 1.
    const int status = std::system(("timeout 30 " + std::string(VX_SERVICE_BINARY) + " 2>" + output).c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string text = test::readText(output);
    EXPECT_NE(text.find("VaultexSrv: cannot prepare " + runtime), std::string::npos) << text;
}

TEST_F(ServiceHostTest, DriverThatIsNotThereStopsTheServiceAfterTryingToStartIt) {
    driver.present = false;
    std::string units = environment.root() + "/units";
    std::filesystem::create_directories(units);
    auto manager = platform::makePlainServiceManager(units, environment.root() + "/state");
    DriverSettings settings;
    settings.imagePath = "/nonexistent/drv/vx64";
    // The fake driver stays absent, so the result is false even though the service entry gets
    // created on the way.
    EXPECT_FALSE(startDriver(settings, *manager, driver, 200));
    // Start failed (no such service), so it was created with the driver image and tried again.
    EXPECT_TRUE(manager->exists("VaultexKrnl"));
    std::string text = test::readText(units + "/VaultexKrnl.service");
    // The unit file must carry the image path from the settings unchanged.
    EXPECT_EQ(platform::execStartOf(text), "/nonexistent/drv/vx64");
}

TEST_F(ServiceHostTest, RunningDriverIsUsedWithoutTouchingTheServiceManager) {
    auto manager =
        platform::makePlainServiceManager(environment.root() + "/units", environment.root() + "/state");
    EXPECT_TRUE(startDriver(DriverSettings{}, *manager, driver, 0));
    // A failed start would have created the entry, as in the test above, so its absence shows that
    // the driver was found first.
    EXPECT_FALSE(manager->exists("VaultexKrnl"));
}

TEST(DriverSettings, ComeFromSettingsIniTheOptionsFileAndTheMachine) {
    test::PrivateEnvironment environment;
    std::string folder = environment.root();
    // Neither settings file exists yet, so these are the built-in values.
    auto defaults = readDriverSettings(folder, "x86_64");
    EXPECT_EQ(defaults.serviceName, "VaultexKrnl");
    EXPECT_EQ(defaults.imagePath, folder + "/drv/vx64");
    EXPECT_EQ(defaults.controlDevice, "VaultexControl0");

    // Each temporary stream closes at the end of its statement, so both files are complete before
    // they are read. The blanks around the equals sign must not end up in the value.
    std::ofstream(folder + "/settings.ini") << "[General]\nDriverServiceName = OtherKrnl\n";
    std::ofstream(folder + "/krnl.conf") << "[Options]\nDeviceControlName=MyControl0\n";
    ::setenv("VAULTEX_KRNL_CONFIG", (folder + "/krnl.conf").c_str(), 1);
    auto configured = readDriverSettings(folder, "i686");
    ::unsetenv("VAULTEX_KRNL_CONFIG");
    EXPECT_EQ(configured.serviceName, "OtherKrnl");
    EXPECT_EQ(configured.imagePath, folder + "/drv/vx32");
    EXPECT_EQ(configured.controlDevice, "MyControl0");
    // The base name is the control device without its number: MyControl0 gives MyControl.
    EXPECT_EQ(configured.controlBaseName, "MyControl");

    // Only the listed 32-bit names and an empty one give vx32. Anything else, even i786, falls to
    // vx64, so the choice is not a pattern over names like i386.
    for (auto [machine, tag] : {std::pair{"", "vx32"},
                                {"i386", "vx32"},
                                {"i686", "vx32"},
                                {"x86_64", "vx64"},
                                {"aarch64", "vx64"},
                                {"i786", "vx64"}}) {
        EXPECT_EQ(architectureTag(machine), tag) << machine;
    }
}
