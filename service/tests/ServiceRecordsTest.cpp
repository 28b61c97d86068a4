/*
 * Pins down the byte layout of the service requests and replies, which both ends of the channel
 * must agree on. Records are encoded and looked at byte by byte, or built by hand with one broken
 * field and decoded. A text must have its terminator inside its own field, both when it is written
 * and when it is read.
 */
#include "common/ServiceRecords.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace vx;

TEST(ServiceRecords, FieldsSitAtTheirOffsets) {
    auto dismount = encodeDismountVolume({"/dev/loop7", 'E', true});
    ASSERT_TRUE(dismount);
    EXPECT_EQ(requestCodeOf(*dismount), 0u);
    // The count 11 is the ten characters and their terminator; the other comparisons count it in
    // the same way.
    EXPECT_EQ(std::memcmp(dismount->data() + 4, "/dev/loop7", 11), 0);
    EXPECT_EQ((*dismount)[259], 'E');
    EXPECT_EQ((*dismount)[262], 1);

    auto assign = encodeAssignDriveLetter({"VaultexVolume3", "VaultexControl", 'F', true});
    ASSERT_TRUE(assign);
    EXPECT_EQ(requestCodeOf(*assign), 1u);
    // The target takes 255 bytes from byte 4, so the control name starts at 259 and, with the same
    // width, the letter at 514.
    EXPECT_EQ(std::memcmp(assign->data() + 259, "VaultexControl", 15), 0);
    EXPECT_EQ((*assign)[514], 'F');
    EXPECT_EQ((*assign)[515], 1);

    auto format = encodeFormatVolume({'G', "ext4", "Private"});
    ASSERT_TRUE(format);
    EXPECT_EQ((*format)[4], 'G');
    EXPECT_EQ(std::memcmp(format->data() + 5, "ext4", 5), 0);
    EXPECT_EQ(std::memcmp(format->data() + 260, "Private", 8), 0);

    auto share = encodeManageShare({true, "docs", "/media/vaultex/G", "my files", true});
    ASSERT_TRUE(share);
    EXPECT_EQ(requestCodeOf(*share), 3u);
    EXPECT_EQ((*share)[4], 1);
    // The three share texts are 260 bytes each: from 5, 265 and 525, which puts the read-only flag
    // at 785.
    EXPECT_EQ(std::memcmp(share->data() + 5, "docs", 5), 0);
    EXPECT_EQ(std::memcmp(share->data() + 265, "/media/vaultex/G", 17), 0);
    EXPECT_EQ(std::memcmp(share->data() + 525, "my files", 9), 0);
    EXPECT_EQ((*share)[785], 1);

    auto decoded = decodeManageShare(*share);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->path, "/media/vaultex/G");
    EXPECT_TRUE(decoded->readOnly);
}

TEST(ServiceRecords, TextWithoutTerminatorInsideItsFieldIsRefused) {
    struct Case {
        const char* what;
        std::uint32_t code;
        std::size_t offset;
        std::size_t width;
    };
    const Case cases[] = {
        {"dismount path", 0, 4, 255},         {"assign target", 1, 4, 255},
        {"assign control name", 1, 259, 255}, {"format file system", 2, 5, 255},
        {"format label", 2, 260, 740},        {"share name", 3, 5, 260},
        {"share path", 3, 265, 260},          {"share remark", 3, 525, 260},
    };
    for (const auto& c : cases) {
        // All bytes start as zero, so every field except the one filled below is an empty,
        // terminated text.
        ServiceRequest request{};
        request[0] = static_cast<std::uint8_t>(c.code);
        request[4] = c.code == 3 ? 1 : request[4]; // an add reads all three share texts
        std::memset(request.data() + c.offset, 'A', c.width);
        bool decoded = false;
        switch (c.code) {
        case 0:
            decoded = decodeDismountVolume(request).has_value();
            break;
        case 1:
            decoded = decodeAssignDriveLetter(request).has_value();
            break;
        case 2:
            decoded = decodeFormatVolume(request).has_value();
            break;
        case 3:
            decoded = decodeManageShare(request).has_value();
            break;
        }
        // The A's run to the end of the field. A decoder that searched on into the next field
        // would find a zero there and wrongly accept the text.
        EXPECT_FALSE(decoded) << c.what;
        // The same field terminated on its last byte is accepted.
        request[c.offset + c.width - 1] = 0;
        // For the dismount path the zero is now at byte 4 + 255 - 1 = 258, which leaves 254
        // characters, the longest text that fits.
        switch (c.code) {
        case 0:
            decoded = decodeDismountVolume(request).has_value();
            break;
        case 1:
            decoded = decodeAssignDriveLetter(request).has_value();
            break;
        case 2:
            decoded = decodeFormatVolume(request).has_value();
            break;
        case 3:
            decoded = decodeManageShare(request).has_value();
            break;
        }
        EXPECT_TRUE(decoded) << c.what;
    }
}

TEST(ServiceRecords, ShareDeleteReadsOnlyTheName) {
    ServiceRequest request{};
    request[0] = 3;
    request[4] = 0;
    std::memcpy(request.data() + 5, "docs", 5);
    // 520 bytes cover both fields of 260, from byte 265 to 784.
    std::memset(request.data() + 265, 'A', 520); // path and remark unterminated: never read
    auto args = decodeManageShare(request);
    ASSERT_TRUE(args);
    EXPECT_FALSE(args->add);
    EXPECT_EQ(args->name, "docs");
}

TEST(ServiceRecords, TooLongTextsAreNotEncoded) {
    // A field of 255 bytes holds at most 254 characters and the terminator. In the same way the
    // label field of 740 bytes cannot take 740 characters.
    EXPECT_FALSE(encodeDismountVolume({std::string(255, 'x'), 'E', false}));
    EXPECT_TRUE(encodeDismountVolume({std::string(254, 'x'), 'E', false}));
    EXPECT_FALSE(encodeFormatVolume({'E', "ext4", std::string(740, 'x')}));
}

TEST(ServiceRecords, ReplyBytes) {
    auto bytes = encodeReply({ServiceResult::UnknownRequest, -1});
    // Both numbers are 32 bits wide with the low byte first, so 14 is 14, 0, 0, 0 and -1 is four
    // times 0xFF.
    const std::array<std::uint8_t, 8> expected{14, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(decodeReply(encodeReply({ServiceResult::Success, 80})),
              (ServiceReply{ServiceResult::Success, 80}));
}
