/*
 * Manages one autostart file in the user's config folder: it writes, reads back and deletes the
 * entry. The constructor fixes the path, and every other call goes to the disk afresh, so edits
 * made by others are seen at once. Writing turns a program path into an Exec value through two
 * layers of escaping, and reading peels the same layers off in reverse, so the two directions must
 * change together. The error text is set only by a failed write or remove and is not cleared by a
 * later success, so read it right after a false result.
 */
#include "platform/desktop/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace vx::platform {
namespace {

QString configHome() {
    QString configured = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured)) {
        return configured;
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

// The value of `key` in the [Desktop Entry] group, as written in the file (still escaped).
std::optional<QString> readKey(const QString& path, const QString& key) {
    QFile file(path);
    // A file that cannot be opened or exceeds 64 KiB reads as having no keys. exists() then still
    // reports it, since no Hidden key is found, while program() gives nullopt.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024) {
        return std::nullopt;
    }
    bool inMainGroup = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each header switches the flag anew, so an Exec key in a group such as [Desktop
            // Action New] is not taken for the main one.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!inMainGroup || equals < 0 || line.left(equals).trimmed() != key) {
            continue;
        }
        // The first match wins. Only the first '=' splits the line, so the value may hold more of
        // them, and trimming also drops the '\r' of a CRLF file.
        return line.mid(equals + 1).trimmed();
    }
    return std::nullopt;
}

// The string-value escapes of the Desktop Entry format (\s \n \t \r \\).
QString unescapeValue(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has no partner and is kept as it is. The default case turns
        // a doubled backslash into one.
        if (value[i] == QLatin1Char('\\') && i + 1 < value.size()) {
            QChar next = value[++i];
            switch (next.unicode()) {
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            default:
                out += next;
                break;
            }
            continue;
        }
        out += value[i];
    }
    return out;
}

} // namespace

AutostartEntry::AutostartEntry(const QString& fileName)
    : m_path(configHome() + QStringLiteral("/autostart/") + fileName) {}

bool AutostartEntry::exists() const {
    if (!QFile::exists(m_path)) {
        return false;
    }
    auto hidden = readKey(m_path, QStringLiteral("Hidden"));
    return !(hidden && *hidden == QLatin1String("true"));
}

std::optional<QString> AutostartEntry::program() const {
    if (!exists()) {
        return std::nullopt;
    }
    auto exec = readKey(m_path, QStringLiteral("Exec"));
    return exec ? programFromExecValue(*exec) : std::nullopt;
}

// Works in two passes, quoting first and file escaping second. For /opt/a$b the first gives
// "/opt/a\$b" -minimize and the second "/opt/a\\$b" -minimize, while a backslash in the path ends
// up as four.
QString AutostartEntry::execValue(const QString& programPath) {
    // The value has to fit on one line of the file, since a line break would end the Exec key
    // early. write() takes the empty result as a refusal.
    if (programPath.isEmpty() || programPath.contains(QLatin1Char('\n')) ||
        programPath.contains(QLatin1Char('\r'))) {
        return {};
    }
    QString quoted = QStringLiteral("\"");
    for (QChar c : programPath) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        } else if (c == QLatin1Char('%')) {
            quoted += QLatin1Char('%');
        }
        quoted += c;
    }
    quoted += QStringLiteral("\" -minimize");
    QString value;
    for (QChar c : quoted) {
        if (c == QLatin1Char('\\')) {
            value += QStringLiteral("\\\\");
        } else if (c == QLatin1Char('\t')) {
            value += QStringLiteral("\\t");
        } else {
            value += c;
        }
    }
    return value;
}

// Undoes execValue() in the opposite order: the file escapes go first, then the quoting.
// "/opt/a\\$b" -minimize becomes "/opt/a\$b" -minimize, and the loop then yields /opt/a$b.
std::optional<QString> AutostartEntry::programFromExecValue(const QString& value) {
    QString exec = unescapeValue(value);
    QString program;
    qsizetype i = 0;
    if (exec.startsWith(QLatin1Char('"'))) {
        for (i = 1; i < exec.size(); ++i) {
            QChar c = exec[i];
            if (c == QLatin1Char('"')) {
                return program;
            }
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                c = exec[++i];
            } else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%')) {
                ++i;
            }
            program += c;
        }
        return std::nullopt; // no closing quote
    }
    // Without an opening quote the program ends at the first space, so /usr/bin/tool %U gives
    // /usr/bin/tool. Only doubled percent signs are undone here.
    qsizetype end = exec.indexOf(QLatin1Char(' '));
    program = exec.left(end < 0 ? exec.size() : end);
    if (program.isEmpty()) {
        return std::nullopt;
    }
    return program.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

bool AutostartEntry::write(const QString& programPath) {
    QString exec = execValue(programPath);
    if (exec.isEmpty()) {
        m_error = QStringLiteral("the program path cannot be written to an autostart entry");
        return false;
    }
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        m_error = QStringLiteral("cannot create ") + QFileInfo(m_path).absolutePath();
        return false;
    }
    // The text goes to a temporary file that replaces the entry on commit(), so any earlier return
    // leaves an existing entry untouched.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = file.errorString();
        return false;
    }
    // Keep this to a single arg() call. It does not scan the inserted text again, whereas a
    // chained second call would take the %1 within an escaped path such as a%%1 for a placeholder.
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Vaultex\n"
                                  "Comment=Encrypted containers\n"
                                  "Icon=vaultex\n"
                                  "Exec=%1\n"
                                  "Terminal=false\n"
                                  "X-GNOME-Autostart-enabled=true\n")
                       .arg(exec);
    // A failed write needs no check of its own, because QSaveFile remembers it and commit() then
    // returns false.
    file.write(text.toUtf8());
    if (!file.commit()) {
        m_error = file.errorString();
        return false;
    }
    return true;
}

bool AutostartEntry::remove() {
    if (QFile::exists(m_path) && !QFile::remove(m_path)) {
        m_error = QStringLiteral("cannot remove ") + m_path;
        return false;
    }
    return true;
}

} // namespace vx::platform
