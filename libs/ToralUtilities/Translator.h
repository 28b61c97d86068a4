#pragma once

#include "app/external/ToralUtilities.h"
#include "libs/ToralUtilities/Counted.h"

#include <QMutex>
#include <QTranslator>

class QObject;

namespace ToralUtilities {

// The process's translator: a QTranslator installed into the application while a language
// is loaded, so vx::tr and every QCoreApplication::translate see the same language.
class Translator final : public Counted<ITranslator> {
public:
    bool load(const QString& path) override;
    QString translate(const QString& text) override;
    void translateWindow(QWidget* window, int children, int flags) override;
    void translateMenu(QWidget* menu) override;
    void unload() override;

private:
    QString translateIn(const char* context, const QString& text) const;
    // Translates the text an object shows under `role`, from the source text recorded on the
    // object the first time (or again when the program has changed the text since).
    QString translateRole(QObject* object, const char* role, const QString& shown, const char* context);
    void translateWidget(QWidget* widget, const char* formContext);
    void translateActions(QWidget* widget, const char* formContext, int depth);

    mutable QMutex m_mutex;
    QTranslator* m_language = nullptr;
};

} // namespace ToralUtilities
