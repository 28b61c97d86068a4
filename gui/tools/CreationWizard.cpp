#include "gui/tools/CreationWizard.h"

#include "app/container/CipherNames.h"
#include "app/core/Settings.h"
#include "app/external/ToralUtilities.h"
#include "app/tools/CreationChecks.h"
#include "gui/core/MessageBox.h"
#include "gui/tools/CGenerateKeyDlg.h"
#include "platform/system/FileSystems.h"
#include "support/widgets/GuiThread.h"
#include "support/widgets/Tr.h"
#include "ui_CreationFileSystemPage.h"
#include "ui_CreationLocationPage.h"
#include "ui_CreationOptionsPage.h"
#include "ui_CreationSecurityPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace vx::tools {
namespace {

template <typename T> T* child(QWidget* page, const char* name) {
    return page->findChild<T*>(QLatin1String(name));
}

QString containerFilter() {
    return vx::tr("Vaultex container (*.vxc)") + QStringLiteral(";;") + vx::tr("All files (*.*)");
}

// The task runner's step sink as the creation sequence sees it.
class BuilderSink final : public ICreationSink {
public:
    explicit BuilderSink(ToralUtilities::IBuilder& builder) : m_builder(builder) {}
    void setText(std::string_view text, std::string_view suffix) override {
        m_builder.setText(vx::tr(std::string(text).c_str()) +
                          QString::fromUtf8(suffix.data(), int(suffix.size())));
    }
    void setPos(int percent) override { m_builder.setPos(percent); }
    void showProgress(bool shown) override { m_builder.showProgress(shown); }
    bool pumpMessages() override { return m_builder.pumpMessages() != 0; }
    bool isCancelled() override { return m_builder.isCancelled(); }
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

CreationWizard::CreationWizard(QWidget* parent, engine::IDriveControl& engine, gui::Settings& settings,
                               const FlashDrive* flashDrive, CreationRun::ErrorText errorText)
    : m_engine(engine), m_appSettings(settings),
      m_flash(flashDrive != nullptr ? std::make_unique<FlashDrive>(*flashDrive) : nullptr),
      m_errorText(std::move(errorText)),
      m_sheet(std::make_unique<support::PageSheet>(this, true, vx::tr("Container creation wizard"), parent)) {
    autogenerateKey(m_settings.key, crypto::systemRandom());
    m_sheet->setObjectName(QStringLiteral("creationWizard"));
    auto add = [this](QWidget* page, const char* name, const char* title, int index) {
        page->setObjectName(QLatin1String(name));
        m_sheet->addPage(page, vx::tr(title), index);
    };
    {
        auto* page = new QWidget;
        Ui::CreationLocationPage().setupUi(page);
        add(page, "locationPage", "Container creation wizard - step 1 of 4 : Location", kLocation);
    }
    {
        auto* page = new QWidget;
        Ui::CreationSecurityPage().setupUi(page);
        add(page, "securityPage", "Container creation wizard - step 2 of 4 : Security", kSecurity);
    }
    {
        auto* page = new QWidget;
        Ui::CreationOptionsPage().setupUi(page);
        add(page, "optionsPage", "Container creation wizard - step 3 of 4 : Options", kOptions);
    }
    {
        auto* page = new QWidget;
        Ui::CreationFileSystemPage().setupUi(page);
        add(page, "fileSystemPage", "Container creation wizard - step 4 of 4 : File system", kFileSystem);
    }
}

CreationWizard::~CreationWizard() = default;

void CreationWizard::onInitPage(int page, QWidget* pageWindow) {
    switch (page) {
    case kLocation:
        initLocation(pageWindow);
        break;
    case kSecurity:
        initSecurity(pageWindow);
        break;
    case kOptions:
        initOptions(pageWindow);
        break;
    case kFileSystem:
        initFileSystem(pageWindow);
        break;
    default:
        break;
    }
}

void CreationWizard::initLocation(QWidget* page) {
    child<QRadioButton>(page, "fileRadio")->setText(vx::tr("File container"));
    child<QRadioButton>(page, "hiddenRadio")->setText(vx::tr("Hidden subcontainer"));
    child<QRadioButton>(page, "ramRadio")->setText(vx::tr("RAM container"));
    child<QLabel>(page, "pathLabel")->setText(vx::tr("Container path"));
    child<QLabel>(page, "sizeLabel")->setText(vx::tr("Container size, MB"));
    auto* size = child<QComboBox>(page, "sizeCombo");
    size->addItems({vx::tr("700 MB (CD700)"), vx::tr("4481 MB (DVD+R)")});
    size->setEditText(QStringLiteral("650"));
    auto* path = child<QLineEdit>(page, "pathEdit");
    if (m_flash) {
        size->setEditText(QString::number(m_flash->freeBytes / kMegabyte));
        path->setText(m_flash->root + QStringLiteral("/NewDisk.vxc"));
    }
    auto* browse = child<QPushButton>(page, "browseButton");
    support::PageSheet::setToolTip(path, vx::tr("Path to container"));
    support::PageSheet::setToolTip(size,
                                   vx::tr("Type or select from drop down list container size, in MB\n"));
    support::PageSheet::setToolTip(browse, vx::tr("Press the button to specify container's path"));
    support::PageSheet::setToolTip(child<QRadioButton>(page, "fileRadio"),
                                   vx::tr("Container, located in disk file"));
    support::PageSheet::setToolTip(child<QRadioButton>(page, "hiddenRadio"),
                                   vx::tr("Subcontainer, located in existing container"));
    support::PageSheet::setToolTip(child<QRadioButton>(page, "ramRadio"),
                                   vx::tr("Container, located in random access memory (RAM)"));
    auto* ram = child<QRadioButton>(page, "ramRadio");
    QObject::connect(ram, &QRadioButton::toggled, page, [path, browse](bool on) {
        path->setEnabled(!on);
        browse->setEnabled(!on);
    });
    QObject::connect(browse, &QPushButton::clicked, page, [page, path] {
        QString chosen;
        if (child<QRadioButton>(page, "hiddenRadio")->isChecked()) {
            chosen = QFileDialog::getOpenFileName(page, QString(), path->text(), containerFilter());
        } else {
            QFileDialog dialog(page, QString(),
                               path->text().isEmpty() ? QStringLiteral("NewDisk.vxc") : path->text(),
                               containerFilter());
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setDefaultSuffix(QStringLiteral("vxc"));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
                chosen = dialog.selectedFiles().first();
            }
        }
        if (!chosen.isEmpty()) {
            path->setText(chosen);
        }
    });
}

void CreationWizard::initSecurity(QWidget* page) {
    child<QLabel>(page, "algorithmLabel")->setText(vx::tr("Encryption algorithm"));
    child<QLabel>(page, "keyStateLabel")->setText(vx::tr("Autogenerated"));
    auto* generate = child<QPushButton>(page, "generateButton");
    generate->setText(vx::tr("Generate manually..."));
    auto* warning = child<QLabel>(page, "warningLabel");
    warning->setText(
        vx::tr("It is highly recommended to generate key manually. Autogenerated key may be weak"));
    warning->setStyleSheet(QStringLiteral("color: rgb(220, 0, 0);"));
    child<QLabel>(page, "passwordLabel")->setText(vx::tr("Password"));
    child<QLabel>(page, "confirmationLabel")->setText(vx::tr("Confirm password"));
    child<QLabel>(page, "keyfileLabel")->setText(vx::tr("Secret keyfile"));
    auto* algorithms = child<QComboBox>(page, "algorithmCombo");
    for (const auto& [id, name] : gui::cipherLongNames()) {
        algorithms->addItem(vx::tr(name.c_str()), static_cast<uint>(id));
    }
    const bool ram = m_settings.kind == ContainerKind::Ram;
    algorithms->setCurrentIndex(algorithms->findData(static_cast<uint>(ram ? CIPHER_NONE : CIPHER_AES256)));
    support::PageSheet::setToolTip(algorithms, vx::tr("Select cryptographic algorithm from drop down list"));
    support::PageSheet::setToolTip(generate, vx::tr("Press button to generate security key manually"));
    support::PageSheet::setToolTip(child<QLineEdit>(page, "passwordEdit"), vx::tr("Enter security password"));
    support::PageSheet::setToolTip(child<QLineEdit>(page, "confirmationEdit"),
                                   vx::tr("Confirm security password"));
    const QString keyfileTip =
        vx::tr("Specify security keyfile to add extra protection to container\nThe specified "
               "keyfile will be required when container is being mounted");
    support::PageSheet::setToolTip(child<QLineEdit>(page, "keyfileEdit"), keyfileTip);
    support::PageSheet::setToolTip(child<QPushButton>(page, "keyfileBrowseButton"), keyfileTip);
    const bool keyfiles = m_appSettings.allowSecretKeyFiles;
    child<QLabel>(page, "keyfileLabel")->setVisible(keyfiles);
    child<QLineEdit>(page, "keyfileEdit")->setVisible(keyfiles);
    child<QPushButton>(page, "keyfileBrowseButton")->setVisible(keyfiles);
    QObject::connect(algorithms, &QComboBox::currentIndexChanged, page,
                     [this, page] { updateSecurityControls(page); });
    QObject::connect(generate, &QPushButton::clicked, page, [this, page, warning] {
        SecureBuffer key;
        if (generateKeyManually(page, key)) {
            m_settings.key = std::move(key);
            child<QLabel>(page, "keyStateLabel")->setText(vx::tr("Generated"));
            warning->hide();
        }
    });
    QObject::connect(child<QPushButton>(page, "keyfileBrowseButton"), &QPushButton::clicked, page, [page] {
        const QString chosen =
            QFileDialog::getOpenFileName(page, QString(), QString(), vx::tr("All files (*.*)"));
        if (!chosen.isEmpty()) {
            child<QLineEdit>(page, "keyfileEdit")->setText(chosen);
        }
    });
    updateSecurityControls(page);
}

void CreationWizard::updateSecurityControls(QWidget* page) {
    const bool encrypted = child<QComboBox>(page, "algorithmCombo")->currentData().toUInt() != CIPHER_NONE;
    for (const char* name : {"passwordEdit", "confirmationEdit", "keyfileEdit"}) {
        child<QLineEdit>(page, name)->setEnabled(encrypted);
    }
    child<QPushButton>(page, "generateButton")->setEnabled(encrypted);
    child<QPushButton>(page, "keyfileBrowseButton")->setEnabled(encrypted);
    child<QLabel>(page, "warningLabel")->setEnabled(encrypted);
}

void CreationWizard::initOptions(QWidget* page) {
    child<QLabel>(page, "letterLabel")->setText(vx::tr("Disk letter"));
    auto* letters = child<QComboBox>(page, "letterCombo");
    letters->addItem(vx::tr("First free letter"), 0);
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (!m_engine.isLetterInUse(letter)) {
            letters->addItem(QStringLiteral("%1:").arg(QChar(letter)), int(letter));
        }
    }
    struct Box {
        const char* name;
        const char* text;
        const char* tip;
        bool checked;
    };
    const Box boxes[] = {
        {"fillCheck", "Fill with random data", "Fill container with random data (Recommended option)", true},
        {"mountAfterCheck", "Mount after creation", "Mount container after creation", true},
        {"startupCheck", "Mount at startup", "Mount container at login", false},
        {"favoritesCheck", "Add to favorites list", "Add container to favorites list", true},
    };
    for (const Box& box : boxes) {
        auto* check = child<QCheckBox>(page, box.name);
        check->setText(vx::tr(box.text));
        check->setChecked(box.checked);
        support::PageSheet::setToolTip(check, vx::tr(box.tip));
    }
    support::PageSheet::setToolTip(letters, vx::tr("Select drive letter from drop down list"));
}

bool CreationWizard::onActivatePage(int page, QWidget* pageWindow) {
    if (page == kOptions) {
        const bool ram = m_settings.kind == ContainerKind::Ram;
        if (ram) {
            child<QCheckBox>(pageWindow, "favoritesCheck")->setChecked(false);
        }
        for (const char* name : {"fillCheck", "mountAfterCheck", "startupCheck", "favoritesCheck"}) {
            child<QCheckBox>(pageWindow, name)->setEnabled(!ram);
        }
    }
    return true;
}

void CreationWizard::initFileSystem(QWidget* page) {
    child<QLabel>(page, "fileSystemLabel")->setText(vx::tr("File system"));
    child<QLabel>(page, "labelLabel")->setText(vx::tr("Volume label"));
    auto* list = child<QComboBox>(page, "fileSystemCombo");
    // Only what this machine can make and mount; the list text goes to the engine as the
    // choice (fileSystemName takes its first word).
    const auto offered = platform::offeredFileSystems(platform::thisMachine());
    for (const auto& choice : offered) {
        list->addItem(vx::tr(choice.text), QString::fromLatin1(choice.text));
    }
    list->setCurrentIndex(platform::preferredChoice(offered));
    child<QLineEdit>(page, "labelEdit")->setText(QStringLiteral("NEW DISK"));
    support::PageSheet::setToolTip(list, vx::tr("Select file system from drop down list"));
    support::PageSheet::setToolTip(child<QLineEdit>(page, "labelEdit"),
                                   vx::tr("Specify volume label of container's virtual disk"));
}

bool CreationWizard::onLeavePage(int page, QWidget* pageWindow) {
    PageCheck check;
    switch (page) {
    case kLocation:
        m_settings.kind = child<QRadioButton>(pageWindow, "ramRadio")->isChecked() ? ContainerKind::Ram
                          : child<QRadioButton>(pageWindow, "hiddenRadio")->isChecked()
                              ? ContainerKind::Hidden
                              : ContainerKind::File;
        m_settings.path = child<QLineEdit>(pageWindow, "pathEdit")->text().toStdString();
        m_settings.sizeMb =
            sizeFromText(child<QComboBox>(pageWindow, "sizeCombo")->currentText().toStdString());
        check = checkLocation(m_settings);
        break;
    case kSecurity:
        m_settings.cipherId = child<QComboBox>(pageWindow, "algorithmCombo")->currentData().toUInt();
        m_settings.password =
            SecureBuffer::fromText(child<QLineEdit>(pageWindow, "passwordEdit")->text().toStdString());
        m_settings.confirmation =
            SecureBuffer::fromText(child<QLineEdit>(pageWindow, "confirmationEdit")->text().toStdString());
        m_settings.keyfile = child<QLineEdit>(pageWindow, "keyfileEdit")->text().toStdString();
        check = checkSecurity(m_settings, m_engine, m_appSettings.allowWeakPasswords);
        if (m_settings.cipherId == CIPHER_NONE) {
            child<QLineEdit>(pageWindow, "passwordEdit")->clear();
            child<QLineEdit>(pageWindow, "confirmationEdit")->clear();
        }
        break;
    case kOptions:
        m_settings.letter =
            static_cast<char>(child<QComboBox>(pageWindow, "letterCombo")->currentData().toInt());
        m_settings.fillRandom = child<QCheckBox>(pageWindow, "fillCheck")->isChecked();
        m_settings.mountAfter = child<QCheckBox>(pageWindow, "mountAfterCheck")->isChecked();
        m_settings.mountAtStartup = child<QCheckBox>(pageWindow, "startupCheck")->isChecked();
        m_settings.addToFavorites = child<QCheckBox>(pageWindow, "favoritesCheck")->isChecked();
        break;
    case kFileSystem:
        m_settings.fileSystem =
            child<QComboBox>(pageWindow, "fileSystemCombo")->currentData().toString().toStdString();
        m_settings.label = child<QLineEdit>(pageWindow, "labelEdit")->text().toStdString();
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

bool CreationWizard::runCreation(QWidget* owner) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CreationRun run(m_engine, m_settings, m_errorText);
    ToralUtilities::ITaskRunner* runner = nullptr;
    int result = 0;
    if (ToralUtilities::getToralFactory()->createTaskRunner(&runner) && runner != nullptr) {
        for (CreationStep& step : run.steps()) {
            runner->addStep(vx::tr(step.caption), [fn = step.run](ToralUtilities::IBuilder& builder) {
                BuilderSink sink(builder);
                return fn(sink);
            });
        }
        runner->setCancelQuestion(vx::tr("Are you sure you want to cancel operation ?"));
        result = runner->run(owner, vx::tr("Creating container..."));
        runner->release();
    }
    if (result != 1) {
        run.undo();
    } else if (m_settings.kind != ContainerKind::Ram) {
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
    QApplication::restoreOverrideCursor();
    return result == 1;
}

bool runCreationWizard(QWidget* parent, engine::IDriveControl& engine, gui::Settings& settings,
                       const FlashDrive* flashDrive, CreationRun::ErrorText errorText) {
    CreationWizard wizard(parent, engine, settings, flashDrive, std::move(errorText));
    return wizard.sheet().run() == QDialog::Accepted;
}

} // namespace vx::tools
