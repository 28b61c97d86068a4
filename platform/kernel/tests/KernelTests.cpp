#include "platform/kernel/DebugPrint.h"
#include "platform/kernel/Device.h"
#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/Registry.h"
#include "platform/kernel/Request.h"
#include "platform/kernel/SystemThread.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace vx;
using namespace vx::kernel;

TEST(Dispatcher, AutoResetEventSatisfiesOneWaitManualResetStays) {
    // Created signalled. The first successful wait resets a Synchronization event, so the second
    // wait times out; the Notification event below stays set until clear().
    KEvent autoEvent(EventType::Synchronization, true);
    EXPECT_TRUE(autoEvent.wait(0ms));
    EXPECT_FALSE(autoEvent.wait(0ms));

    KEvent manual(EventType::Notification, false);
    EXPECT_FALSE(manual.wait(1ms));
    manual.set();
    EXPECT_TRUE(manual.wait(0ms));
    EXPECT_TRUE(manual.wait(0ms));
    manual.clear();
    EXPECT_FALSE(manual.isSet());
}

TEST(Dispatcher, SemaphoreCountsAndRespectsItsLimit) {
    // Starts at 0 with a limit of 2. The third release is refused and leaves the count at 2, so
    // exactly two waits succeed afterwards.
    KSemaphore semaphore(0, 2);
    EXPECT_TRUE(semaphore.release());
    EXPECT_TRUE(semaphore.release());
    EXPECT_FALSE(semaphore.release());
    EXPECT_EQ(semaphore.count(), 2);
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_TRUE(semaphore.wait(0ms));
    EXPECT_FALSE(semaphore.wait(1ms));
}

TEST(Dispatcher, WaitForAnyWakesOnTheObjectSignalledFromAnotherThread) {
    KSemaphore semaphore(0, 100);
    KEvent stop(EventType::Notification, false);
    // nullopt means the time ran out; otherwise the result is the index of the object in the list.
    EXPECT_EQ(waitForAny({&semaphore, &stop}, 2ms), std::nullopt);

    std::thread signaller([&] {
        std::this_thread::sleep_for(5ms);
        stop.set();
    });
    // Has no timeout, so it returns only because the other thread sets stop, which is index 1.
    EXPECT_EQ(waitForAny({&semaphore, &stop}), 1u);
    signaller.join();

    // With both signalled the first in list order wins and only it is consumed.
    ASSERT_TRUE(semaphore.release());
    // stop is a Notification event and is still set from before, so both objects are signalled
    // here. Index 0 wins and the semaphore's single count is used up.
    EXPECT_EQ(waitForAny({&semaphore, &stop}), 0u);
    EXPECT_EQ(semaphore.count(), 0);
}

namespace {

// Global because countingCancelRoutine is a plain function and can capture nothing. The test
// resets it before use.
std::atomic<int> g_cancelRoutineRuns{0};

// Entered with the cancel lock held, so releasing it is the routine's job. That comes before
// complete(), which runs the completion callback and should not do so under the lock.
void countingCancelRoutine(Request& request) {
    releaseCancelLock();
    ++g_cancelRoutineRuns;
    request.complete(STATUS_CANCELLED);
}

// The value 7 is a marker: a test that finds it in the request knows this handler ran.
NtStatus completeWithSuccess(Device&, Request& request) {
    request.setInformation(7);
    request.complete(STATUS_SUCCESS);
    return STATUS_SUCCESS;
}

NtStatus refuse(Device&, Request& request) {
    request.complete(STATUS_INVALID_PARAMETER);
    return STATUS_INVALID_PARAMETER;
}

} // namespace

// cancel() takes the installed routine out of the request and calls it, and the routine completes
// the request, which runs the callback. The second cancel() finds no routine and returns false, so
// both counters stay at 1.
TEST(Request, CancelRunsTheInstalledRoutineOnceAndCompletionRunsTheCallback) {
    Request request(MajorFunction::Read);
    std::atomic<int> completions{0};
    request.setCompletionCallback([&](Request& r) {
        EXPECT_EQ(r.status(), STATUS_CANCELLED);
        ++completions;
    });
    g_cancelRoutineRuns = 0;
    // Returns the routine installed before, which is null for a new request.
    EXPECT_EQ(request.setCancelRoutine(countingCancelRoutine), nullptr);
    EXPECT_TRUE(request.cancel());
    EXPECT_TRUE(request.isCancelled());
    EXPECT_FALSE(request.cancel()); // the routine was taken by the first cancel
    EXPECT_EQ(g_cancelRoutineRuns, 1);
    EXPECT_EQ(completions, 1);
}

TEST(Request, WaitReturnsTheStatusOfACompletionOnAnotherThread) {
    Request request(MajorFunction::Write);
    std::thread completer([&] {
        // Set before complete(), since completion wakes the waiter, which then reads the value.
        request.setInformation(512);
        request.complete(STATUS_SUCCESS);
    });
    EXPECT_EQ(request.wait(), STATUS_SUCCESS);
    EXPECT_EQ(request.information(), 512u);
    completer.join();
}

// Follows one exclusive device through its life: creation, name clashes and bad names, a link,
// opening, closing and deletion. The fourth argument of createDevice asks for exclusive use, which
// allows one open at a time.
TEST(Device, NamesLinksAndExclusiveOpen) {
    DriverObject driver;
    driver.majorFunction[static_cast<std::size_t>(MajorFunction::Create)] = completeWithSuccess;
    driver.majorFunction[static_cast<std::size_t>(MajorFunction::Close)] = completeWithSuccess;
    Device* device = nullptr;
    ASSERT_EQ(createDevice(driver, "\\Device\\KernelTestControl", DeviceType::Unknown, true, device),
              STATUS_SUCCESS);
    Device* twin = nullptr;
    EXPECT_EQ(createDevice(driver, "\\Device\\KernelTestControl", DeviceType::Unknown, false, twin),
              STATUS_OBJECT_NAME_COLLISION);
    // A slash is not allowed in a device name. The next case fails on length: the 8 characters of
    // the prefix and 120 more make 128.
    EXPECT_EQ(createDevice(driver, "\\Device\\a/b", DeviceType::Unknown, false, twin),
              STATUS_OBJECT_NAME_INVALID);
    EXPECT_EQ(createDevice(driver, "\\Device\\" + std::string(120, 'x'), DeviceType::Unknown, false, twin),
              STATUS_OBJECT_NAME_INVALID);
    ASSERT_EQ(createSymbolicLink("\\??\\KernelTestControl", *device), STATUS_SUCCESS);
    // A link is found by its bare name, without the prefix it was created with; the device is
    // found by its full name.
    EXPECT_EQ(findDevice("KernelTestControl"), device);
    EXPECT_EQ(findDevice("\\Device\\KernelTestControl"), device);

    Request first(MajorFunction::Create);
    EXPECT_EQ(callDriver(*device, first), STATUS_SUCCESS);
    EXPECT_EQ(first.information(), 7u);
    Request second(MajorFunction::Create);
    EXPECT_EQ(callDriver(*device, second), STATUS_ACCESS_DENIED);
    // The refused request was completed as well; otherwise this wait would block.
    EXPECT_EQ(second.wait(), STATUS_ACCESS_DENIED);
    Request close(MajorFunction::Close);
    EXPECT_EQ(callDriver(*device, close), STATUS_SUCCESS);
    Request third(MajorFunction::Create);
    // The close gave the exclusive device back, so a new open succeeds and the open count is 1,
    // not 2.
    EXPECT_EQ(callDriver(*device, third), STATUS_SUCCESS);
    EXPECT_EQ(device->openCount(), 1u);

    // A major function the driver does not serve is refused and completed.
    Request flush(MajorFunction::FlushBuffers);
    EXPECT_EQ(callDriver(*device, flush), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_TRUE(flush.isCompleted());

    EXPECT_EQ(deleteSymbolicLink("\\??\\KernelTestControl"), STATUS_SUCCESS);
    EXPECT_EQ(deleteSymbolicLink("\\??\\KernelTestControl"), STATUS_OBJECT_NAME_NOT_FOUND);
    deleteDevice(*device);
    EXPECT_EQ(findDevice("\\Device\\KernelTestControl"), nullptr);
    EXPECT_EQ(driver.deviceCount(), 0u);
}

TEST(Device, FailedCreateDoesNotHoldTheExclusiveDevice) {
    DriverObject driver;
    // The handler refuses the open. A count raised for the attempt must be taken back, or the
    // exclusive device would stay in use with nobody holding it.
    driver.majorFunction[static_cast<std::size_t>(MajorFunction::Create)] = refuse;
    Device* device = nullptr;
    ASSERT_EQ(createDevice(driver, "\\Device\\KernelTestRefuse", DeviceType::Unknown, true, device),
              STATUS_SUCCESS);
    Request open(MajorFunction::Create);
    EXPECT_EQ(callDriver(*device, open), STATUS_INVALID_PARAMETER);
    EXPECT_EQ(device->openCount(), 0u);
    deleteDevice(*device);
}

TEST(Device, InjectedCreationFailureHitsTheNthCreation) {
    DriverObject driver;
    // Counts creations from this call: the first succeeds, the second fails, and the third
    // succeeds because the failure is used up.
    failDeviceCreation(2);
    Device* first = nullptr;
    Device* second = nullptr;
    EXPECT_EQ(createDevice(driver, "", DeviceType::Disk, false, first), STATUS_SUCCESS);
    EXPECT_EQ(createDevice(driver, "", DeviceType::Disk, false, second), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(createDevice(driver, "", DeviceType::Disk, false, second), STATUS_SUCCESS);
    deleteDevice(*first);
    deleteDevice(*second);
}

TEST(Registry, ReadsTypedValuesOfOneSection) {
    std::string path = ::testing::TempDir() + "vx_registry_test.conf";
    {
        std::ofstream out(path);
        // DeviceControlName also stands in [Other] with a different value, so a reader that
        // ignores sections would return Wrong.
        out << "# driver options\n[Other]\nDeviceControlName = Wrong\n\n[Options]\n"
               "DeviceControlName = \"MyControl\"\nDeviceVolumeName=Vol\n"
               "Count = dword:0000002a\nBlob = hex:01, ff\nBad = dword:xyz\n";
    }
    // The section name follows the file path after a backslash. The value name is written in lower
    // case here to show that case does not matter.
    auto name = readRegistryValue(path + "\\Options", "devicecontrolname");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->type, RegistryType::Text);
    EXPECT_EQ(name->text(), "MyControl");
    EXPECT_EQ(readRegistryValue(path + "\\Options", "DeviceVolumeName")->text(), "Vol");
    auto count = readRegistryValue(path + "\\Options", "Count");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->type, RegistryType::Number);
    // Numbers are kept as four little-endian bytes, so 0x0000002a becomes 2a 00 00 00.
    EXPECT_EQ(count->data, (std::vector<std::uint8_t>{0x2a, 0, 0, 0}));
    EXPECT_EQ(readRegistryValue(path + "\\Options", "Blob")->data, (std::vector<std::uint8_t>{1, 0xff}));
    // A value that cannot be parsed gives the same empty result as one that is missing, as do a
    // missing section and a missing file.
    EXPECT_FALSE(readRegistryValue(path + "\\Options", "Bad"));
    EXPECT_FALSE(readRegistryValue(path + "\\Options", "Missing"));
    EXPECT_FALSE(readRegistryValue(path + "\\Absent", "DeviceControlName"));
    EXPECT_FALSE(readRegistryValue(path + ".none\\Options", "DeviceControlName"));
    std::remove(path.c_str());
}

TEST(DebugPrint, FormatsIntoOneBoundedLine) {
    std::vector<std::string> lines;
    setDebugSink([&](std::string_view line) { lines.emplace_back(line); });
    debugPrint("READ FAULT: 0x%08X (0x%08X) (block size=%d\n", 0x64u, 0x200u, 16);
    debugPrint("%s", std::string(5000, 'x').c_str());
    // The sink refers to the local lines, so it must be removed before the test returns.
    setDebugSink(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "READ FAULT: 0x00000064 (0x00000200) (block size=16\n");
    // A text of 5000 characters is cut to 1999 and still arrives as one line.
    EXPECT_EQ(lines[1].size(), 1999u);
}

TEST(SystemThread, RunsItsBodyAndJoins) {
    std::atomic<bool> ran{false};
    SystemThread thread;
    ASSERT_EQ(thread.start([&] {
        // Raising the priority may need a privilege the test lacks; such a failure is ignored, so
        // the body goes on.
        setCurrentThreadPriority(16);
        ran = true;
    }),
              STATUS_SUCCESS);
    thread.join();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(thread.running());
}
