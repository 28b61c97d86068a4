/*
 * Keeps a registry of keys and typed values in a text file. RegistryTree holds the keys in memory
 * as a flat list of full paths, and parse() and format() turn it from and into text. RegistryStore
 * keeps no tree between calls: a read takes a fresh snapshot of the file, and a change goes
 * through update(), which locks, reads, applies the change and replaces the file. Names compare
 * without regard to ASCII case but keep the spelling they were stored with. A key may exist just
 * because a subkey is listed, so keyExists() and findKey() can differ.
 */
#include "platform/registry/RegistryStore.h"

#include "common/ByteOrder.h"
#include "common/Hex.h"
#include "platform/system/SystemFile.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace vx::platform {

namespace {

// Counted in bytes of the decoded name, for one part of a path and not for the path as a whole.
constexpr std::size_t kMaxKeyComponent = 255;
constexpr std::size_t kMaxValueName = 16383;
// Counts a string's closing zero too, so a terminated text can hold one byte less than 1 MiB.
constexpr std::size_t kMaxValueData = std::size_t{1024} * 1024;
constexpr char kHex[] = "0123456789abcdef";
// Upper-case digits are written in names (%5C), lower-case ones in quoted texts and binary data.
constexpr char kHexUpper[] = "0123456789ABCDEF";

// Folds A to Z and nothing else, whatever the locale. A byte maps to a byte, so names that compare
// equal have the same length, which createKey() relies on when it cuts a parent out of a longer
// path.
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// True when path lies below parent (and is not parent itself).
bool isBelow(std::string_view path, std::string_view parent) {
    // The empty path is the root, and every other path lies below it.
    if (parent.empty()) {
        return !path.empty();
    }
    // The backslash check keeps "Software" from counting as below "Soft". The length check asks
    // for at least one character after the backslash.
    return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
           equalNoCase(path.substr(0, parent.size()), parent);
}

// Names (key components and value names): printable ASCII stays, except the characters
// that mean something in the file, which become %HH like every other byte.
bool plainNameByte(unsigned char c) {
    if (c < 0x20 || c > 0x7e) {
        return false;
    }
    switch (c) {
    case '%':
    case '[':
    case ']':
    case '=':
    case ';':
    case '#':
    case '"':
    case '\\':
        return false;
    default:
        return true;
    }
}

// Writes a name so that it cannot disturb the line it stands in: "a=b" becomes "a%3Db", and a
// leading ';' becomes %3B and is not taken for a comment. Takes one key component at a time, since
// a backslash would be encoded too.
std::string encodeName(std::string_view name) {
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (plainNameByte(c)) {
            out += ch;
        } else {
            out += '%';
            out += kHexUpper[c >> 4];
            out += kHexUpper[c & 15];
        }
    }
    return out;
}

// Reverses encodeName(). A special byte that stands unencoded is refused, not passed through, so a
// stray '=' or '"' in a name is reported as damage. On failure out may hold the part decoded so
// far.
bool decodeName(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must be there: in "a%4" the '%' is at 1, and 1 + 2 >= 3 refuses it
            // before text[i + 2] is read.
            if (i + 2 >= text.size()) {
                return false;
            }
            const int hi = hexDigitValue(text[i + 1]);
            const int lo = hexDigitValue(text[i + 2]);
            if (hi < 0 || lo < 0) {
                return false;
            }
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (plainNameByte(static_cast<unsigned char>(text[i]))) {
            out += text[i];
        } else {
            return false;
        }
    }
    return true;
}

// Quoted texts: C escapes for quote, backslash, tab, line feed, carriage return, and \xHH
// for every other byte outside printable ASCII, so the file is plain ASCII.
std::string quote(const std::uint8_t* data, std::size_t size) {
    std::string out = "\"";
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t c = data[i];
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c >= 0x20 && c <= 0x7e) {
                out += static_cast<char>(c);
            } else {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
    }
    out += '"';
    return out;
}

// Reverses quote() and works on bytes, so zero bytes come back as they were. It also takes
// unescaped bytes outside ASCII as they stand, which quote() itself would not write. An unknown
// escape is an error.
bool unquote(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    // The size check comes first because a single '"' would otherwise pass as both the opening and
    // the closing quote.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return false;
    }
    text = text.substr(1, text.size() - 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A quote inside the text must be escaped, so a bare one means the text ended early and
        // something follows it.
        if (c == '"') {
            return false;
        }
        if (c != '\\') {
            out.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        // A backslash as the last character inside the quotes escapes nothing; this refuses it and
        // keeps the switch below from reading past the end.
        if (++i >= text.size()) {
            return false;
        }
        switch (text[i]) {
        case '"':
            out.push_back('"');
            break;
        case '\\':
            out.push_back('\\');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 'x': {
            if (i + 2 >= text.size()) {
                return false;
            }
            const int hi = hexDigitValue(text[i + 1]);
            const int lo = hexDigitValue(text[i + 2]);
            if (hi < 0 || lo < 0) {
                return false;
            }
            out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

std::string hexOf(const std::vector<std::uint8_t>& data) {
    std::string out;
    out.reserve(data.size() * 2);
    for (const auto c : data) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

bool parseHex(std::string_view text, std::vector<std::uint8_t>& out) {
    // Two digits make a byte, so the output gets its size before decodeHex() fills it. A failed
    // decode leaves it empty instead of half filled.
    out.assign(text.size() / 2, 0);
    if (!decodeHex(text, out)) {
        out.clear();
        return false;
    }
    return true;
}

// Returns views into path, which must outlive them. Empty parts are kept: "A\\B" with a doubled
// separator gives "A", "" and "B", and an empty path gives one empty part. validKeyPath() and
// parse() rely on this to refuse such paths.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('\\', start);
        parts.push_back(
            path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Returns the same error code for any damage; the line and the reason go into problem, which may
// be null.
std::error_code badFile(std::string* problem, std::size_t line, const char* what) {
    if (problem != nullptr) {
        *problem = "line " + std::to_string(line) + ": " + what;
    }
    return std::make_error_code(std::errc::illegal_byte_sequence);
}

// Separates a missing file, which gives success with exists false, from one that cannot be read,
// which gives an error. Callers depend on the difference: a missing file counts as an empty
// registry, but treating an unreadable one that way would let update() replace it.
std::error_code readWholeFile(const std::string& path, std::string& out, bool& exists) {
    exists = false;
    FileHandle file;
    if (auto error = FileHandle::openRead(path, file)) {
        if (error == std::errc::no_such_file_or_directory) {
            return {};
        }
        return error;
    }
    exists = true;
    std::uint64_t size = 0;
    if (auto error = file.size(size)) {
        return error;
    }
    // The limit is 64 MiB and is checked before the memory for the text is reserved.
    if (size > 64 * kMaxValueData) {
        return std::make_error_code(std::errc::file_too_large);
    }
    out.assign(static_cast<std::size_t>(size), '\0');
    return file.readExact(out.data(), out.size());
}

} // namespace

RegistryValue RegistryValue::string(std::string name, std::string_view text) {
    RegistryValue v;
    v.name = std::move(name);
    v.type = RegistryType::String;
    v.data.assign(text.begin(), text.end());
    // The stored data includes the closing zero. format() uses it to choose between the two string
    // forms, and text() stops at it.
    v.data.push_back(0);
    return v;
}

RegistryValue RegistryValue::number(std::string name, std::uint32_t value) {
    RegistryValue v;
    v.name = std::move(name);
    v.type = RegistryType::Number;
    v.data.resize(4);
    // Stored little-endian whatever the machine, so 42 becomes 2a 00 00 00.
    storeLe32(v.data.data(), value);
    return v;
}

RegistryValue RegistryValue::binary(std::string name, std::vector<std::uint8_t> bytes) {
    RegistryValue v;
    v.name = std::move(name);
    v.type = RegistryType::Binary;
    v.data = std::move(bytes);
    return v;
}

std::string RegistryValue::text() const {
    // Stops at the first zero byte, or takes all the data when there is none, so unterminated
    // string data is handled too.
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    return std::string(data.begin(), end);
}

std::uint32_t RegistryValue::numberValue() const {
    // Data of any other length gives 0, so a caller that must tell this from a stored 0 has to
    // check the type and size.
    return data.size() == 4 ? loadLe32(data.data()) : 0;
}

// Checks the shape and the length of each part, not which characters it holds; encodeName() deals
// with those. A leading, trailing or doubled backslash yields an empty part and is refused.
bool validKeyPath(std::string_view path) {
    if (path.empty()) {
        return true; // the root itself
    }
    for (const auto part : splitPath(path)) {
        if (part.empty() || part.size() > kMaxKeyComponent) {
            return false;
        }
    }
    return true;
}

// Checked both before a value is stored and after one is parsed. String data needs no closing
// zero, while a number must have exactly four bytes.
bool validValue(const RegistryValue& value) {
    if (value.name.size() > kMaxValueName || value.data.size() > kMaxValueData) {
        return false;
    }
    switch (value.type) {
    case RegistryType::String:
    case RegistryType::Binary:
        return true;
    case RegistryType::Number:
        return value.data.size() == 4;
    }
    // Reached when type holds something other than the three named values.
    return false;
}

// Finds a key that has its own entry in the list. A parent known just through its subkeys gives
// null here although keyExists() is true for it.
const RegistryTree::Key* RegistryTree::findKey(std::string_view path) const {
    for (const auto& key : m_keys) {
        if (equalNoCase(key.path, path)) {
            return &key;
        }
    }
    return nullptr;
}

RegistryTree::Key* RegistryTree::findKeyMutable(std::string_view path) {
    return const_cast<Key*>(static_cast<const RegistryTree*>(this)->findKey(path));
}

bool RegistryTree::keyExists(std::string_view path) const {
    if (path.empty()) {
        return true;
    }
    // With "Soft\App" as the sole entry, "Soft" exists as well, since something lies below it.
    return std::any_of(m_keys.begin(), m_keys.end(), [&](const Key& key) {
        return equalNoCase(key.path, path) || isBelow(key.path, path);
    });
}

// Returns the entry for path, adding one when there is none. Missing parents get no entry of their
// own, as keyExists() derives them from the subkey. Use the reference only until keys are next
// added or deleted.
RegistryTree::Key& RegistryTree::createKey(std::string_view path) {
    if (Key* key = findKeyMutable(path)) {
        return *key;
    }
    // A parent implied by an existing subkey keeps the case it was written with there.
    std::string stored(path);
    for (const auto& key : m_keys) {
        if (isBelow(key.path, path)) {
            // With "Soft\App" stored, creating "SOFT" stores "Soft". The cut is right because
            // equal names have equal length.
            stored = key.path.substr(0, path.size());
            break;
        }
    }
    m_keys.push_back(Key{std::move(stored), {}});
    return m_keys.back();
}

bool RegistryTree::deleteKey(std::string_view path) {
    if (path.empty()) {
        // The root cannot be deleted; without this check, isBelow() would match every key and
        // empty the tree.
        return false;
    }
    const auto before = m_keys.size();
    // Removes the key together with all keys below it. A parent without an entry of its own can be
    // deleted too, through its subkeys.
    std::erase_if(m_keys,
                  [&](const Key& key) { return equalNoCase(key.path, path) || isBelow(key.path, path); });
    return m_keys.size() != before;
}

// Lists the direct children of path, with or without an entry of their own. Deeper keys are cut to
// their first part and duplicates dropped without regard to case, so the spelling met first is the
// one returned.
std::vector<std::string> RegistryTree::subKeys(std::string_view path) const {
    std::vector<std::string> names;
    for (const auto& key : m_keys) {
        if (!isBelow(key.path, path)) {
            continue;
        }
        // For path "Soft" and key "Soft\App\View" the rest starts at 5 and the name is "App". The
        // root has no backslash to step over, hence the 0.
        std::string_view rest = std::string_view(key.path).substr(path.empty() ? 0 : path.size() + 1);
        const std::string name(rest.substr(0, rest.find('\\')));
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return equalNoCase(n, name); })) {
            names.push_back(name);
        }
    }
    return names;
}

// Replaces type and data in place when the name is already there, so the value keeps its position
// and the spelling of its name. It does not check the value; callers run validValue() first.
void RegistryTree::setValue(Key& key, RegistryValue value) {
    for (auto& existing : key.values) {
        if (equalNoCase(existing.name, value.name)) {
            existing.type = value.type;
            existing.data = std::move(value.data);
            return;
        }
    }
    key.values.push_back(std::move(value));
}

const RegistryValue* RegistryTree::findValue(const Key& key, std::string_view name) {
    for (const auto& value : key.values) {
        if (equalNoCase(value.name, name)) {
            return &value;
        }
    }
    return nullptr;
}

bool RegistryTree::deleteValue(Key& key, std::string_view name) {
    const auto before = key.values.size();
    // setValue() and parse() keep names unique without regard to case, so this removes one value
    // at most.
    std::erase_if(key.values, [&](const RegistryValue& v) { return equalNoCase(v.name, name); });
    return key.values.size() != before;
}

// Writes keys and values in the order they are held, which parse() restores. Output from valid
// keys and values reads back to the same tree: names are encoded, texts quoted, and each value
// takes a single line.
std::string RegistryTree::format() const {
    std::string out = "; Vaultex registry. Written by Vaultex; the format is described in docs/support.md.\n";
    for (const auto& key : m_keys) {
        out += "\n[";
        bool first = true;
        // The path is split before encoding so that the separators stay plain backslashes;
        // encoding it whole would turn them into %5C.
        for (const auto part : splitPath(key.path)) {
            if (!first) {
                out += '\\';
            }
            first = false;
            out += encodeName(part);
        }
        out += "]\n";
        for (const auto& value : key.values) {
            out += encodeName(value.name);
            out += '=';
            switch (value.type) {
            case RegistryType::String: {
                const auto nul = std::find(value.data.begin(), value.data.end(), std::uint8_t{0});
                // The plain form is for data whose one zero byte is the last. "ab" plus a zero is
                // written as string:"ab", while "ab" without it, empty data and data with a zero
                // in the middle use string-data, which lists every byte.
                if (!value.data.empty() && nul == value.data.end() - 1) {
                    out += "string:" + quote(value.data.data(), value.data.size() - 1);
                } else {
                    out += "string-data:" + quote(value.data.data(), value.data.size());
                }
                break;
            }
            case RegistryType::Number:
                out += "number:" + std::to_string(value.numberValue());
                break;
            case RegistryType::Binary:
                out += "binary:" + hexOf(value.data);
                break;
            }
            out += '\n';
        }
    }
    return out;
}

// Builds a separate tree and hands it over at the very end, so out is untouched when any line is
// bad. One bad line refuses the whole text; nothing is skipped, since the next update() would then
// write the file back without it.
std::error_code RegistryTree::parse(std::string_view text, RegistryTree& out, std::string* problem) {
    RegistryTree tree;
    // The key that value lines belong to. Each key line sets it again right after createKey(), so
    // it is not used after the list has changed.
    Key* current = nullptr;
    std::size_t lineNumber = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        // On a last line without a line feed, end is text.size(), so start moves past it and the
        // loop ends.
        start = end + 1;
        ++lineNumber;
        // Accepts files saved with CR LF line ends. A carriage return that belongs to a text is
        // written as \r, so none is lost here.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line.front() == ';' || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // A line of just "[" fails here as well, so inner can take two characters off without
            // running below zero.
            if (line.back() != ']') {
                return badFile(problem, lineNumber, "a key line must end with ']'");
            }
            const auto inner = line.substr(1, line.size() - 2);
            std::string path;
            bool first = true;
            for (const auto part : splitPath(inner)) {
                std::string name;
                // A backslash (written %5C) inside a component would split it when the path
                // is looked up or written back.
                if (!decodeName(part, name) || name.empty() || name.size() > kMaxKeyComponent ||
                    name.find('\\') != std::string::npos) {
                    return badFile(problem, lineNumber, "bad key name");
                }
                if (!first) {
                    path += '\\';
                }
                first = false;
                path += name;
            }
            // findKey() ignores case, so "[Soft]" and "[SOFT]" clash. A parent may still be listed
            // after its subkey, since an implied key has no entry.
            if (tree.findKey(path) != nullptr) {
                return badFile(problem, lineNumber, "key listed twice");
            }
            current = &tree.createKey(path);
            continue;
        }
        if (current == nullptr) {
            return badFile(problem, lineNumber, "value outside of a key");
        }
        const auto equals = line.find('=');
        // Searched for after the '=', because encodeName() leaves colons in names as they are: in
        // "a:b=number:5" the first colon belongs to the name.
        const auto colon = line.find(':', equals == std::string_view::npos ? 0 : equals);
        if (equals == std::string_view::npos || colon == std::string_view::npos) {
            return badFile(problem, lineNumber, "expected name=type:data");
        }
        RegistryValue value;
        // The name may be empty, as in "=number:5"; unlike a key component it may also hold a
        // backslash, written %5C.
        if (!decodeName(line.substr(0, equals), value.name)) {
            return badFile(problem, lineNumber, "bad value name");
        }
        const auto type = line.substr(equals + 1, colon - equals - 1);
        const auto payload = line.substr(colon + 1);
        // Stays false for an unknown type name, which is then reported as a bad value.
        bool ok = false;
        if (type == "string" || type == "string-data") {
            value.type = RegistryType::String;
            ok = unquote(payload, value.data);
            if (ok && type == "string") {
                // The string form promises that its closing zero is the only one. An embedded \x00
                // is refused here and has to use string-data.
                ok = std::find(value.data.begin(), value.data.end(), std::uint8_t{0}) == value.data.end();
                value.data.push_back(0);
            }
        } else if (type == "number") {
            value.type = RegistryType::Number;
            std::uint32_t number = 0;
            const auto result = std::from_chars(payload.data(), payload.data() + payload.size(), number);
            // The whole payload must be used up: "12x" stops early, "4294967296" is out of range,
            // and "-1" or " 5" do not start with a digit, so all are refused.
            ok =
                !payload.empty() && result.ec == std::errc{} && result.ptr == payload.data() + payload.size();
            value.data.resize(4);
            storeLe32(value.data.data(), number);
        } else if (type == "binary") {
            value.type = RegistryType::Binary;
            ok = parseHex(payload, value.data);
        }
        if (!ok || !validValue(value)) {
            return badFile(problem, lineNumber, "bad value");
        }
        if (findValue(*current, value.name) != nullptr) {
            return badFile(problem, lineNumber, "value listed twice");
        }
        current->values.push_back(std::move(value));
    }
    out = std::move(tree);
    return {};
}

// Works out the path on each call, so a change in the environment shows in the next store made by
// forRoot().
std::string RegistryStore::pathFor(Root root) {
    if (root == Root::LocalMachine) {
        const char* overridden = std::getenv(kMachinePathVariable);
        // A variable that is set but empty counts as not set.
        return (overridden != nullptr && overridden[0] != '\0') ? overridden : kMachineDefaultPath;
    }
    std::string base;
    // A relative value is ignored; using it would make the registry depend on the current folder.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        // No usable environment: the home folder from the user database. Without one there is
        // no profile (an empty path makes every operation fail) rather than a shared folder.
        struct passwd entry {};
        struct passwd* found = nullptr;
        // getpwuid_r puts the strings of entry into this buffer, so it must stay alive until
        // pw_dir has been copied below.
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
            found->pw_dir == nullptr || found->pw_dir[0] != '/') {
            return {};
        }
        base = std::string(found->pw_dir) + "/.config";
    }
    return base + "/Norvane/" + kUserFileName;
}

RegistryStore::RegistryStore(std::string path, bool privateToUser)
    : m_path(std::move(path)), m_private(privateToUser) {}

RegistryStore RegistryStore::forRoot(Root root) {
    // The user's store is private: its folders get mode 0700 and its files 0600, where the machine
    // store uses 0755 and 0644.
    return RegistryStore(pathFor(root), root == Root::CurrentUser);
}

// Reads without taking the lock. This works because update() puts a new file in place through
// writeFileAtomically() instead of changing the old one. A missing file gives an empty tree and
// success.
std::error_code RegistryStore::snapshot(RegistryTree& out) const {
    std::string text;
    bool exists = false;
    if (auto error = readWholeFile(m_path, text, exists)) {
        return error;
    }
    if (!exists) {
        out = RegistryTree{};
        return {};
    }
    return RegistryTree::parse(text, out, nullptr);
}

// The one path by which changes reach the file. Reading happens after the lock is taken, so two
// writers cannot both start from the same old state and lose a change. When change() returns an
// error nothing is written, whatever it did to the tree.
std::error_code RegistryStore::update(const std::function<std::error_code(RegistryTree&)>& change) const {
    const auto slash = m_path.find_last_of('/');
    // A path without a folder part, or directly under "/", needs no folder made.
    if (slash != std::string::npos && slash > 0) {
        if (auto error = createDirectories(m_path.substr(0, slash), m_private ? 0700 : 0755)) {
            return error;
        }
    }
    // Declared at function level so that it lives until the new file is written. The lock sits on
    // a separate ".lock" file because the data file itself is replaced by each write.
    FileLock lock;
    if (auto error = lock.lock(m_path + ".lock", m_private ? 0600 : 0644)) {
        return error;
    }
    // Only the holder of the lock writes temporaries, so any left now are from a crash.
    removeStaleTemporaries(m_path);
    RegistryTree tree;
    if (auto error = snapshot(tree)) {
        return error; // a damaged file is never overwritten
    }
    if (auto error = change(tree)) {
        return error;
    }
    const std::string text = tree.format();
    return writeFileAtomically(m_path,
                               std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                               m_private ? 0600 : 0644);
}

std::error_code RegistryStore::createKey(const std::string& keyPath) const {
    if (!validKeyPath(keyPath)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // The root exists without an entry, so there is nothing to write.
    if (keyPath.empty()) {
        return {};
    }
    return update([&](RegistryTree& tree) {
        tree.createKey(keyPath);
        return std::error_code{};
    });
}

bool RegistryStore::keyExists(const std::string& keyPath) const {
    RegistryTree tree;
    // A file that cannot be read or parsed also answers false, so false does not prove that the
    // key is absent.
    return !snapshot(tree) && tree.keyExists(keyPath);
}

std::error_code RegistryStore::deleteKey(const std::string& keyPath) const {
    if (keyPath.empty() || !validKeyPath(keyPath)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Deleting a missing key is an error, and that error makes update() leave the file as it is.
    return update([&](RegistryTree& tree) {
        return tree.deleteKey(keyPath) ? std::error_code{}
                                       : std::make_error_code(std::errc::no_such_file_or_directory);
    });
}

std::error_code RegistryStore::subKeys(const std::string& keyPath, std::vector<std::string>& out) const {
    RegistryTree tree;
    if (auto error = snapshot(tree)) {
        return error;
    }
    // Tells a key without subkeys, which gives an empty list, from one that does not exist. The
    // root exists even when there is no file.
    if (!tree.keyExists(keyPath)) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    out = tree.subKeys(keyPath);
    return {};
}

std::error_code RegistryStore::setValue(const std::string& keyPath, const RegistryValue& value) const {
    return setValues(keyPath, {value});
}

// Stores several values under one lock and one write. It stops at the first invalid value but
// keeps those before it: with three values and a bad second one, the first is saved, written is 1
// and the result is invalid_argument.
std::error_code RegistryStore::setValues(const std::string& keyPath, const std::vector<RegistryValue>& values,
                                         std::size_t* written) const {
    if (written != nullptr) {
        *written = 0;
    }
    if (keyPath.empty() || !validKeyPath(keyPath)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    // Kept apart from the return value of the lambda: an error returned there would stop update()
    // from writing the values accepted so far.
    std::error_code refusal;
    auto error = update([&](RegistryTree& tree) {
        if (!tree.keyExists(keyPath)) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        // The key exists by now, so this adds an entry only when it was known through its subkeys
        // alone.
        auto& key = tree.createKey(keyPath);
        for (const auto& value : values) {
            if (!validValue(value)) {
                refusal = std::make_error_code(std::errc::invalid_argument);
                break;
            }
            RegistryTree::setValue(key, value);
            if (written != nullptr) {
                ++*written;
            }
        }
        return std::error_code{};
    });
    // The count was raised while the tree changed in memory. If locking, reading or writing
    // failed, none of it reached the file.
    if (error && written != nullptr) {
        *written = 0;
    }
    // A failure of the update itself comes before a refused value.
    return error ? error : refusal;
}

std::error_code RegistryStore::getValue(const std::string& keyPath, const std::string& name,
                                        RegistryValue& out) const {
    RegistryTree tree;
    if (auto error = snapshot(tree)) {
        return error;
    }
    const auto* key = tree.findKey(keyPath);
    // A missing key and a missing value give the same error, and so does a key that exists through
    // its subkeys alone.
    const auto* value = key == nullptr ? nullptr : RegistryTree::findValue(*key, name);
    if (value == nullptr) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    out = *value;
    return {};
}

std::error_code RegistryStore::values(const std::string& keyPath, std::vector<RegistryValue>& out) const {
    RegistryTree tree;
    if (auto error = snapshot(tree)) {
        return error;
    }
    if (!tree.keyExists(keyPath)) {
        return std::make_error_code(std::errc::no_such_file_or_directory);
    }
    const auto* key = tree.findKey(keyPath);
    // A key known just through its subkeys exists but has no entry, so it gives an empty list and
    // not an error.
    out = key == nullptr ? std::vector<RegistryValue>{} : key->values;
    return {};
}

// Reads the file anew on each call, so an index can point at a different value once another writer
// has changed the key. values() gives all of them from one snapshot.
std::error_code RegistryStore::enumValue(const std::string& keyPath, std::size_t index,
                                         RegistryValue& out) const {
    std::vector<RegistryValue> all;
    if (auto error = values(keyPath, all)) {
        return error;
    }
    if (index >= all.size()) {
        // Differs from the error for a missing key, so a loop over rising indexes can tell the end
        // of the list from a failure.
        return std::make_error_code(std::errc::result_out_of_range);
    }
    out = std::move(all[index]);
    return {};
}

std::error_code RegistryStore::deleteValue(const std::string& keyPath, const std::string& name) const {
    return update([&](RegistryTree& tree) {
        const auto* key = tree.findKey(keyPath);
        if (key == nullptr || RegistryTree::findValue(*key, name) == nullptr) {
            return std::make_error_code(std::errc::no_such_file_or_directory);
        }
        // findKey() gives a const key; createKey() returns the same entry for changing and adds
        // nothing, since the key was just found.
        RegistryTree::deleteValue(tree.createKey(keyPath), name);
        return std::error_code{};
    });
}

} // namespace vx::platform
