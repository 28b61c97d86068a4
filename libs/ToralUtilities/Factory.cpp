/*
 * Gives out the library's objects from a single process-wide factory. Splash, runner and progress
 * objects are built anew on each request and arrive with their first reference. The translator is
 * shared instead, so each caller gets an added reference to the same object.
 */
#include "app/external/ToralUtilities.h"
#include "libs/ToralUtilities/ProgressWindow.h"
#include "libs/ToralUtilities/Splash.h"
#include "libs/ToralUtilities/TaskRunner.h"
#include "libs/ToralUtilities/Translator.h"

namespace ToralUtilities {

namespace {

class Factory final : public IToralFactory {
public:
    ISplash* createSplash() override { return new Splash(); }

    bool getTranslator(ITranslator** out) override {
        if (out == nullptr) {
            return false;
        }
        m_translator->addRef();
        *out = m_translator;
        return true;
    }

    bool createTaskRunner(ITaskRunner** out) override {
        if (out == nullptr) {
            return false;
        }
        *out = new TaskRunner();
        return true;
    }

    bool createProgress(IProgress** out, QWidget* parent) override {
        if (out == nullptr) {
            return false;
        }
        *out = new Progress(parent);
        return true;
    }

private:
    // The factory's own reference keeps it for the whole run.
    Translator* m_translator = new Translator();
};

} // namespace

IToralFactory* getToralFactory() {
    // A function-local static is built once even when threads race for it; nothing deletes it, so
    // it stays usable until the process ends.
    static Factory* factory = new Factory();
    return factory;
}

} // namespace ToralUtilities
