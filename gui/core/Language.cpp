/*
 * Finds the translation files, switches the process's translator between them and builds the menu
 * that does the switching. A click runs selectLanguage, which stores the name and hands it to
 * applyLanguage; that one loads the file and emits languageApplied, on which the windows set their
 * texts again. English has no file: it stands for an unloaded translator and is what a failed load
 * falls back to.
 */
#include "gui/core/Language.h"

#include "app/core/SizeText.h"
#include "support/widgets/Tr.h"

#include <QActionGroup>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace vx::gui {

namespace {
const QString kSuffix = QStringLiteral(".qm");
}

LanguageManager::LanguageManager(ToralUtilities::ITranslator* translator, QString folder, QObject* parent)
    : QObject(parent), m_translator(translator), m_folder(std::move(folder)) {
    if (m_translator != nullptr) {
        m_translator->addRef();
    }
}

LanguageManager::~LanguageManager() {
    if (m_translator != nullptr) {
        m_translator->release();
    }
}

QString LanguageManager::languageFolder() {
    const QString fromEnvironment = qEnvironmentVariable("VAULTEX_LANG_DIR");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    const QString programFolder = QCoreApplication::applicationDirPath();
    // The environment's folder is returned unchecked above, while these two count just when they
    // exist. With neither, the build tree's folder or the lang folder beside the program is named,
    // even if it is absent.
    for (const QString& candidate : {programFolder + QStringLiteral("/lang"),
                                     programFolder + QStringLiteral("/../share/vaultex/lang")}) {
        if (QFileInfo(candidate).isDir()) {
            return QDir::cleanPath(candidate);
        }
    }
#ifdef VX_BUILD_LANG_DIR
    return QStringLiteral(VX_BUILD_LANG_DIR);
#else
    return programFolder + QStringLiteral("/lang");
#endif
}

bool LanguageManager::isValidName(const QString& name) {
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QStringList LanguageManager::languages() const {
    QStringList result{QString::fromLatin1(kSourceLanguage)};
    const QFileInfoList files = QDir(m_folder).entryInfoList({QStringLiteral("*") + kSuffix},
                                                             QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString name = file.completeBaseName();
        // completeBaseName cuts the last suffix alone, so "a.b.qm" gives "a.b". A file named
        // English.qm is passed over, as English already heads the list.
        if (isValidName(name) && name != QLatin1String(kSourceLanguage)) {
            result << name;
        }
    }
    return result;
}

bool LanguageManager::selectLanguage(const QString& name) {
    if (name == m_current) {
        return true;
    }
    if (!isValidName(name)) {
        return false;
    }
    // The name is stored before it is loaded, so it stays the stored choice even if its file then
    // fails to load.
    if (m_store) {
        m_store(name);
    }
    return applyLanguage(name);
}

bool LanguageManager::applyLanguage(const QString& name) {
    bool loaded = true;
    // The old file goes first, so after a failed load no earlier translation stays in force.
    if (m_translator != nullptr) {
        m_translator->unload();
    }
    if (name == QLatin1String(kSourceLanguage)) {
        m_current = name;
    } else if (isValidName(name) && m_translator != nullptr &&
               m_translator->load(QDir(m_folder).filePath(name + kSuffix))) {
        m_current = name;
    } else {
        m_current = QString::fromLatin1(kSourceLanguage);
        loaded = false;
    }
    emit languageApplied(m_current);
    return loaded;
}

void LanguageManager::buildLanguageMenu(QMenu* menu) {
    menu->clear();
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    const QStringList names = languages();
    for (int i = 0; i < names.size(); ++i) {
        QAction* item = menu->addAction(names[i]);
        item->setObjectName(QStringLiteral("language_") + names[i]);
        item->setCheckable(true);
        item->setChecked(names[i] == m_current);
        group->addAction(item);
        // Copied for the lambda, which runs long after names is gone.
        const QString name = names[i];
        connect(item, &QAction::triggered, this, [this, name] { selectLanguage(name); });
        if (i == 0) {
            menu->addSeparator();
        }
    }
}

QString sizeTextShown(std::int64_t bytes) {
    SizeUnits units;
    units.bytes = vx::tr("bytes").toStdString();
    units.kilobytes = vx::tr("KB").toStdString();
    units.megabytes = vx::tr("MB").toStdString();
    units.gigabytes = vx::tr("GB").toStdString();
    return QString::fromStdString(sizeText(bytes, units));
}

} // namespace vx::gui
