/*
 * Sends control requests to the driver's control device and checks the returned status, the bytes
 * left in the buffer and the state of the volume slots afterwards. The records are little-endian
 * byte vectors that carry the request in and the reply out through the same buffer, so a test
 * either builds a fresh record for a second request or reuses the reply on purpose. Most tests go
 * through the fixture's mount, allocate and control calls; the later ones attach a Client's
 * credentials to tell users and sessions apart. Slot numbers in the expectations depend on the
 * order of the mounts and allocations before them.
 */
#include "common/ByteOrder.h"
#include "common/ControlRecords.h"
#include "common/crypto/VolumeCrypto.h"
#include "driver/ControlDevice.h"
#include "driver/tests/DriverFixture.h"
#include "platform/kernel/Memory.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace vx;
using namespace vx::driver;
using kernel::MajorFunction;
using vx::driver::testing::DriverTest;
using vx::driver::testing::pattern;
using vx::driver::testing::recryptKeysRecord;
using vx::driver::testing::Reply;
namespace dc = vx::control;

namespace {

// Zero-filled query for the slot with this drive letter. By default the capacity offers the whole
// path field; the path tests pass a smaller one to see what the driver does when the path does not
// fit.
std::vector<std::uint8_t> queryRecord(char letter, std::uint32_t capacity = dc::query::kPathSize) {
    std::vector<std::uint8_t> record(dc::query::kSize, 0);
    record[dc::query::kLetterAt] = static_cast<std::uint8_t>(letter);
    storeLe32(record.data() + dc::query::kPathCapacityAt, capacity);
    return record;
}

// The claimed length is kept apart from the data's real size so that a record can promise more
// than it carries: 32 bytes of data with a claim of 48 give a record that ends 16 bytes early.
std::vector<std::uint8_t> recryptBufferRecord(std::uint64_t position, const std::vector<std::uint8_t>& data,
                                              std::uint32_t claimedLength) {
    std::vector<std::uint8_t> record = data;
    record.insert(record.begin(), dc::recryptBuffer::kSize, 0);
    // Taken only after the insert, which may reallocate the vector and would leave an earlier
    // pointer dangling.
    std::uint8_t* header = &record.at(0);
    storeLe32(header + dc::recryptBuffer::kLengthAt, claimedLength);
    storeLe64(header + dc::recryptBuffer::kPositionAt, position);
    return record;
}

} // namespace

// Runs a table of requests that must each be refused with a given status, an information count of
// 0 and an untouched buffer. The slot allocated first gives the final check something that a stray
// change could damage.
TEST_F(DriverTest, MalformedControlRequestsGetTheirStatusAndChangeNothing) {
    std::uint32_t slot = allocate('Q');
    struct Case {
        std::uint32_t code;
        // Size of the buffer sent. The short rows lie one byte below a record's size, so the mount
        // row with 863 is refused for its length and the one with 864 for its slot.
        std::size_t length;
        std::uint32_t slotField; // written at offset 0 when the buffer has room
        NtStatus status;
    };
    const Case cases[] = {
        // every record one byte short of its minimum
        {dc::CTL_ALLOCATE_VOLUME, 7, 0, STATUS_INVALID_PARAMETER},
        {dc::CTL_UNMOUNT_VOLUME, 7, 0, STATUS_INVALID_PARAMETER},
        {dc::CTL_MOUNT_VOLUME, 863, 0, STATUS_INVALID_PARAMETER},
        {dc::CTL_QUERY_VOLUME, 1335, 'Q', STATUS_INVALID_PARAMETER},
        {dc::CTL_SET_RECRYPT_KEYS, 631, 0, STATUS_INVALID_PARAMETER},
        {dc::CTL_RECRYPT_BUFFER, 15, 0, STATUS_INVALID_PARAMETER},
        {dc::CTL_GET_VERSION, 35, 0, STATUS_INVALID_PARAMETER},
        {dc::CTL_VOLUME_REQUEST, 15, 0, STATUS_INVALID_PARAMETER},
        {dc::CTL_QUERY_VOLUME_OWNER, 15, 0, STATUS_INVALID_PARAMETER},
        {dc::CTL_ALLOCATE_VOLUME, 0, 0, STATUS_INVALID_PARAMETER},
        // slots out of range
        {dc::CTL_UNMOUNT_VOLUME, 8, 16, STATUS_INVALID_PARAMETER},
        {dc::CTL_UNMOUNT_VOLUME, 8, 0xFFFFFFFF, STATUS_INVALID_PARAMETER},
        {dc::CTL_MOUNT_VOLUME, 864, 16, STATUS_INVALID_PARAMETER},
        {dc::CTL_VOLUME_REQUEST, 16, 16, STATUS_INVALID_PARAMETER},
        {dc::CTL_QUERY_VOLUME_OWNER, 16, 0x80000000, STATUS_INVALID_PARAMETER},
        // the reserved code, whatever the buffer, and codes the driver does not know
        {dc::CTL_RESERVED, 0, 0, STATUS_INVALID_PARAMETER},
        {dc::CTL_RESERVED, 4096, 0, STATUS_INVALID_PARAMETER},
        {0x80000027, 64, 0, STATUS_INVALID_DEVICE_REQUEST},
        {0x8000002B, 64, 0, STATUS_INVALID_DEVICE_REQUEST},
        {0x80000004, 64, 0, STATUS_INVALID_DEVICE_REQUEST},
        {0x00070000, 64, 0, STATUS_INVALID_DEVICE_REQUEST},
        {0, 0, 0, STATUS_INVALID_DEVICE_REQUEST},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.code << " length " << std::dec << c.length);
        // The filler is not zero, so a driver that cleared or partly answered a refused record
        // would show up in the comparison with the copy.
        std::vector<std::uint8_t> buffer(c.length, 0xAB);
        // The lengths in the table are either 0 or at least 7, so this guard skips just the empty
        // buffers, which have no room for four bytes.
        if (c.length >= 4) {
            storeLe32(buffer.data(), c.slotField);
        }
        if (c.code == dc::CTL_QUERY_VOLUME && !buffer.empty()) {
            buffer[0] = 'Q';
        }
        // The request is answered in place, so the copy has to be taken before the call.
        std::vector<std::uint8_t> before = buffer;
        vx::driver::testing::Reply reply = control(c.code, buffer);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.information, 0u);
        EXPECT_EQ(buffer, before);
    }
    // Nothing changed: the slot keeps its letter, no volume is mounted.
    EXPECT_EQ(volume(slot).driveLetter(), 'Q');
    // The slots are numbered 0 to 15, which is why 16 is the first slot the table treats as out of
    // range.
    for (std::uint32_t i = 0; i < 16; ++i) {
        EXPECT_FALSE(volume(i).hasBackingStore());
    }
}

// An allocation alone does not use up a slot for the session that made it: with slots 0 and 1
// mounted, two allocations in a row both return 2, and the second replaces the letter of the
// first.
TEST_F(DriverTest, AllocationTakesTheLowestFreeSlotWithoutReservingIt) {
    MountSpec spec;
    spec.kind = dc::BACKING_NULL;
    ASSERT_EQ(mount(spec), 0);
    ASSERT_EQ(mount(spec), 1);
    bool newDevice = false;
    EXPECT_EQ(allocate('G', &newDevice), 2u);
    EXPECT_TRUE(newDevice);
    EXPECT_EQ(allocate('H'), 2u);
    EXPECT_EQ(volume(2).driveLetter(), 'H');

    // Once the mount manager reported a link for the slot it is no longer new.
    std::vector<std::uint8_t> name(2 + 8, 0);
    // A link report is a 16-bit byte count followed by UTF-16 text. Four characters make 8 bytes,
    // and their high bytes stay zero from the vector's fill.
    storeLe16(name.data(), 8);
    name[2] = 'l';
    name[4] = 'o';
    name[6] = 'o';
    name[8] = 'p';
    EXPECT_EQ(volumeRequest(0, dc::IOCTL_MOUNTDEV_LINK_CREATED, name, 0).status, STATUS_SUCCESS);
    ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    // Slot 0 is free again and is the lowest. It is not reported as new, because the link seen
    // above is remembered across the unmount.
    EXPECT_EQ(allocate('J', &newDevice), 0u);
    EXPECT_FALSE(newDevice);

    // With all sixteen slots busy there is none to allocate.
    for (int i = 0; i < 15; ++i) {
        // Slot 1 is still mounted, so fifteen more mounts fill slots 0 and 2 to 15. Slot 2 is
        // among them, since the allocation for H never led to a mount.
        mount(spec);
    }
    std::vector<std::uint8_t> record(dc::allocate::kSize, 0);
    EXPECT_EQ(control(dc::CTL_ALLOCATE_VOLUME, record).status, STATUS_INVALID_PARAMETER);
}

// Unmounting is accepted whether or not the slot holds a volume, and it takes the drive letter
// away together with the backing store.
TEST_F(DriverTest, UnmountClearsTheSlotAndAcceptsAnEmptyOne) {
    EXPECT_EQ(unmount(5), STATUS_SUCCESS);
    std::int32_t slot = mount({});
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(unmount(0), STATUS_SUCCESS);
    EXPECT_FALSE(volume(0).hasBackingStore());
    EXPECT_EQ(volume(0).driveLetter(), 0);
    std::vector<std::uint8_t> data(512);
    // The slot still takes a read after the unmount, but answers that there is no medium instead
    // of failing in some other way.
    EXPECT_EQ(transfer(0, MajorFunction::Read, 0, data).status, STATUS_NO_MEDIA_IN_DEVICE);
    auto query = queryRecord('V');
    // With the slot's letter back to 0, a query by letter has no volume to find.
    EXPECT_EQ(control(dc::CTL_QUERY_VOLUME, query).status, STATUS_INVALID_PARAMETER);
}

TEST_F(DriverTest, MountRefusesABusySlotUnknownKindsAndUnknownCiphers) {
    MountSpec spec;
    ASSERT_EQ(mount(spec), 0);
    // A second mount on slot 0 while it is busy.
    dc::MountVolumeRequest request;
    // The record is filled in by hand in order to name the busy slot outright. It asks for a
    // different kind than the mounted RAM volume, so a refused mount that still overwrote the
    // state would be seen in the kind below.
    request.slot = 0;
    request.kind = dc::BACKING_NULL;
    std::vector<std::uint8_t> record(dc::mount::kSize);
    ASSERT_TRUE(dc::encodeMountVolume(request, record));
    EXPECT_EQ(control(dc::CTL_MOUNT_VOLUME, record).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(volume(0).state().kind, dc::BACKING_RAM);

    NtStatus status = STATUS_SUCCESS;
    spec.kind = 3;
    EXPECT_EQ(mount(spec, &status), -1);
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
    // Back to a valid kind, so that the cipher id is the only thing wrong with the next mounts.
    // The cipher is restored in the same way before the size is tried.
    spec.kind = dc::BACKING_RAM;
    for (std::uint32_t id : {2u, 3u, 4u, 9u, 0xFFFFFFFFu}) {
        spec.cipherId = id;
        EXPECT_EQ(mount(spec, &status), -1) << id;
        EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
    }
    spec.cipherId = CIPHER_AES256;
    spec.dataSize = 0; // a RAM store of nothing does not open
    EXPECT_EQ(mount(spec, &status), -1);
    // None of the failed mounts may leave a store behind in slot 1, the lowest one free after the
    // mount on slot 0.
    EXPECT_FALSE(volume(1).hasBackingStore());
}

// Gives a volume distinct settings, traffic and a link name, then checks that one query returns
// them all.
TEST_F(DriverTest, QueryReportsTheMountedVolume) {
    MountSpec spec;
    spec.kind = dc::BACKING_FILE;
    spec.path = path("box.vxc");
    spec.dataSize = 64 * 1024;
    spec.cipherId = CIPHER_TWOFISH256;
    spec.readOnly = false;
    spec.letter = 'G';
    std::int32_t slot = mount(spec);
    ASSERT_EQ(slot, 0);
    std::vector<std::uint8_t> data = pattern(4096, 1);
    // Both transfers move 4096 bytes, which is where the two byte counters expected below come
    // from.
    ASSERT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_SUCCESS);
    ASSERT_EQ(transfer(0, MajorFunction::Read, 512, data).status, STATUS_SUCCESS);

    // Two bytes of length and five UTF-16 characters of two bytes each, 12 bytes in all.
    std::vector<std::uint8_t> link(2 + 10, 0);
    storeLe16(link.data(), 10);
    std::u16string first = u"loop7";
    for (std::size_t i = 0; i < first.size(); ++i) {
        storeLe16(link.data() + 2 + 2 * i, first[i]);
    }
    ASSERT_EQ(volumeRequest(0, dc::IOCTL_MOUNTDEV_LINK_CREATED, link, 0).status, STATUS_SUCCESS);
    // This turns the name into Xoop7, while the reply must still say loop7.
    storeLe16(link.data() + 2, 'X'); // a second report does not replace the first
    ASSERT_EQ(volumeRequest(0, dc::IOCTL_MOUNTDEV_LINK_CREATED, link, 0).status, STATUS_SUCCESS);

    auto record = queryRecord('G');
    // Filled beforehand so that a correct path, with its end, must have been written by the driver
    // and cannot come from bytes that were zero already.
    std::memset(record.data() + dc::query::kPathAt, 0x55, dc::query::kPathSize);
    ASSERT_EQ(control(dc::CTL_QUERY_VOLUME, record).status, STATUS_SUCCESS);
    auto reply = dc::decodeVolumeQueryReply(record);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->slot, 0u);
    EXPECT_FALSE(reply->readOnly);
    EXPECT_FALSE(reply->mediaLost);
    EXPECT_EQ(reply->kind, dc::BACKING_FILE);
    EXPECT_EQ(reply->dataSize, 64u * 1024);
    EXPECT_EQ(reply->cipherId, CIPHER_TWOFISH256);
    EXPECT_EQ(reply->bytesRead, 4096u);
    EXPECT_EQ(reply->bytesWritten, 4096u);
    EXPECT_EQ(reply->linkName, u"loop7");
    EXPECT_EQ(reply->path, path("box.vxc"));
    // The ten bytes of the name take offsets 0 to 9 of the field, so offset 10 is the first byte
    // behind it.
    EXPECT_EQ(record[dc::query::kLinkNameAt + 10], 0); // the rest of the name field is zero

    // The letter is compared byte for byte.
    auto lower = queryRecord('g');
    EXPECT_EQ(control(dc::CTL_QUERY_VOLUME, lower).status, STATUS_INVALID_PARAMETER);
}

// A path that does not fit is no error: the query succeeds and the path comes back empty, not cut
// short.
TEST_F(DriverTest, QueryLeavesThePathEmptyWhenItDoesNotFitTheCapacity) {
    MountSpec spec;
    spec.kind = dc::BACKING_FILE;
    spec.path = path("a.vxc");
    spec.letter = 'P';
    ASSERT_EQ(mount(spec), 0);
    // The capacity has to cover the terminating zero as well, so a path of n characters needs n +
    // 1 bytes.
    const std::uint32_t needed = static_cast<std::uint32_t>(spec.path.size() + 1);
    // One byte too few leaves room for the characters but not for the terminator; 0 offers no room
    // at all.
    for (std::uint32_t capacity : {needed - 1, 0u}) {
        auto record = queryRecord('P', capacity);
        // A nonzero byte here proves that the driver clears the start of the path itself, even
        // when the caller gave a capacity of 0.
        record[dc::query::kPathAt] = 'x';
        ASSERT_EQ(control(dc::CTL_QUERY_VOLUME, record).status, STATUS_SUCCESS);
        EXPECT_EQ(record[dc::query::kPathAt], 0);
    }
    auto record = queryRecord('P', needed);
    ASSERT_EQ(control(dc::CTL_QUERY_VOLUME, record).status, STATUS_SUCCESS);
    EXPECT_EQ(dc::decodeVolumeQueryReply(record)->path, spec.path);
}

TEST_F(DriverTest, VersionIsTwoOneFollowedByZeros) {
    // Four bytes longer than the 36-byte record and filled with 0xFF, so both the zeros inside the
    // record and any write past its end can be told from the filler.
    std::vector<std::uint8_t> record(40, 0xFF);
    ASSERT_EQ(control(dc::CTL_GET_VERSION, record).status, STATUS_SUCCESS);
    EXPECT_EQ(loadLe16(record.data()), 2);
    EXPECT_EQ(loadLe16(record.data() + 2), 1);
    for (std::size_t i = 4; i < 36; ++i) {
        EXPECT_EQ(record[i], 0) << i;
    }
    EXPECT_EQ(record[36], 0xFF); // beyond the record nothing is written
}

// Uses a real AES volume as the reference: what it writes to its file must equal what the recrypt
// request makes of the same plaintext at the same position. The match holds only while the
// fixture's mount and recryptKeysRecord use the same key material.
TEST_F(DriverTest, RecryptionMovesDataBetweenStoredFormsInline) {
    // What an AES volume stores for a plaintext at a volume position.
    MountSpec spec;
    spec.kind = dc::BACKING_FILE;
    spec.path = path("aes.vxc");
    spec.dataSize = 1 << 16;
    ASSERT_EQ(mount(spec), 0);
    // Any other position in the recrypt record than the one written through the volume would
    // describe a different place, so this one value serves the write, the file offset and the
    // record.
    const std::uint64_t position = 8192;
    std::vector<std::uint8_t> plain = pattern(1024, 9);
    // The plaintext is compared again further down, so the write gets its own copy.
    std::vector<std::uint8_t> copy = plain;
    ASSERT_EQ(transfer(0, MajorFunction::Write, position, copy).status, STATUS_SUCCESS);
    // The volume is closed before the file is read directly, so the test does not look at it while
    // the driver still has it open.
    ASSERT_EQ(unmount(0), STATUS_SUCCESS);
    std::vector<std::uint8_t> stored(plain.size());
    {
        FILE* file = std::fopen(path("aes.vxc").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // The volume position is used as the file offset unchanged: byte 8192 of the volume is
        // byte 8192 of the container.
        std::fseek(file, static_cast<long>(position), SEEK_SET);
        ASSERT_EQ(std::fread(stored.data(), 1, stored.size(), file), stored.size());
        std::fclose(file);
    }

    // The first cipher is the one the data is stored in, the second the one it is to be stored in.
    // Going from none to AES encrypts.
    auto keys = recryptKeysRecord(CIPHER_NONE, CIPHER_AES256);
    ASSERT_EQ(control(dc::CTL_SET_RECRYPT_KEYS, keys).status, STATUS_SUCCESS);
    auto record = recryptBufferRecord(position, plain, static_cast<std::uint32_t>(plain.size()));
    ASSERT_EQ(control(dc::CTL_RECRYPT_BUFFER, record).status, STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), record.begin() + dc::recryptBuffer::kDataAt));

    // The record still holds the ciphertext and the position from the call before, so sending it
    // again with the ciphers swapped has to bring back the plaintext.
    keys = recryptKeysRecord(CIPHER_AES256, CIPHER_NONE);
    ASSERT_EQ(control(dc::CTL_SET_RECRYPT_KEYS, keys).status, STATUS_SUCCESS);
    ASSERT_EQ(control(dc::CTL_RECRYPT_BUFFER, record).status, STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), record.begin() + dc::recryptBuffer::kDataAt));

    // A length that is no multiple of the block, or data that is not all there.
    auto odd = recryptBufferRecord(0, pattern(24, 1), 24);
    // AES is still in force as the source cipher, and 24 bytes are one block of 16 and half of
    // another.
    EXPECT_EQ(control(dc::CTL_RECRYPT_BUFFER, odd).status, STATUS_INVALID_PARAMETER);
    // Both 32 and 48 are multiples of 16, so the missing 16 bytes are the only reason to refuse
    // this record.
    auto truncated = recryptBufferRecord(0, pattern(32, 1), 48);
    auto before = truncated;
    EXPECT_EQ(control(dc::CTL_RECRYPT_BUFFER, truncated).status, STATUS_INVALID_PARAMETER);
    EXPECT_EQ(truncated, before);

    // A short key record still removes the keys in force: the transform is then the identity.
    std::vector<std::uint8_t> shortRecord(100, 0);
    EXPECT_EQ(control(dc::CTL_SET_RECRYPT_KEYS, shortRecord).status, STATUS_INVALID_PARAMETER);
    // The same length of 24 was refused while AES was in force. That it passes now, with the data
    // unchanged, shows that no cipher is left.
    auto unchanged = recryptBufferRecord(0, pattern(24, 5), 24);
    auto expected = unchanged;
    EXPECT_EQ(control(dc::CTL_RECRYPT_BUFFER, unchanged).status, STATUS_SUCCESS);
    EXPECT_EQ(unchanged, expected);

    // An id outside the cipher table is refused rather than taken as plaintext.
    auto unknown = recryptKeysRecord(CIPHER_NONE, 3);
    EXPECT_EQ(control(dc::CTL_SET_RECRYPT_KEYS, unknown).status, STATUS_INVALID_PARAMETER);

    keys = recryptKeysRecord(CIPHER_BLOWFISH448, CIPHER_CAST256);
    ASSERT_EQ(control(dc::CTL_SET_RECRYPT_KEYS, keys).status, STATUS_SUCCESS);
    std::vector<std::uint8_t> none;
    ASSERT_EQ(control(dc::CTL_CLEAR_RECRYPT_KEYS, none).status, STATUS_SUCCESS);
    // Has the same pattern, position and length as the record used after the short key record, so
    // the copy made there serves as the expected result here too.
    auto cleared = recryptBufferRecord(0, pattern(24, 5), 24);
    ASSERT_EQ(control(dc::CTL_RECRYPT_BUFFER, cleared).status, STATUS_SUCCESS);
    EXPECT_EQ(cleared, expected);
}

TEST_F(DriverTest, OwnerOfAVolumeIsTheUserWhoMountedIt) {
    const kernel::Credentials user{.uid = 1234, .gid = 777, .groups = {}};
    MountSpec spec;
    std::int32_t slot = mount(spec, nullptr, &user);
    ASSERT_EQ(slot, 0);
    // An all-zero record asks about slot 0, because the slot number is the first field.
    std::vector<std::uint8_t> record(dc::volumeOwner::kSize, 0);
    ASSERT_EQ(control(dc::CTL_QUERY_VOLUME_OWNER, record).status, STATUS_SUCCESS);
    EXPECT_EQ(record[dc::volumeOwner::kMountedAt], 1);
    EXPECT_EQ(loadLe32(record.data() + dc::volumeOwner::kUidAt), 1234u);
    EXPECT_EQ(loadLe32(record.data() + dc::volumeOwner::kGidAt), 777u);

    // Only the slot number is replaced. The rest still holds the answer for slot 0, so the driver
    // must overwrite the mounted flag and the ids for an empty slot, not leave them.
    storeLe32(record.data(), 1);
    ASSERT_EQ(control(dc::CTL_QUERY_VOLUME_OWNER, record).status, STATUS_SUCCESS);
    EXPECT_EQ(record[dc::volumeOwner::kMountedAt], 0);
    EXPECT_EQ(loadLe32(record.data() + dc::volumeOwner::kUidAt), dc::volumeOwner::kNobody);
}

TEST_F(DriverTest, AFileIsMountedOnlyWithTheRequestersOwnAccess) {
    // The file has to belong to someone other than the requester, and only root can act for a
    // second user.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    // The file belongs to root. Mode 0644 lets other users read but not write it, and mode 0755
    // lets them pass through the directory, so the outcome turns on the file's own mode.
    FILE* file = std::fopen(path("root.vxc").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ::chmod(path("root.vxc").c_str(), 0644);
    ::chmod(m_dir.c_str(), 0755);
    const kernel::Credentials nobody{.uid = 65534, .gid = 65534, .groups = {}};
    MountSpec spec;
    spec.kind = dc::BACKING_FILE;
    spec.path = path("root.vxc");
    NtStatus status = STATUS_SUCCESS;
    EXPECT_EQ(mount(spec, &status, &nobody), -1); // read-write needs write access
    EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
    spec.readOnly = true;
    // The result 0 also shows that the refused attempt did not keep slot 0 occupied.
    EXPECT_EQ(mount(spec, &status, &nobody), 0); // read access suffices for read-only
}

namespace {

// A client of the control device as the daemon presents it: one session, one user.
struct Client {
    // Attached to each request the client sends. The user id and the session are separate: a copy
    // with another session stands for the same user at a second handle.
    kernel::Credentials credentials;

    NtStatus open(kernel::Device& control) const { return send(control, MajorFunction::Create); }
    // Cleanup goes before Close, as when a handle is let go. Only the status of Close is returned.
    NtStatus close(kernel::Device& control) const {
        (void)send(control, MajorFunction::Cleanup);
        return send(control, MajorFunction::Close);
    }
    NtStatus send(kernel::Device& control, MajorFunction major) const {
        kernel::Request request(major);
        request.setCredentials(credentials);
        return kernel::callDriver(control, request);
    }
    // Sends a disk request with the client's credentials and returns just its status. The input
    // length stays 0, so a link report sent this way carries no name, and the output is thrown
    // away.
    NtStatus volumeRequest(kernel::Device& control, std::uint32_t slot, std::uint32_t code,
                           std::uint32_t outputLength) const {
        std::vector<std::uint8_t> buffer(dc::volumeRequest::kSize, 0);
        storeLe32(buffer.data() + dc::volumeRequest::kSlotAt, slot);
        storeLe32(buffer.data() + dc::volumeRequest::kCodeAt, code);
        storeLe32(buffer.data() + dc::volumeRequest::kOutputLengthAt, outputLength);
        // Kept apart from the request record. For a length of 0 the vector is empty and its data
        // pointer may be null, which goes together with the length 0 passed below.
        std::vector<std::uint8_t> out(outputLength, 0);
        kernel::Request request(MajorFunction::DeviceControl);
        request.setDeviceControl(dc::CTL_VOLUME_REQUEST, buffer.data(),
                                 static_cast<std::uint32_t>(buffer.size()), out.data(), outputLength);
        request.setCredentials(credentials);
        return kernel::callDriver(control, request);
    }
};

// The sessions start at 1 because the fixture's mount allocates its slots under session 0, and a
// client sharing that number would be taken for the same session.
const Client kAlice{{.uid = 1001, .gid = 1001, .groups = {}, .pid = 0, .session = 1}};
const Client kBob{{.uid = 1002, .gid = 1002, .groups = {}, .pid = 0, .session = 2}};
const Client kRoot{{.uid = 0, .gid = 0, .groups = {}, .pid = 0, .session = 3}};

} // namespace

TEST_F(DriverTest, EachUserHoldsOneHandleAndRootIsAlwaysAdmitted) {
    ASSERT_EQ(kAlice.open(*m_control), STATUS_SUCCESS);
    Client aliceAgain = kAlice;
    // A different session of the same user is refused all the same, so handles are counted by user
    // and not by session.
    aliceAgain.credentials.session = 11;
    EXPECT_EQ(aliceAgain.open(*m_control), STATUS_SHARING_VIOLATION);
    // Holding her handle keeps out nobody else: another user, root, root again.
    EXPECT_EQ(kBob.open(*m_control), STATUS_SUCCESS);
    EXPECT_EQ(kRoot.open(*m_control), STATUS_SUCCESS);
    Client rootAgain = kRoot;
    rootAgain.credentials.session = 13;
    EXPECT_EQ(rootAgain.open(*m_control), STATUS_SUCCESS);
    // Once she lets go she may open again.
    EXPECT_EQ(kAlice.close(*m_control), STATUS_SUCCESS);
    // The session that was refused before is now let in, since closing the first one gave the
    // user's single handle back.
    EXPECT_EQ(aliceAgain.open(*m_control), STATUS_SUCCESS);
}

// Checks access from three sides: a stranger is refused on both volumes, a query by a stranger
// hides details, and the owner and root may do everything tried here.
TEST_F(DriverTest, AnotherUsersVolumeCannotBeChangedOrLookedInto) {
    // A container of root's (the file is root's too) and a RAM disk of alice's.
    MountSpec file;
    file.kind = dc::BACKING_FILE;
    file.path = path("root.vxc");
    file.dataSize = 64 * 1024;
    file.letter = 'E';
    ASSERT_EQ(mount(file), 0);
    std::vector<std::uint8_t> data = pattern(4096, 3);
    ASSERT_EQ(transfer(0, MajorFunction::Write, 0, data).status, STATUS_SUCCESS);
    // An allocated slot can be mounted only from the session that allocated it, so this copy keeps
    // Alice's user id but takes the fixture's session. With her own session the mount would be
    // denied.
    kernel::Credentials aliceMounting = kAlice.credentials;
    aliceMounting.session = 0; // the session that allocated the slot
    MountSpec ram;
    ram.letter = 'F';
    ASSERT_EQ(mount(ram, nullptr, &aliceMounting), 1);

    auto unmountAs = [&](const Client& client, std::uint32_t slot) {
        std::vector<std::uint8_t> record(dc::unmount::kSize, 0);
        storeLe32(record.data() + dc::unmount::kSlotAt, slot);
        return control(dc::CTL_UNMOUNT_VOLUME, record, &client.credentials).status;
    };
    // Slot 0 belongs to root and slot 1 to an ordinary user, so Bob is tried against both kinds of
    // owner.
    for (std::uint32_t slot : {0u, 1u}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(unmountAs(kBob, slot), STATUS_ACCESS_DENIED);
        EXPECT_EQ(kBob.volumeRequest(*m_control, slot, dc::IOCTL_DISK_GET_LENGTH_INFO, 8),
                  STATUS_ACCESS_DENIED);
        EXPECT_EQ(kBob.volumeRequest(*m_control, slot, dc::IOCTL_MOUNTDEV_LINK_CREATED, 0),
                  STATUS_ACCESS_DENIED);
        EXPECT_TRUE(volume(slot).hasBackingStore());
    }

    // Bob learns that E is in use and how large it is, not where it lies or how it is used.
    auto record = queryRecord('E');
    ASSERT_EQ(control(dc::CTL_QUERY_VOLUME, record, &kBob.credentials).status, STATUS_SUCCESS);
    auto seen = dc::decodeVolumeQueryReply(record);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->slot, 0u);
    EXPECT_EQ(seen->dataSize, 64u * 1024);
    EXPECT_EQ(seen->path, "");
    // 4096 bytes were written above, so the 0 means that the count is withheld, not that the
    // volume was unused.
    EXPECT_EQ(seen->bytesWritten, 0u);
    // Built anew, because the reply to Bob has overwritten the first record.
    record = queryRecord('E');
    ASSERT_EQ(control(dc::CTL_QUERY_VOLUME, record, &kRoot.credentials).status, STATUS_SUCCESS);
    seen = dc::decodeVolumeQueryReply(record);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->path, path("root.vxc"));
    EXPECT_EQ(seen->bytesWritten, 4096u);

    // The owner and root may do each.
    EXPECT_EQ(kAlice.volumeRequest(*m_control, 1, dc::IOCTL_DISK_GET_LENGTH_INFO, 8), STATUS_SUCCESS);
    EXPECT_EQ(kRoot.volumeRequest(*m_control, 1, dc::IOCTL_DISK_GET_LENGTH_INFO, 8), STATUS_SUCCESS);
    // Alice acts from session 1 here, though her volume was mounted under session 0. Once mounted,
    // a volume belongs to the user and no longer to a session.
    EXPECT_EQ(unmountAs(kAlice, 1), STATUS_SUCCESS);
    EXPECT_FALSE(volume(1).hasBackingStore());
    EXPECT_EQ(unmountAs(kRoot, 0), STATUS_SUCCESS);
    EXPECT_FALSE(volume(0).hasBackingStore());
}

TEST_F(DriverTest, AnAllocatedSlotStaysWithItsSessionUntilMountedOrClosed) {
    ASSERT_EQ(kAlice.open(*m_control), STATUS_SUCCESS);
    ASSERT_EQ(kBob.open(*m_control), STATUS_SUCCESS);
    // Returns the slot number that the driver wrote at the start of the record. The status is
    // checked with EXPECT because a fatal assertion cannot be used in a lambda that returns a
    // value.
    auto allocateAs = [&](const Client& client, char letter) {
        std::vector<std::uint8_t> record(dc::allocate::kSize, 0);
        record[dc::allocate::kLetterAt] = static_cast<std::uint8_t>(letter);
        EXPECT_EQ(control(dc::CTL_ALLOCATE_VOLUME, record, &client.credentials).status, STATUS_SUCCESS);
        return loadLe32(record.data());
    };
    EXPECT_EQ(allocateAs(kAlice, 'E'), 0u);
    EXPECT_EQ(allocateAs(kBob, 'F'), 1u); // interleaved: bob does not get her slot
    EXPECT_EQ(volume(0).driveLetter(), 'E');

    dc::MountVolumeRequest request;
    request.slot = 0;
    request.kind = dc::BACKING_RAM;
    request.dataSize = 1 << 20;
    request.cipherId = CIPHER_NONE;
    request.keyMaterial = SecureBuffer(kKeyMaterialSize);
    std::vector<std::uint8_t> record(dc::mount::kSize);
    ASSERT_TRUE(dc::encodeMountVolume(request, record));
    // The record itself is valid, and the same bytes are accepted from Bob further down. Only
    // Alice's claim on the slot stands in the way now.
    EXPECT_EQ(control(dc::CTL_MOUNT_VOLUME, record, &kBob.credentials).status, STATUS_ACCESS_DENIED);
    EXPECT_EQ(kBob.volumeRequest(*m_control, 0, dc::IOCTL_MOUNTDEV_LINK_CREATED, 0), STATUS_ACCESS_DENIED);
    EXPECT_FALSE(volume(0).hasBackingStore());

    // Her session ends without mounting: the slot is free for anyone.
    ASSERT_EQ(kAlice.close(*m_control), STATUS_SUCCESS);
    // Bob gets slot 0 although he was given slot 1 before: the lowest free slot wins over the one
    // he allocated earlier.
    EXPECT_EQ(allocateAs(kBob, 'F'), 0u);
    EXPECT_EQ(control(dc::CTL_MOUNT_VOLUME, record, &kBob.credentials).status, STATUS_SUCCESS);
    // Slot 1 was last allocated to Bob and never mounted. Alice receiving it shows that his claim
    // on it is gone after he allocated and mounted slot 0.
    EXPECT_EQ(allocateAs(kAlice, 'E'), 1u);
}

TEST_F(DriverTest, RecryptKeysBelongToTheSessionThatSetThem) {
    auto keys = recryptKeysRecord(CIPHER_NONE, CIPHER_AES256);
    ASSERT_EQ(control(dc::CTL_SET_RECRYPT_KEYS, keys, &kAlice.credentials).status, STATUS_SUCCESS);
    const auto plain = pattern(1024, 4);
    auto hers = recryptBufferRecord(0, plain, 1024);
    // Copied before the first request transforms its record in place, so both sessions start from
    // the same plaintext.
    auto his = hers;
    ASSERT_EQ(control(dc::CTL_RECRYPT_BUFFER, hers, &kAlice.credentials).status, STATUS_SUCCESS);
    // Bob's session has no keys, so his request succeeds and leaves the data as it was instead of
    // using hers.
    ASSERT_EQ(control(dc::CTL_RECRYPT_BUFFER, his, &kBob.credentials).status, STATUS_SUCCESS);
    EXPECT_FALSE(std::equal(plain.begin(), plain.end(), hers.begin() + dc::recryptBuffer::kDataAt));
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), his.begin() + dc::recryptBuffer::kDataAt));
    // Closing her session drops her keys.
    ASSERT_EQ(kAlice.open(*m_control), STATUS_SUCCESS);
    // The keys were set without a handle being opened, so one is opened first to have something to
    // close.
    ASSERT_EQ(kAlice.close(*m_control), STATUS_SUCCESS);
    auto after = recryptBufferRecord(0, plain, 1024);
    ASSERT_EQ(control(dc::CTL_RECRYPT_BUFFER, after, &kAlice.credentials).status, STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), after.begin() + dc::recryptBuffer::kDataAt));
}

namespace {

// Two volumes and 3 MiB of RAM volumes per user.
class UserBoundsTest : public DriverTest {
protected:
    // Replaces the fixture's settings for the tests of this class. The memory bound counts in MiB,
    // so 3 stands for 3 * 1048576 bytes.
    std::string configuration() const override {
        return "[Options]\nMaxVolumesPerUser = dword:00000002\nMaxRamDiskMemoryPerUser = dword:00000003\n";
    }
    // Allocates and mounts as `client`: the status of whichever step refused, or success.
    NtStatus mountAs(const Client& client, std::uint32_t kind, std::uint64_t size) {
        std::vector<std::uint8_t> allocation(dc::allocate::kSize, 0);
        allocation[dc::allocate::kLetterAt] = 'M';
        // Without a slot there is nothing to mount, so the refusal is returned here. A refusal by
        // the mount below leaves the slot allocated, which does not count against the client's
        // later attempts in the table.
        if (Reply reply = control(dc::CTL_ALLOCATE_VOLUME, allocation, &client.credentials);
            !ntSuccess(reply.status)) {
            return reply.status;
        }
        dc::MountVolumeRequest request;
        request.slot = loadLe32(allocation.data());
        request.kind = kind;
        request.dataSize = size;
        request.cipherId = CIPHER_NONE;
        std::vector<std::uint8_t> record(dc::mount::kSize);
        EXPECT_TRUE(dc::encodeMountVolume(request, record));
        return control(dc::CTL_MOUNT_VOLUME, record, &client.credentials).status;
    }
    NtStatus unmountAs(const Client& client, std::uint32_t slot) {
        std::vector<std::uint8_t> record(dc::unmount::kSize, 0);
        storeLe32(record.data(), slot);
        return control(dc::CTL_UNMOUNT_VOLUME, record, &client.credentials).status;
    }
};

} // namespace

TEST_F(UserBoundsTest, OneUserHoldsNoMoreSlotsAndRamThanTheSettingsAllow) {
    constexpr std::uint64_t kMiB = 1 << 20;
    // One attempt to mount, with the status it must give after all the attempts before it.
    struct Step {
        const char* what;
        const Client* client;
        std::uint32_t kind;
        std::uint64_t size;
        NtStatus expected;
    };
    // Alice's third volume would reach just 3 MiB, so it fails on the count of 2. Bob fails at 4
    // MiB and again at 2 + 2 = 4, but passes at 2 + 1 = 3, so the bound itself is still allowed.
    // Root may go past the total with 3 + 3 = 6 MiB, yet a single volume of 4 MiB is refused even
    // there.
    const Step steps[] = {
        {"alice, 1 MiB RAM", &kAlice, dc::BACKING_RAM, kMiB, STATUS_SUCCESS},
        {"alice, another 1 MiB", &kAlice, dc::BACKING_RAM, kMiB, STATUS_SUCCESS},
        {"alice, a third volume", &kAlice, dc::BACKING_RAM, kMiB, STATUS_QUOTA_EXCEEDED},
        {"bob, one RAM volume above the bound", &kBob, dc::BACKING_RAM, 4 * kMiB, STATUS_COMMITMENT_LIMIT},
        {"bob, 2 MiB RAM", &kBob, dc::BACKING_RAM, 2 * kMiB, STATUS_SUCCESS},
        {"bob, 2 MiB more RAM", &kBob, dc::BACKING_RAM, 2 * kMiB, STATUS_COMMITMENT_LIMIT},
        {"bob, 1 MiB more RAM", &kBob, dc::BACKING_RAM, kMiB, STATUS_SUCCESS},
        {"root, 3 MiB", &kRoot, dc::BACKING_RAM, 3 * kMiB, STATUS_SUCCESS},
        {"root, 3 MiB more", &kRoot, dc::BACKING_RAM, 3 * kMiB, STATUS_SUCCESS},
        {"root, one RAM volume above the bound", &kRoot, dc::BACKING_RAM, 4 * kMiB, STATUS_COMMITMENT_LIMIT},
    };
    // The order matters, since the volumes stay mounted and each step adds to what its user
    // already holds.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(mountAs(*step.client, step.kind, step.size), step.expected);
    }
    // A volume given back makes room for the next.
    ASSERT_EQ(unmountAs(kAlice, 0), STATUS_SUCCESS);
    // Slot 0 was Alice's first volume, so 1 MiB is left to her. Another 3 would make 4 and is
    // refused, while 2 reaches the bound of 3 exactly.
    EXPECT_EQ(mountAs(kAlice, dc::BACKING_RAM, 3 * kMiB), STATUS_COMMITMENT_LIMIT);
    EXPECT_EQ(mountAs(kAlice, dc::BACKING_RAM, 2 * kMiB), STATUS_SUCCESS);
}

TEST_F(DriverTest, ByDefaultOneUserLeavesFourSlotsAndThreeQuartersOfTheMemory) {
    const UserBounds& bounds = driverInstance(m_driver)->controlDevice()->userBounds();
    // Sixteen slots less the four that must stay free for others.
    EXPECT_EQ(bounds.volumes, 12u);
    EXPECT_EQ(bounds.ramBytes, kernel::physicalMemoryBytes() / 4);
    // Keeps the comparison above from passing as 0 == 0 if the memory size could not be found.
    EXPECT_GT(bounds.ramBytes, 0u);
}
