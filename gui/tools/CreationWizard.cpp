/*
 * Leads the user through the settings of a new container and then creates it. Pages store their
 * controls into the shared m_settings as they are left, and the checks there decide whether the
 * sheet may go on; later pages rely on what earlier ones stored. Finishing hands m_settings to a
 * CreationRun, whose steps are executed by a task runner and report through BuilderSink. A run
 * that does not succeed is undone, while a successful one may be entered among the favorites and
 * start-up containers.
 */
#include "gui/tools/CreationWizard.h"

#include "app/core/Settings.h"
#include "app/external/ToralUtilities.h"
#include "app/tools/CreationChecks.h"
#include "gui/core/MessageBox.h"
#include "support/widgets/GuiThread.h"
#include "support/widgets/Tr.h"

#include <QApplication>

namespace vx::tools {
namespace {

// The task runner's step sink as the creation sequence sees it.
class BuilderSink final : public ICreationSink {
public:
    // Holds a reference to the builder, so a sink must not outlive the step it was made for.
    explicit BuilderSink(ToralUtilities::IBuilder& builder) : m_builder(builder) {}
    void setText(std::string_view text, std::string_view suffix) override {
        // The text is translated, but the suffix is appended as it is, for parts that have no
        // translation.
        m_builder.setText(vx::tr(std::string(text).c_str()) +
                          QString::fromUtf8(suffix.data(), int(suffix.size())));
    }
    void setPos(int percent) override { m_builder.setPos(percent); }
    void showProgress(bool shown) override { m_builder.showProgress(shown); }
    bool pumpMessages() override { return m_builder.pumpMessages() != 0; }
    bool isCancelled() override { return m_builder.isCancelled(); }
    // The detail takes the place of %s in the translated message. "A: %s" with "B" reads "A: B"; a
    // plain "A" gets B on a second line, and with an empty detail it stays "A".
    void showError(std::string_view message, std::string_view detail) override {
        QString text = vx::tr(std::string(message).c_str());
        const QString why = vx::tr(std::string(detail).c_str());
        if (text.contains(QStringLiteral("%s"))) {
            text.replace(QStringLiteral("%s"), why);
        } else if (!why.isEmpty()) {
            text += QLatin1Char('\n') + why; // a message without a place for it: why follows
        }
        (void)gui::messageBoxFor(m_builder.getWindow(), text, vx::tr("Error"),
                                 gui::mb::kOk | gui::mb::kIconError);
    }

private:
    ToralUtilities::IBuilder& m_builder;
};

void showCheck(QWidget* page, const PageCheck& check) {
    (void)gui::messageBoxFor(page, vx::tr(check.message.c_str()), vx::tr("Error"),
                             gui::mb::kOk | (check.errorIcon ? gui::mb::kIconError : gui::mb::kIconWarning));
}

} // namespace

// The flash drive is copied, so the caller's may be a local; engine and settings are kept by
// reference and must outlive the wizard.
CreationWizard::CreationWizard(QWidget* parent, engine::IDriveControl& engine, gui::Settings& settings,
                               const FlashDrive* flashDrive, CreationRun::ErrorText errorText)
    : m_engine(engine), m_appSettings(settings),
      m_flash(flashDrive != nullptr ? std::make_unique<FlashDrive>(*flashDrive) : nullptr),
      m_errorText(std::move(errorText)),
      m_sheet(std::make_unique<support::PageSheet>(this, true, vx::tr("Container creation wizard"), parent)) {
    // Put in place before any page exists, so a key is there even if the user never opens the
    // manual generation, which replaces this same m_settings.key.
    autogenerateKey(m_settings.key, crypto::systemRandom());
    m_sheet->setObjectName(QStringLiteral("creationWizard"));
    // The index given to addPage is the number that comes back as page in the handlers below, so
    // each page has to be added under its own constant.
    auto add = [this](auto* page, const char* name, const char* title, int index) {
        page->setObjectName(QLatin1String(name));
        m_sheet->addPage(page, vx::tr(title), index);
        return page;
    };
    m_location = add(new CreationLocationPage, "locationPage",
                     "Container creation wizard - step 1 of 4 : Location", kLocation);
    m_security = add(new CreationSecurityPage, "securityPage",
                     "Container creation wizard - step 2 of 4 : Security", kSecurity);
    m_options = add(new CreationOptionsPage, "optionsPage",
                    "Container creation wizard - step 3 of 4 : Options", kOptions);
    m_fileSystem = add(new CreationFileSystemPage, "fileSystemPage",
                       "Container creation wizard - step 4 of 4 : File system", kFileSystem);
}

CreationWizard::~CreationWizard() = default;

void CreationWizard::onInitPage(int page, QWidget* /*pageWindow*/) {
    switch (page) {
    case kLocation:
        m_location->init(m_flash.get());
        break;
    case kSecurity:
        // The kind is already known here because leaving the location page stored it.
        m_security->init(m_settings.kind, m_appSettings.allowSecretKeyFiles, m_settings.key);
        break;
    case kOptions:
        m_options->init(m_engine);
        break;
    case kFileSystem:
        m_fileSystem->init();
        break;
    default:
        break;
    }
}

bool CreationWizard::onActivatePage(int page, QWidget* /*pageWindow*/) {
    // Done on activation rather than in init(), since the user can go back to step 1 and choose
    // another kind after this page was filled.
    if (page == kOptions) {
        m_options->activate(m_settings.kind);
    }
    return true;
}

// Storing comes before checking, because the checks read m_settings and not the controls. Values
// that are refused stay there until the page is left again and stores anew. The options and file
// system pages have no check, so the untouched PageCheck lets them pass.
bool CreationWizard::onLeavePage(int page, QWidget* pageWindow) {
    PageCheck check;
    switch (page) {
    case kLocation:
        m_location->store(m_settings);
        check = checkLocation(m_settings);
        break;
    case kSecurity:
        m_security->store(m_settings);
        check = checkSecurity(m_settings, m_engine, m_appSettings.allowWeakPasswords);
        // Done after store() has read the boxes, whatever the check says.
        if (m_settings.cipherId == CIPHER_NONE) {
            m_security->clearPasswords();
        }
        break;
    case kOptions:
        m_options->store(m_settings);
        break;
    case kFileSystem:
        m_fileSystem->store(m_settings);
        break;
    default:
        break;
    }
    if (!check.ok()) {
        showCheck(pageWindow, check);
        return false;
    }
    return true;
}

bool CreationWizard::onFinish() {
    return runCreation(m_sheet.get());
}

// Success is exactly a result of 1. The initial 0 also covers a task runner that could not be
// created, so undo() must cope with a run in which no step was started.
bool CreationWizard::runCreation(QWidget* owner) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CreationRun run(m_engine, m_settings, m_errorText);
    ToralUtilities::ITaskRunner* runner = nullptr;
    int result = 0;
    if (ToralUtilities::getToralFactory()->createTaskRunner(&runner) && runner != nullptr) {
        for (CreationStep& step : run.steps()) {
            // step.run is copied into the lambda, so the runner does not depend on the loop
            // variable. Each step gets a new sink around the builder it is called with.
            runner->addStep(vx::tr(step.caption), [fn = step.run](ToralUtilities::IBuilder& builder) {
                BuilderSink sink(builder);
                return fn(sink);
            });
        }
        runner->setCancelQuestion(vx::tr("Are you sure you want to cancel operation ?"));
        result = runner->run(owner, vx::tr("Creating container..."));
        // Released after run() has returned; the runner must not be touched from here on.
        runner->release();
    }
    if (result != 1) {
        // Reached after a failure and after a cancelled run alike, to take back what the steps had
        // done so far.
        run.undo();
    } else if (m_settings.kind != ContainerKind::Ram) {
        // The test for an existing entry avoids adding the same path to the favorites twice. A RAM
        // container does not get here, whatever its flags say.
        if (m_settings.addToFavorites && !m_appSettings.isFavorite(m_settings.path)) {
            (void)m_appSettings.addFavorite(m_settings.path);
        }
        if (m_settings.mountAtStartup) {
            (void)m_appSettings.addStartup(m_settings.path);
        }
        if (m_settings.addToFavorites || m_settings.mountAtStartup) {
            // Saving applies the containers' protection: a request to the service.
            (void)runOffGuiThread(quietWork(), [this] { return m_appSettings.save(); });
        }
    }
    // Qt stacks override cursors, so this must match the call at the top; an early return in
    // between would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
    // Creation alone decides the answer: trouble with the favorites or with saving does not turn a
    // created container into a failure.
    return result == 1;
}

bool runCreationWizard(QWidget* parent, engine::IDriveControl& engine, gui::Settings& settings,
                       const FlashDrive* flashDrive, CreationRun::ErrorText errorText) {
    // The wizard lives on this stack frame for as long as its sheet runs, which keeps the
    // references taken above valid.
    CreationWizard wizard(parent, engine, settings, flashDrive, std::move(errorText));
    return wizard.sheet().run() == QDialog::Accepted;
}

} // namespace vx::tools
