#pragma once

#include "app/external/ToralUtilities.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QMenu;

namespace vx::gui {

inline constexpr const char* kSourceLanguage = "English";

// The program's languages: "English" (the source text) and one <Language>.qm file per other
// language in the language folder. The main window owns one and asks it to build the
// Language menu; choosing an item switches the language at run time.
class LanguageManager final : public QObject {
    Q_OBJECT
public:
    // translator: the process's translator (a reference is taken and given back).
    explicit LanguageManager(ToralUtilities::ITranslator* translator, QString folder = languageFolder(),
                             QObject* parent = nullptr);
    ~LanguageManager() override;
    LanguageManager(const LanguageManager&) = delete;
    LanguageManager& operator=(const LanguageManager&) = delete;

    // $VAULTEX_LANG_DIR, else "lang" beside the program, else ../share/vaultex/lang from the
    // program's folder, else the build tree's language folder.
    [[nodiscard]] static QString languageFolder();
    // A language is a plain file name: no path separator, not empty, not hidden.
    [[nodiscard]] static bool isValidName(const QString& name);

    // "English" first, then every language file of the folder, sorted.
    [[nodiscard]] QStringList languages() const;
    // The language in use ("English" until another one loaded).
    [[nodiscard]] QString current() const { return m_current; }
    [[nodiscard]] const QString& folder() const { return m_folder; }

    // What the menu calls: when name differs from the language in use, stores it through
    // the store function (the settings) and applies it.
    bool selectLanguage(const QString& name);
    // Loads name (unloading the one before). A language that is refused, missing or damaged
    // leaves the program in English and returns false. Emits languageApplied either way, so
    // windows translate themselves again.
    bool applyLanguage(const QString& name);

    // Empties menu and fills it: one checkable item per language, a separator after
    // "English", a check on the language in use. Items call selectLanguage.
    void buildLanguageMenu(QMenu* menu);

    void setStoreFunction(std::function<void(const QString&)> store) { m_store = std::move(store); }

signals:
    void languageApplied(const QString& language);

private:
    ToralUtilities::ITranslator* m_translator;
    QString m_folder;
    QString m_current = QString::fromLatin1(kSourceLanguage);
    std::function<void(const QString&)> m_store;
};

// sizeText with the unit words translated.
[[nodiscard]] QString sizeTextShown(std::int64_t bytes);

} // namespace vx::gui
