/*
 * Fills a counted UTF-16 name from UTF-16 units, UTF-8 or little-endian record bytes, and gives it
 * back as bytes or UTF-8. The two converting setters build a whole UTF-16 string first and pass it
 * to set, which does the writing, so a refused text leaves the old name intact. The reading side
 * goes by the stored byte count, not by the terminator.
 */
#include "driver/BoundedName.h"

#include "common/ByteOrder.h"

namespace vx::driver {

namespace {

// Decodes UTF-8 into UTF-16; invalid bytes stand for themselves (Latin-1).
std::u16string widen(std::string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t code = c;
        // The lead byte tells how many bytes follow: none for ASCII, and none for a stray 0x80 to
        // 0xBF, which then stands for itself.
        std::size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        bool valid = c >= 0xC0 && i + extra < text.size();
        if (extra > 0 && valid) {
            // Keeps the lead byte's payload bits, then appends six bits per following byte: F0 9F
            // 98 80 gives 0, 1F, 7D8 and 1F600, pushed below as the surrogates D83D DE00.
            code = c & (0x3F >> extra);
            for (std::size_t k = 1; k <= extra; ++k) {
                auto next = static_cast<unsigned char>(text[i + k]);
                if ((next & 0xC0) != 0x80) {
                    valid = false;
                    break;
                }
                code = (code << 6) | (next & 0x3F);
            }
        }
        if (extra > 0 && valid) {
            i += extra + 1;
        } else {
            // A broken sequence may leave a half-built code, so it falls back to the one byte; the
            // bytes after it are decoded afresh.
            code = c;
            ++i;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

} // namespace

bool BoundedName::set(std::u16string_view text) {
    // At most 254 units (508 bytes) pass, which leaves room for the terminator in the 256-unit
    // buffer.
    if (text.size() * 2 >= kMaxBytes) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        m_buffer[i] = text[i];
    }
    m_buffer[text.size()] = 0;
    m_lengthBytes = static_cast<std::uint16_t>(text.size() * 2);
    return true;
}

bool BoundedName::setText(std::string_view text) {
    return set(widen(text));
}

bool BoundedName::setBytes(const std::uint8_t* bytes, std::size_t length) {
    if (length >= kMaxBytes) {
        return false;
    }
    std::u16string text;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        text.push_back(static_cast<char16_t>(loadLe16(bytes + i)));
    }
    return set(text);
}

void BoundedName::copyBytes(std::uint8_t* out) const {
    for (std::size_t i = 0; i < m_lengthBytes / 2u; ++i) {
        storeLe16(out + 2 * i, m_buffer[i]);
    }
}

std::string BoundedName::text() const {
    std::string out;
    std::u16string_view units = view();
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t code = units[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Undoes widen's split: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
            // extra step skips the low half.
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

} // namespace vx::driver
