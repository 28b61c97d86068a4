/*
 * Tests the text form of encrypted messages layer by layer: padding of the plaintext, hexadecimal
 * lines between BEGIN and END markers, tolerant decoding, and the full path from text to armour
 * and back. Keys are derived once per password with a low stretching cost and then passed to both
 * directions.
 */
#include "app/utilities/TextArmour.h"

#include <gtest/gtest.h>

namespace vx::utilities {
namespace {

constexpr std::uint32_t kCheap = 1000; // stretching cost for tests only

std::vector<std::uint8_t> counting(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Runs 1, 8, 15 and so on. As 7 is odd, values repeat only after 256 bytes, so lost or
        // swapped bytes show in a comparison.
        bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    }
    return bytes;
}

std::vector<std::string> linesOf(const std::string& armour) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // An unterminated last line is not returned. It leaves start short of the end, which the check
    // after the loop reports.
    for (std::size_t end; (end = armour.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(armour.substr(start, end - start));
    }
    EXPECT_EQ(start, armour.size()) << "every line ends in CR LF";
    return lines;
}

TEST(TextArmourTest, PlaintextIsTextZeroAndZeroFillerToEightBytes) {
    // The terminating zero counts before rounding up: 0 + 1 and 7 + 1 bytes fit 8, but 8 + 1 need
    // 16.
    EXPECT_EQ(textPlaintext("").size(), 8u);
    EXPECT_EQ(textPlaintext("1234567").size(), 8u);
    const SecureBuffer eight = textPlaintext("12345678");
    ASSERT_EQ(eight.size(), 16u);
    EXPECT_EQ(eight.view().substr(0, 8), "12345678");
    EXPECT_EQ(eight.view().substr(8), std::string(8, '\0'));
}

TEST(TextArmourTest, LinesHold26Bytes) {
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> digitsPerLine;
    };
    // 32 bytes are 26 + 6, so 52 and 12 digits. 104 is exactly four lines and must not add an
    // empty fifth; 112 leaves 8 bytes, or 16 digits.
    const Case cases[] = {{8, {16}}, {32, {52, 12}}, {104, {52, 52, 52, 52}}, {112, {52, 52, 52, 52, 16}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const auto lines = linesOf(armourBytes(counting(c.bytes)));
        // The two extra lines are the BEGIN and END markers.
        ASSERT_EQ(lines.size(), c.digitsPerLine.size() + 2);
        EXPECT_EQ(lines.front(), "-----BEGIN MESSAGE-----");
        EXPECT_EQ(lines.back(), "----- END MESSAGE -----");
        for (std::size_t i = 0; i < c.digitsPerLine.size(); ++i) {
            EXPECT_EQ(lines[i + 1].size(), c.digitsPerLine[i]);
        }
    }
    EXPECT_EQ(armourBytes(std::vector<std::uint8_t>{0x00, 0xAB, 0x5F, 0xFF, 1, 2, 3, 4}),
              "-----BEGIN MESSAGE-----\r\n00AB5FFF01020304\r\n----- END MESSAGE -----\r\n");
}

TEST(TextArmourTest, DecodingIsTolerant) {
    const auto bytes = counting(60);
    const std::string armour = armourBytes(bytes);
    EXPECT_EQ(dearmourBytes(armour), bytes);
    EXPECT_EQ(dearmourBytes("Hi Bob,\r\nhere it is:\n" + armour + "\nbye\r\n-- \nAlice\n"), bytes);
    // Line breaks of another mail program and lower-case digits read the same.
    EXPECT_EQ(dearmourBytes("-----BEGIN MESSAGE-----\n00ab\n5fFF\n----- END MESSAGE -----"),
              (std::vector<std::uint8_t>{0x00, 0xAB, 0x5F, 0xFF}));
    // Not an armoured message at all: still read as far as it goes.
    EXPECT_EQ(dearmourBytes("0102"), (std::vector<std::uint8_t>{1, 2}));
    // A pair reads as its leading hexadecimal digits; an odd last character alone.
    EXPECT_EQ(dearmourBytes("A?zz?A7"), (std::vector<std::uint8_t>{0x0A, 0x00, 0x00, 0x07}));
}

TEST(TextArmourTest, RoundTripUnderPasswordsAndTheDefault) {
    const SystemConfig config = SystemConfig::builtIn();
    const auto key = textMessageKey(SecureBuffer::fromText("open sesame"), &config, kCheap);
    const std::string text = "Meet at nine.\r\nBring the key — и чай.";
    const auto armour = encryptText(text, *key);
    ASSERT_TRUE(armour.has_value());
    EXPECT_EQ(decryptText(*armour, *key), text);
    // Quoting text before the BEGIN line and after the END line must not reach the cipher.
    EXPECT_EQ(decryptText("> quoted reply\r\n" + *armour + "> more\r\n", *key), text);

    // Differs from the right password in the case of the last letter alone.
    const auto other = textMessageKey(SecureBuffer::fromText("open sesamE"), &config, kCheap);
    const auto wrong = decryptText(*armour, *other);
    ASSERT_TRUE(wrong.has_value()); // unreadable text rather than an error
    EXPECT_NE(*wrong, text);

    // An empty password box on both sides means the configured default text password.
    const auto byDefault = textMessageKey(SecureBuffer(), &config, kCheap);
    // Passing the configured password explicitly must give the same key as passing none, so it
    // opens what the default sealed.
    const auto byValue = textMessageKey(
        SecureBuffer(config.textPassword().data(), config.textPassword().size()), &config, kCheap);
    const auto sealed = encryptText("hello", *byDefault);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(decryptText(*sealed, *byDefault), "hello");
    EXPECT_EQ(decryptText(*sealed, *byValue), "hello");
}

TEST(TextArmourTest, GarbageThatTheCipherCannotTakeGivesNoResult) {
    const SystemConfig config = SystemConfig::builtIn();
    const auto key = textMessageKey(SecureBuffer::fromText("pw"), &config, kCheap);
    // Ten digits decode to 5 bytes, which is not a whole 8-byte block. Unlike a wrong password,
    // this gives no text at all.
    EXPECT_FALSE(decryptText("-----BEGIN MESSAGE-----\r\n0102030405\r\n----- END MESSAGE -----\r\n", *key));
}

} // namespace
} // namespace vx::utilities
