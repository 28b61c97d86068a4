/*
 * Runs the modal dialogs that format a disk, show its properties and defragment it, each blocking
 * its caller until the user is done. Formatting goes through the engine inside a progress window's
 * worker, with a small sink carrying percentages one way and cancellation the other. Defragmenting
 * starts an external tool whose output is shown live and whose life ends with its dialog. Callers
 * can ask first whether that tool applies to a file system.
 */
#include "gui/core/DiskTools.h"

#include "app/container/CipherNames.h"
#include "app/external/ToralUtilities.h"
#include "gui/core/DesktopTexts.h"
#include "gui/core/Language.h"
#include "gui/core/MessageBox.h"
#include "platform/system/FileSystems.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QVBoxLayout>
#include <atomic>

namespace vx::gui {

namespace {

// Given to findExecutable as the complete search list, so the user's PATH has no say in which
// program is started.
const QStringList kSystemFolders{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                 QStringLiteral("/usr/bin"), QStringLiteral("/bin")};

// Adapts the engine's format callbacks to the progress window. It holds only a reference, so it
// must not outlive the window; the format worker keeps it on its stack for one call.
class ProgressSink : public engine::IFormatProgress {
public:
    explicit ProgressSink(ToralUtilities::IProgress& window) : m_window(window) {}
    bool onPercent(int percent) override {
        m_window.setPos(percent);
        // The return value is how a cancel reaches the engine: true while the format may go on,
        // false once the window has been cancelled.
        return !m_window.isCancelled();
    }
    void onTick() override {}

private:
    ToralUtilities::IProgress& m_window;
};

} // namespace

// The order of the offered list must be kept, because the format dialog applies the index from
// preferredChoice to a combo box filled from these names.
QStringList formattableFileSystems() {
    QStringList names;
    for (const auto& choice : platform::offeredFileSystems(platform::thisMachine())) {
        names << QString::fromLatin1(choice.name);
    }
    return names;
}

void runFormatDialog(QWidget* parent, engine::IDriveControl& engine, const engine::MountEngineFunctions& api,
                     const DiskRow& disk) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("formatDialog"));
    dialog.setWindowTitle(vx::tr("Format...") + QLatin1Char(' ') + QString::fromStdString(disk.name));
    auto* layout = new QFormLayout(&dialog);
    auto* fileSystem = new QComboBox(&dialog);
    fileSystem->setObjectName(QStringLiteral("fileSystemCombo"));
    fileSystem->addItems(formattableFileSystems());
    fileSystem->setCurrentIndex(
        platform::preferredChoice(platform::offeredFileSystems(platform::thisMachine())));
    auto* label = new QLineEdit(&dialog);
    label->setObjectName(QStringLiteral("labelEdit"));
    label->setMaxLength(16);
    layout->addRow(vx::tr("File system"), fileSystem);
    layout->addRow(vx::tr("Volume label"), label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(vx::tr("Format..."));
    buttons->button(QDialogButtonBox::Cancel)->setText(vx::tr("Cancel"));
    layout->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Up to here nothing has touched the disk, so leaving the dialog by Cancel has no effect.
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }

    ToralUtilities::IProgress* window = nullptr;
    if (!ToralUtilities::getToralFactory()->createProgress(&window, parent) || window == nullptr) {
        return;
    }
    window->setCaption(vx::tr("Format...") + QLatin1Char(' ') + QString::fromStdString(disk.name));
    window->setText(vx::tr("Formatting..."));
    window->setRange(0, 100);
    // The choices are copied out of the widgets first, so that the worker handles plain strings
    // and no dialog controls.
    const std::string name = fileSystem->currentText().toStdString();
    const std::string text = label->text().toStdString();
    bool ok = false;
    std::string failure;
    // The worker writes ok and failure through references to locals that are read further down, so
    // this relies on runWorker returning only after the work has ended.
    window->runWorker([&](ToralUtilities::IProgress& progress) {
        ProgressSink sink(progress);
        ok = engine.formatDisk(disk.letter, name, text, &sink);
        if (!ok) {
            // The error is fetched straight after the failed call, before another engine call
            // could replace it.
            failure = api.getErrorDescription(api.getLastError());
        }
    });
    // Read before release(), after which the window must not be used.
    const bool cancelled = window->isCancelled();
    window->release();
    // A format stopped by the user is no error to report: with ok false and cancelled true, no
    // message appears.
    if (!ok && !cancelled) {
        messageBoxFor(parent, QString::fromStdString(failure), vx::tr("Error"), mb::kOk | mb::kIconError);
    }
}

void showDiskProperties(QWidget* parent, const DiskRow& disk) {
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("propertiesDialog"));
    dialog.setWindowTitle(vx::tr("Properties...") + QLatin1Char(' ') + QString::fromStdString(disk.name));
    auto* layout = new QFormLayout(&dialog);
    const QString mountPoint = QString::fromStdString(disk.mountPoint);
    QStorageInfo storage(mountPoint);
    // For a plain folder QStorageInfo describes the file system that holds it, so the root path is
    // compared too. If /media/x is not mounted, rootPath() may be "/", which differs, and the
    // host's figures are not shown as the disk's.
    const bool mounted =
        !mountPoint.isEmpty() && storage.isValid() && storage.isReady() && storage.rootPath() == mountPoint;
    const auto& ciphers = cipherLongNames();
    const auto cipher = ciphers.find(disk.cipherId);
    // Titles are source texts translated here; values arrive ready to show.
    const auto row = [&](const char* title, const QString& value) {
        auto* text = new QLabel(value, &dialog);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addRow(vx::tr(title), text);
    };
    row("Disk", QString::fromStdString(disk.name));
    row("Location",
        disk.kind == engine::kDiskKindRam ? vx::tr("RAM") : QString::fromStdString(disk.containerPath));
    row("Mount point", mountPoint);
    row("File system", mounted && !disk.fileSystem.empty() ? QString::fromStdString(disk.fileSystem)
                                                           : vx::tr("not formatted"));
    row("Volume label", mounted ? storage.name() : QString());
    row("Size", sizeTextShown(static_cast<std::int64_t>(disk.size)));
    if (mounted) {
        // Used space is total minus free: 1000 bytes in total with 300 free gives 700. Taking
        // bytesFree() in both rows makes them add up to the file system's total, which can be
        // below the disk size shown above.
        row("Used space", sizeTextShown(storage.bytesTotal() - storage.bytesFree()));
        row("Free space", sizeTextShown(storage.bytesFree()));
    }
    // A cipher id missing from the table gives an empty value; the end iterator is never
    // dereferenced.
    row("Encryption", cipher != ciphers.end() ? vx::tr(cipher->second.c_str()) : QString());
    row("Access", disk.readOnly ? vx::tr("Read only") : vx::tr("Full"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->button(QDialogButtonBox::Close)->setText(vx::tr("Close"));
    layout->addRow(buttons);
    // A Close button has the reject role, so it is rejected, not accepted, that has to end the
    // dialog.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    dialog.exec();
}

QString defragmenterPath() {
    return QStandardPaths::findExecutable(QStringLiteral("e4defrag"), kSystemFolders);
}

bool defragmenterAvailable(const std::string& fileSystem) {
    // Looked up once per process, so a tool installed later is noticed only after a restart.
    // runDefragmenter searches afresh and so copes with a tool removed in the meantime.
    static const bool installed = !defragmenterPath().isEmpty();
    return installed && fileSystem == "ext4";
}

void runDefragmenter(QWidget* parent, const DiskRow& disk) {
    const QString tool = defragmenterPath();
    if (tool.isEmpty() || disk.mountPoint.empty()) {
        return;
    }
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("defragmentDialog"));
    dialog.setWindowTitle(vx::tr("Defragment...") + QLatin1Char(' ') + QString::fromStdString(disk.name));
    dialog.resize(600, 400);
    auto* layout = new QVBoxLayout(&dialog);
    auto* output = new QPlainTextEdit(&dialog);
    output->setReadOnly(true);
    layout->addWidget(output);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    buttons->button(QDialogButtonBox::Close)->setText(vx::tr("Close"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // The tool gets the mount point as one argument; nothing passes through a shell.
    QProcess process;
    // Error output is merged in, so the tool's complaints appear in the same box as its normal
    // output.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The trailing newline is trimmed because appendPlainText starts a new paragraph itself.
    QObject::connect(&process, &QProcess::readyRead, &dialog,
                     [&] { output->appendPlainText(QString::fromLocal8Bit(process.readAll()).trimmed()); });
    // start() does not wait for the tool; the event loop of dialog.exec() delivers its output
    // while the dialog is open.
    process.start(tool, {QStringLiteral("-v"), QString::fromStdString(disk.mountPoint)});
    dialog.exec();
    // Closing the dialog also stops a tool still at work. The wait of up to 2 s lets the killed
    // process end before the QProcess is destroyed; one that has finished or never started skips
    // this.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(2000);
    }
}

} // namespace vx::gui
