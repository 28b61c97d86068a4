/*
 * Looks up one value by scanning a configuration file line by line. The file is opened afresh on
 * every call and nothing is kept between calls, so an edit shows at the next lookup. Section and
 * value names are trimmed and compared without case, then the text after the first '=' is decoded
 * by its prefix. A missing file, section or name and a malformed number all end in the same
 * std::nullopt.
 */
#include "platform/kernel/Registry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>

namespace vx::kernel {

namespace {

std::string_view trim(std::string_view text) {
    // The cast matters: isspace is undefined for negative char values. Trimming also drops the
    // '\r' that getline leaves from CRLF files.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<RegistryValue> parseValue(std::string_view text) {
    RegistryValue value;
    if (text.starts_with("dword:")) {
        std::string_view digits = trim(text.substr(6));
        std::uint32_t number = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
        // The whole text must be hex digits, so "2a" passes but "0x2a" stops at the 'x' and is
        // refused.
        if (error != std::errc() || end != digits.data() + digits.size() || digits.empty() ||
            digits.size() > 8) {
            return std::nullopt;
        }
        value.type = RegistryType::Number;
        // Lowest byte first whatever the host's order: 0x2a is stored as 2a 00 00 00.
        for (int i = 0; i < 4; ++i) {
            value.data.push_back(static_cast<std::uint8_t>(number >> (8 * i)));
        }
        return value;
    }
    if (text.starts_with("hex:")) {
        value.type = RegistryType::Binary;
        std::string_view rest = text.substr(4);
        while (!rest.empty()) {
            std::size_t comma = rest.find(',');
            std::string_view byte = trim(rest.substr(0, comma));
            unsigned number = 0;
            auto [end, error] = std::from_chars(byte.data(), byte.data() + byte.size(), number, 16);
            // An empty item, as in "01,,02", fails here, while a trailing comma just ends the
            // loop.
            if (error != std::errc() || end != byte.data() + byte.size() || number > 0xFF) {
                return std::nullopt;
            }
            value.data.push_back(static_cast<std::uint8_t>(number));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        return value;
    }
    // The size test keeps a lone quote from counting as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
    }
    value.type = RegistryType::Text;
    value.data.assign(text.begin(), text.end());
    return value;
}

} // namespace

std::optional<RegistryValue> readRegistryValue(std::string_view keyPath, std::string_view valueName) {
    std::size_t split = keyPath.rfind('\\');
    if (split == std::string_view::npos) {
        return std::nullopt;
    }
    std::string file(keyPath.substr(0, split));
    std::string_view section = keyPath.substr(split + 1);
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        std::string_view text = trim(line);
        if (text.empty() || text.front() == '#' || text.front() == ';') {
            continue;
        }
        if (text.front() == '[') {
            // A final ']' guarantees two characters, so the length cannot wrap.
            inSection = text.back() == ']' && equalNoCase(trim(text.substr(1, text.size() - 2)), section);
            continue;
        }
        std::size_t equals = text.find('=');
        if (!inSection || equals == std::string_view::npos) {
            continue;
        }
        if (equalNoCase(trim(text.substr(0, equals)), valueName)) {
            // The first match decides, even when its value cannot be parsed.
            return parseValue(trim(text.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

} // namespace vx::kernel
