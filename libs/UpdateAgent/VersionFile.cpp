/*
 * Turns the bytes of a version file into a VersionFile or a reason for refusing it, and orders
 * version numbers. parseVersionFile() checks the raw bytes, then the decoded text, then line by
 * line, and gives up at the first fault. It accepts a version only if parseVersionNumber() can
 * read it, so callers can parse the stored text again and hand the numbers to compareVersions().
 */
#include "libs/UpdateAgent/VersionFile.h"

#include <QStringDecoder>

namespace vx::update {
namespace {

std::optional<VersionFile> fail(QString* error, const QString& reason) {
    if (error != nullptr) {
        *error = reason;
    }
    return std::nullopt;
}

} // namespace

std::optional<QList<quint32>> parseVersionNumber(const QString& text) {
    // Splitting empty text gives one empty part, which the loop refuses, as it does the gap in
    // "2..3".
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.isEmpty() || parts.size() > 4) {
        return std::nullopt;
    }
    QList<quint32> numbers;
    for (const QString& part : parts) {
        // Nine digits reach at most 999999999, which fits in 32 bits, so toUInt() below cannot
        // overflow. Leading zeros vanish: "2.02" becomes {2, 2}.
        if (part.isEmpty() || part.size() > 9) {
            return std::nullopt;
        }
        for (QChar c : part) {
            // Compared with '0' and '9' because QChar::isDigit() would also accept the digits of
            // other scripts.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                return std::nullopt;
            }
        }
        numbers.push_back(part.toUInt());
    }
    return numbers;
}

int compareVersions(const QList<quint32>& a, const QList<quint32>& b) {
    // Runs to the longer list: {2, 1} against {2, 1, 3} is equal twice, then compares 0 with 3 and
    // returns -1.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        quint32 left = i < a.size() ? a[i] : 0;
        quint32 right = i < b.size() ? b[i] : 0;
        if (left != right) {
            return left < right ? -1 : 1;
        }
    }
    return 0;
}

std::optional<VersionFile> parseVersionFile(const QByteArray& bytes, QString* error) {
    if (bytes.isEmpty()) {
        return fail(error, QStringLiteral("the version file is empty"));
    }
    if (bytes.size() > kMaxVersionFileBytes) {
        return fail(error, QStringLiteral("the version file is too large"));
    }
    if (bytes.contains('\0')) {
        return fail(error, QStringLiteral("the version file is not text"));
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Only meaningful once the text has been converted, so it must follow the assignment above.
    if (decoder.hasError()) {
        return fail(error, QStringLiteral("the version file is not UTF-8"));
    }
    // A byte order mark left in place would become part of the first key or hide a leading '#'.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    for (QChar c : text) {
        if (c.unicode() < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\r') &&
            c != QLatin1Char('\t')) {
            return fail(error, QStringLiteral("the version file holds control characters"));
        }
    }
    VersionFile file;
    bool haveVersion = false;
    QStringList details;
    qsizetype detailsChars = 0;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype number = 0; number < lines.size(); ++number) {
        QString line = lines[number];
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        qsizetype equals = line.indexOf(QLatin1Char('='));
        // -1 means there is no '=', 0 means the key is empty; both are refused.
        if (equals <= 0) {
            return fail(error,
                        QStringLiteral("line %1 of the version file is not key=value").arg(number + 1));
        }
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("version")) {
            if (haveVersion || !parseVersionNumber(value)) {
                return fail(error,
                            QStringLiteral("line %1 of the version file has a bad version").arg(number + 1));
            }
            file.version = value;
            haveVersion = true;
        } else if (key == QLatin1String("details")) {
            // The extra 1 stands for the line break that join() adds, so many empty details lines
            // also use up the limit. Values of 16 and 7 characters count as 25.
            detailsChars += value.size() + 1;
            if (detailsChars > kMaxDetailsChars) {
                return fail(error, QStringLiteral("the details of the version file are too long"));
            }
            details.push_back(value);
        }
    }
    if (!haveVersion) {
        return fail(error, QStringLiteral("the version file names no version"));
    }
    file.details = details.join(QLatin1Char('\n'));
    return file;
}

} // namespace vx::update
