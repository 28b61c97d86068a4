/*
 * Sends disk and mount manager requests to volume slots and checks the status, the number of bytes
 * reported and the fields of the answer. Each test first brings a slot into the state it needs,
 * since the same code is answered differently on an empty slot, a writable volume and a read-only
 * one. The requests travel inside a volume request record, which names the slot, the inner code
 * and the output length. Many checks come in pairs, with an output of exactly the right size and
 * one a single byte shorter.
 */
#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "driver/tests/DriverFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vx;
using namespace vx::driver;
using vx::driver::testing::DriverTest;
using vx::driver::testing::Reply;
namespace dc = vx::control;

namespace {

// The length counts bytes and not characters, so 44 gives 22 characters. It has to be even, and at
// + length must lie within the vector, as the loads do not check it.
std::u16string utf16(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t length) {
    std::u16string text;
    for (std::size_t i = 0; i < length; i += 2) {
        text.push_back(static_cast<char16_t>(loadLe16(bytes.data() + at + i)));
    }
    return text;
}

// The last code is one that a mounted volume refuses as unknown. On an empty slot it must get the
// same answer as the others.
const std::uint32_t kAllCodes[] = {
    dc::IOCTL_DISK_GET_DRIVE_GEOMETRY,
    dc::IOCTL_DISK_GET_MEDIA_TYPES,
    dc::IOCTL_DISK_VERIFY,
    dc::IOCTL_DISK_IS_WRITABLE,
    dc::IOCTL_DISK_GET_PARTITION_INFO_EX,
    dc::IOCTL_DISK_GET_PARTITION_INFO,
    dc::IOCTL_DISK_GET_LENGTH_INFO,
    dc::IOCTL_DISK_CHECK_VERIFY,
    dc::IOCTL_STORAGE_CHECK_VERIFY,
    dc::IOCTL_STORAGE_CHECK_VERIFY2,
    dc::IOCTL_DISK_SET_PARTITION_INFO,
    dc::IOCTL_MOUNTDEV_QUERY_UNIQUE_ID,
    dc::IOCTL_MOUNTDEV_QUERY_DEVICE_NAME,
    dc::IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME,
    dc::IOCTL_MOUNTDEV_LINK_CREATED,
    0x00070050,
};

} // namespace

TEST_F(DriverTest, AnEmptySlotAnswersEveryDiskRequestWithNoMedia) {
    // The slot has a letter but no volume: an allocation alone does not count as a medium.
    allocate('E');
    for (std::uint32_t code : kAllCodes) {
        // Generous input and output sizes, so that no request can be refused for its length
        // instead of for the missing medium.
        Reply reply = volumeRequest(0, code, std::vector<std::uint8_t>(16, 0), 512);
        EXPECT_EQ(reply.status, STATUS_NO_MEDIA_IN_DEVICE) << std::hex << code;
        EXPECT_EQ(reply.information, 0u);
    }
}

TEST_F(DriverTest, GeometryPartitionAndLengthDescribeTheMountedVolume) {
    MountSpec spec;
    spec.kind = dc::BACKING_NULL;
    // 10 MiB are 10485760 bytes, or 20480 sectors of 512. With one track and one sector per
    // cylinder, the whole size appears in the cylinder count below.
    spec.dataSize = 10 << 20;
    spec.removable = true;
    ASSERT_EQ(mount(spec), 0);

    std::vector<std::uint8_t> out;
    // Both codes give the same 24-byte geometry, so they share one set of checks.
    for (std::uint32_t code : {dc::IOCTL_DISK_GET_DRIVE_GEOMETRY, dc::IOCTL_DISK_GET_MEDIA_TYPES}) {
        Reply reply = volumeRequest(0, code, {}, 24, &out);
        ASSERT_EQ(reply.status, STATUS_SUCCESS);
        EXPECT_EQ(reply.information, 24u);
        EXPECT_EQ(loadLe64(out.data() + dc::geometry::kCylindersAt), 20480u);
        EXPECT_EQ(loadLe32(out.data() + dc::geometry::kMediaTypeAt), 11u);
        EXPECT_EQ(loadLe32(out.data() + dc::geometry::kTracksPerCylinderAt), 1u);
        EXPECT_EQ(loadLe32(out.data() + dc::geometry::kSectorsPerTrackAt), 1u);
        EXPECT_EQ(loadLe32(out.data() + dc::geometry::kBytesPerSectorAt), 512u);
        EXPECT_EQ(volumeRequest(0, code, {}, 23).status, STATUS_INVALID_PARAMETER);
    }

    Reply reply = volumeRequest(0, dc::IOCTL_DISK_GET_PARTITION_INFO, {}, 32, &out);
    ASSERT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.information, 32u);
    // The partition is said to start one sector in, yet its length is the full size of the volume
    // and is not reduced by that sector.
    EXPECT_EQ(loadLe64(out.data() + dc::partition::kStartingOffsetAt), 512u);
    EXPECT_EQ(loadLe64(out.data() + dc::partition::kLengthAt), 10u << 20);
    EXPECT_EQ(loadLe32(out.data() + dc::partition::kNumberAt), 1u);
    EXPECT_EQ(out[dc::partition::kRecognizedAt], 1);
    EXPECT_EQ(volumeRequest(0, dc::IOCTL_DISK_GET_PARTITION_INFO, {}, 31).status, STATUS_INVALID_PARAMETER);

    reply = volumeRequest(0, dc::IOCTL_DISK_GET_PARTITION_INFO_EX, {}, 144, &out);
    ASSERT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.information, 144u);
    // The longer form repeats the offset and length but not the rest: its partition number and
    // recognized flag are 0, where the shorter form gives 1 for both.
    EXPECT_EQ(loadLe32(out.data() + dc::partitionEx::kStyleAt), 0u);
    EXPECT_EQ(loadLe64(out.data() + dc::partitionEx::kStartingOffsetAt), 512u);
    EXPECT_EQ(loadLe64(out.data() + dc::partitionEx::kLengthAt), 10u << 20);
    EXPECT_EQ(loadLe32(out.data() + dc::partitionEx::kNumberAt), 0u);
    EXPECT_EQ(out[dc::partitionEx::kMbrRecognizedAt], 0);
    EXPECT_EQ(volumeRequest(0, dc::IOCTL_DISK_GET_PARTITION_INFO_EX, {}, 143).status,
              STATUS_INVALID_PARAMETER);

    reply = volumeRequest(0, dc::IOCTL_DISK_GET_LENGTH_INFO, {}, 8, &out);
    ASSERT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(loadLe64(out.data()), 10u << 20);
    // The length request takes an output of exactly 8 bytes. A larger one is refused too, with the
    // status for a buffer that is too small.
    reply = volumeRequest(0, dc::IOCTL_DISK_GET_LENGTH_INFO, {}, 16);
    EXPECT_EQ(reply.status, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(reply.information, 0u);

    // The partition type is the one thing a disk request changes.
    ASSERT_EQ(volumeRequest(0, dc::IOCTL_DISK_SET_PARTITION_INFO, {0x83}, 0).status, STATUS_SUCCESS);
    // There is no type byte to take in an empty input. The refusal leaves the type set just before
    // in place, as the next answer shows.
    EXPECT_EQ(volumeRequest(0, dc::IOCTL_DISK_SET_PARTITION_INFO, {}, 0).status, STATUS_INVALID_PARAMETER);
    ASSERT_EQ(volumeRequest(0, dc::IOCTL_DISK_GET_PARTITION_INFO, {}, 32, &out).status, STATUS_SUCCESS);
    EXPECT_EQ(out[dc::partition::kTypeAt], 0x83);

    // With a volume mounted the code itself is judged, while an empty slot answers it with no
    // media.
    EXPECT_EQ(volumeRequest(0, 0x00070050, {}, 64).status, STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(volumeRequest(0, dc::IOCTL_DISK_IS_WRITABLE, {}, 0).status, STATUS_SUCCESS);
}

TEST_F(DriverTest, CheckVerifyAndVerifyRequests) {
    ASSERT_EQ(mount({}), 0);
    std::vector<std::uint8_t> out;
    // The 4-byte answer is optional: with room for it the request returns a zero, and without room
    // it still succeeds and returns no bytes.
    for (std::uint32_t code :
         {dc::IOCTL_DISK_CHECK_VERIFY, dc::IOCTL_STORAGE_CHECK_VERIFY, dc::IOCTL_STORAGE_CHECK_VERIFY2}) {
        Reply reply = volumeRequest(0, code, {}, 4, &out);
        EXPECT_EQ(reply.status, STATUS_SUCCESS);
        EXPECT_EQ(reply.information, 4u);
        EXPECT_EQ(loadLe32(out.data()), 0u);
        reply = volumeRequest(0, code, {}, 0);
        EXPECT_EQ(reply.status, STATUS_SUCCESS);
        EXPECT_EQ(reply.information, 0u);
    }
    // The input is an 8-byte offset followed by a 4-byte length, 12 bytes together, which is why
    // 11 are refused below.
    auto verify = [&](std::uint64_t offset, std::uint32_t length) {
        std::vector<std::uint8_t> in(12);
        storeLe64(in.data(), offset);
        storeLe32(in.data() + 8, length);
        return volumeRequest(0, dc::IOCTL_DISK_VERIFY, in, 0);
    };
    Reply reply = verify(4096, 8192);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    // No output is returned, so the count stands for the bytes verified.
    EXPECT_EQ(reply.information, 8192u);
    // The range starts 512 bytes before 1 MiB and ends 512 bytes after it. Offset and length are
    // whole sectors, so only the end is at fault; in the next check it is the length of 100.
    EXPECT_EQ(verify((1 << 20) - 512, 1024).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(verify(0, 100).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(volumeRequest(0, dc::IOCTL_DISK_VERIFY, std::vector<std::uint8_t>(11, 0), 0).status,
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(volume(0).state().bytesRead, 0u); // no data moved

    ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    MountSpec readOnly;
    readOnly.readOnly = true;
    ASSERT_EQ(mount(readOnly), 0);
    // Verifying counts as needing write access: the range is valid, but a read-only volume refuses
    // it.
    EXPECT_EQ(verify(0, 512).status, STATUS_MEDIA_WRITE_PROTECTED);
    EXPECT_EQ(volumeRequest(0, dc::IOCTL_DISK_IS_WRITABLE, {}, 0).status, STATUS_MEDIA_WRITE_PROTECTED);
}

TEST_F(DriverTest, MountManagerNamesAndTheirOverflowAnswers) {
    MountSpec spec;
    spec.kind = dc::BACKING_NULL;
    // Filling slots 0 to 3 in order gives slot 3 the letter d, which the names below depend on.
    for (int i = 0; i < 4; ++i) {
        spec.letter = static_cast<char>('a' + i);
        ASSERT_EQ(mount(spec), i);
    }
    std::vector<std::uint8_t> out;
    // The device name of slot 3 is 22 characters, 44 bytes.
    Reply reply = volumeRequest(3, dc::IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, {}, 4, &out);
    EXPECT_EQ(reply.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(reply.information, 4u);
    // The short answer carries only the length field, and that says 48 although the name takes 44.
    // A caller that makes room for 2 + 48 = 50 bytes has enough for the 46 of the full answer.
    EXPECT_EQ(loadLe16(out.data()), 48u);
    reply = volumeRequest(3, dc::IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, {}, 46, &out);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    // Two bytes of length and 44 of name fit exactly; no terminator is added.
    EXPECT_EQ(reply.information, 46u);
    EXPECT_EQ(loadLe16(out.data()), 44u);
    EXPECT_EQ(utf16(out, 2, 44), u"\\Device\\VaultexVolume3");
    EXPECT_EQ(volumeRequest(3, dc::IOCTL_MOUNTDEV_QUERY_DEVICE_NAME, {}, 3).status, STATUS_INVALID_PARAMETER);

    reply = volumeRequest(3, dc::IOCTL_MOUNTDEV_QUERY_UNIQUE_ID, {}, 100, &out);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(loadLe16(out.data()), 48u);
    // The unique id is the device name followed by an underscore and the slot number: 24
    // characters or 48 bytes, plus 2 for the length.
    EXPECT_EQ(reply.information, 50u);
    EXPECT_EQ(utf16(out, 2, 48), u"\\Device\\VaultexVolume3_3");

    // The letter d was given in lower case; the link names it in upper case (28 bytes).
    reply = volumeRequest(3, dc::IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME, {}, 6, &out);
    EXPECT_EQ(reply.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(reply.information, 6u);
    // As with the device name, the length in the short answer is larger than needed, 32 for a name
    // of 28 bytes.
    EXPECT_EQ(loadLe16(out.data() + 2), 32u);
    reply = volumeRequest(3, dc::IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME, {}, 64, &out);
    EXPECT_EQ(reply.status, STATUS_SUCCESS);
    // Here 4 bytes come before the name, with its length at offset 2, so the full answer is 4 + 28
    // = 32 bytes.
    EXPECT_EQ(reply.information, 32u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(loadLe16(out.data() + 2), 28u);
    EXPECT_EQ(utf16(out, 4, 28), u"\\DosDevices\\D:");
    EXPECT_EQ(volumeRequest(3, dc::IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME, {}, 5).status,
              STATUS_INVALID_PARAMETER);

    // A link report whose name claims more bytes than it carries is refused.
    std::vector<std::uint8_t> link = {40, 0, 'a', 0};
    EXPECT_EQ(volumeRequest(3, dc::IOCTL_MOUNTDEV_LINK_CREATED, link, 0).status, STATUS_INVALID_PARAMETER);
    // A name one byte short of its claim is refused in the same way as one that lacks most of its
    // bytes.
    EXPECT_EQ(volumeRequest(3, dc::IOCTL_MOUNTDEV_LINK_CREATED, {2, 0, 'a'}, 0).status,
              STATUS_INVALID_PARAMETER);
}

TEST_F(DriverTest, AVolumeMountedWithoutALetterHasNoSuggestedLinkName) {
    // Mounted straight away, without an allocation: no letter was ever assigned to slot 5.
    dc::MountVolumeRequest request;
    request.slot = 5;
    request.kind = dc::BACKING_NULL;
    request.dataSize = 1 << 20;
    std::vector<std::uint8_t> record(dc::mount::kSize);
    ASSERT_TRUE(dc::encodeMountVolume(request, record));
    ASSERT_EQ(control(dc::CTL_MOUNT_VOLUME, record).status, STATUS_SUCCESS);
    // Without a letter the request is refused as not supported; it does not return an empty name.
    EXPECT_EQ(volumeRequest(5, dc::IOCTL_MOUNTDEV_QUERY_SUGGESTED_LINK_NAME, {}, 64).status,
              STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(DriverTest, VolumeRequestNeedsRoomForItsOutput) {
    ASSERT_EQ(mount({}), 0);
    std::vector<std::uint8_t> buffer(dc::volumeRequest::kSize, 0);
    storeLe32(buffer.data() + dc::volumeRequest::kCodeAt, dc::IOCTL_DISK_GET_DRIVE_GEOMETRY);
    storeLe32(buffer.data() + dc::volumeRequest::kOutputLengthAt, 24);
    std::vector<std::uint8_t> out(10);
    // Built by hand so that the record can ask for 24 bytes while the real output buffer holds 10.
    // The driver has to compare the two before it writes an answer.
    kernel::Request request(kernel::MajorFunction::DeviceControl);
    request.setDeviceControl(dc::CTL_VOLUME_REQUEST, buffer.data(), 16, out.data(), 10);
    EXPECT_EQ(kernel::callDriver(*m_control, request), STATUS_BUFFER_TOO_SMALL);
    // Input bytes announced but missing, and outputs beyond any answer's size.
    storeLe32(buffer.data() + dc::volumeRequest::kInputLengthAt, 1);
    // The buffer ends with the 16-byte record, so the one announced input byte is not there.
    EXPECT_EQ(control(dc::CTL_VOLUME_REQUEST, buffer).status, STATUS_INVALID_PARAMETER);
    // Set back to 0 so that the output length is the only thing wrong with the last request.
    storeLe32(buffer.data() + dc::volumeRequest::kInputLengthAt, 0);
    storeLe32(buffer.data() + dc::volumeRequest::kOutputLengthAt, 0x01000000);
    EXPECT_EQ(control(dc::CTL_VOLUME_REQUEST, buffer).status, STATUS_INVALID_PARAMETER);
}
