/*
 * Checks what a driver load creates, how it names the devices and what remains after a failed load
 * or an unload. The DriverLoad tests own their DriverObject because they vary the configuration or
 * make the load fail, while the DriverTest ones start from the fixture's loaded driver. Devices
 * are looked up by name outside any driver object, so each load must remove its devices before
 * another can reuse the names. The last test covers the length limit of BoundedName alone.
 */
#include "driver/BoundedName.h"
#include "driver/ControlDevice.h"
#include "driver/DriverInstance.h"
#include "driver/VolumeDevice.h"
#include "driver/tests/DriverFixture.h"
#include "platform/kernel/Device.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

using namespace vx;
using namespace vx::driver;
using vx::driver::testing::DriverTest;

namespace {

// Opening the stream truncates an existing file, so cases that reuse a name replace the earlier
// text. The file is closed before the path is returned.
std::string writeConfig(const std::string& name, const std::string& text) {
    std::string file = ::testing::TempDir() + name;
    std::ofstream(file) << text;
    return file;
}

} // namespace

TEST(DriverLoad, DeviceNamesFollowTheOptionsKey) {
    struct Case {
        const char* config;
        const char* controlName;
    };
    const Case cases[] = {
        {"", "VaultexControl0"},                                                 // no key at all
        {"[Options]\nDeviceControlName = \"VxTestControl\"\n", "VxTestControl"}, // used as is
        {"[Options]\nDeviceControlName = dword:00000001\n", "VaultexControl0"},  // not a text
        {"[Other]\nDeviceControlName = Elsewhere\n", "VaultexControl0"},         // another key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        std::string config = writeConfig("vx_driver_load.conf", c.config);
        // A fresh driver object for each case, so nothing carries over from the previous
        // configuration.
        kernel::DriverObject driver;
        ASSERT_EQ(driver.load(DriverEntry, config), STATUS_SUCCESS);
        kernel::Device* control = kernel::findDevice(c.controlName);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->name(), std::string("\\Device\\") + c.controlName);
        EXPECT_FALSE(control->exclusive()); // admission per user is the control device's own
        EXPECT_EQ(control->type(), kernel::DeviceType::Unknown);
        // All volume devices exist right after the load, before any slot is allocated or mounted,
        // so these are the values of an unmounted volume.
        for (int i = 0; i < 16; ++i) {
            kernel::Device* volume = kernel::findDevice("VaultexVolume" + std::to_string(i));
            ASSERT_NE(volume, nullptr);
            EXPECT_EQ(volume->type(), kernel::DeviceType::Disk);
            EXPECT_EQ(volume->serialNumber(), 0xFFFFFFFFu);
            EXPECT_EQ(volume->alignmentRequirement(), 1u);
            EXPECT_TRUE(volume->flags() & kernel::kDoDirectIo);
            // The initializing flag must be cleared by the end of the load, since a device that
            // keeps it does not accept opens.
            EXPECT_FALSE(volume->flags() & kernel::kDoDeviceInitializing);
        }
        // Sixteen volumes and the control device.
        EXPECT_EQ(driver.deviceCount(), 17u);
        VolumeDevice* twelve = driverInstance(driver)->controlDevice()->volume(12);
        // The unique id is the full device name, an underscore and the slot number; slot 12 shows
        // both digits kept.
        EXPECT_EQ(twelve->uniqueId(), "\\Device\\VaultexVolume12_12");
        EXPECT_EQ(twelve->slot(), 12);
        // `twelve` and `control` point at devices that the unload removes, so neither is used
        // afterwards.
        driver.unload();
        EXPECT_EQ(driver.deviceCount(), 0u);
        EXPECT_EQ(kernel::findDevice(c.controlName), nullptr);
        EXPECT_EQ(kernel::findDevice("VaultexVolume0"), nullptr);
    }
}

TEST(DriverLoad, AFailedVolumeCreationLeavesNoDevice) {
    kernel::DriverObject driver;
    // The control device is the first creation, volume i the (i + 2)-th: fail the seventh volume.
    kernel::failDeviceCreation(8);
    // The seventh volume is i = 6, hence creation 8. The control device and six volumes already
    // exist by then, and the failed load has to take them all down again. The missing
    // configuration file is not the cause, as the second load uses the same path.
    EXPECT_EQ(driver.load(DriverEntry, "/nonexistent/VaultexKrnl.conf"), STATUS_INSUFFICIENT_RESOURCES);
    // Reset before the second load, which must run without the injected failure.
    kernel::failDeviceCreation(0);
    EXPECT_FALSE(driver.loaded());
    EXPECT_EQ(driver.deviceCount(), 0u);
    EXPECT_EQ(kernel::findDevice("VaultexControl0"), nullptr);
    EXPECT_EQ(kernel::findDevice("VaultexVolume0"), nullptr);
    // And a later load works.
    ASSERT_EQ(driver.load(DriverEntry, "/nonexistent/VaultexKrnl.conf"), STATUS_SUCCESS);
}

// A value that is text but cannot be used as a name fails the load, unlike a value of the wrong
// type, which falls back to the default name.
TEST(DriverLoad, AnUnusableControlNameFailsTheLoad) {
    std::string config = writeConfig("vx_driver_badname.conf", "[Options]\nDeviceControlName = a/b\n");
    kernel::DriverObject driver;
    EXPECT_EQ(driver.load(DriverEntry, config), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(driver.deviceCount(), 0u);
}

TEST_F(DriverTest, BaseAnswersForTheOtherMajorFunctions) {
    struct Case {
        kernel::MajorFunction major;
        NtStatus status;
    };
    const Case cases[] = {
        {kernel::MajorFunction::FlushBuffers, STATUS_INVALID_DEVICE_REQUEST},
        {kernel::MajorFunction::InternalDeviceControl, STATUS_INVALID_DEVICE_REQUEST},
        {kernel::MajorFunction::Shutdown, STATUS_INVALID_DEVICE_REQUEST},
        {kernel::MajorFunction::SystemControl, STATUS_INVALID_DEVICE_REQUEST},
        {kernel::MajorFunction::Read, STATUS_SUCCESS}, // the control device moves no data
    };
    // Each function gets a new request, as a request is completed once. Even the successful read
    // must report zero bytes.
    for (const Case& c : cases) {
        kernel::Request request(c.major);
        EXPECT_EQ(kernel::callDriver(*m_control, request), c.status);
        EXPECT_TRUE(request.isCompleted());
        EXPECT_EQ(request.information(), 0u);
    }
}

// The letter is kept as it was sent, in lower case, while the link name is built with the
// upper-case letter.
TEST_F(DriverTest, AllocationStoresTheLetterAndItsLinkName) {
    std::uint32_t slot = allocate('e');
    EXPECT_EQ(volume(slot).driveLetter(), 'e');
    EXPECT_EQ(volume(slot).driveLetterLinkName(), "\\DosDevices\\E:");
}

TEST_F(DriverTest, VolumeGeometryIsRoundedDownToWholeSectors) {
    MountSpec spec;
    spec.kind = control::BACKING_NULL;
    spec.dataSize = 1000000;
    std::int32_t slot = mount(spec);
    // mount() returns -1 on failure, which must not go on to be used as a slot.
    ASSERT_GE(slot, 0);
    // 1000000 / 512 is 1953.125, so 1953 whole sectors remain; 1953 * 512 = 999936, and the last
    // 64 bytes are left out.
    EXPECT_EQ(volume(slot).sectorCount(), 1953u);
    EXPECT_EQ(volume(slot).volumeSize(), 999936u);
    EXPECT_EQ(volume(slot).sectorSize(), 512u);
}

TEST(BoundedName, SetsTextsBelow510BytesAndKeepsItsValueOtherwise) {
    BoundedName name;
    ASSERT_TRUE(name.setText("\\Device\\VaultexVolume3"));
    // Lengths count UTF-16 bytes: 22 characters take 44.
    EXPECT_EQ(name.lengthBytes(), 44);
    EXPECT_FALSE(name.set(std::u16string(255, u'x'))); // 510 bytes
    // The refused text must leave the earlier name intact, neither emptied nor cut short.
    EXPECT_EQ(name.text(), "\\Device\\VaultexVolume3");
    // The longest accepted text: 254 units, 508 bytes.
    EXPECT_TRUE(name.set(std::u16string(254, u'y')));
    EXPECT_EQ(name.lengthBytes(), 508);
    ASSERT_TRUE(name.setText("caf\xC3\xA9"));
    // The five UTF-8 bytes become four UTF-16 units, so 8 bytes, and text() converts them back
    // unchanged.
    EXPECT_EQ(name.lengthBytes(), 8);
    EXPECT_EQ(name.text(), "caf\xC3\xA9");
}
