/*
 * Runs both file commands, encrypting and decrypting, through one routine that takes the direction
 * as a value. The GUI thread asks for the input, the password and the output in that order, and an
 * empty path or a declined password dialog ends the command without a message. The work then runs
 * on a worker thread, which leaves its outcome in a local result that the GUI thread reads
 * afterwards. The owner named in that result decides whether a failure is shown over the progress
 * window or after it has closed.
 */
#include "gui/utilities/FileEncryption.h"

#include "gui/core/DialogHelpers.h"
#include "gui/core/MessageBox.h"
#include "gui/core/PasswordPrompts.h"
#include "gui/utilities/ToolProgressWindow.h"
#include "support/widgets/Tr.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

namespace vx::gui {
namespace {

QString allFilesFilter() {
    return vx::tr("All files (*)");
}

// The window failures before the run belong to: the active window, else the owner.
QWidget* activeOr(QWidget* owner) {
    QWidget* active = QApplication::activeWindow();
    return active != nullptr ? active : owner;
}

// An input the tool can read: an existing regular file we may open. Folders, devices and
// unreadable files are refused here, before the save dialog, as the tool would refuse them.
bool readableInput(const QString& path) {
    // The type is tested before opening, because opening a named pipe for reading can wait for a
    // writer.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        return false;
    }
    // Permission is tested by really opening the file; it closes again when the function returns.
    QFile file(path);
    return file.open(QIODevice::ReadOnly);
}

enum class Direction { Encrypt, Decrypt };

void runFileCommand(Direction direction, QWidget* owner, const FileToolPrompts& prompts,
                    const utilities::FileToolOptions& options) {
    const QString input = prompts.openPath(owner);
    if (input.isEmpty()) {
        return;
    }
    // Decryption uses this one buffer for both the check and the run, so the password is asked for
    // once.
    SecureBuffer password;
    const bool entered = direction == Direction::Encrypt ? prompts.newPassword(owner, password)
                                                         : prompts.password(owner, password);
    if (!entered) {
        return;
    }
    if (!readableInput(input)) {
        showError(activeOr(owner), toolText(utilities::kMsgCanNotReadFile));
        return;
    }
    if (direction == Direction::Decrypt) {
        // A wrong password is told before the user picks where the output goes.
        const utilities::ToolResult check = utilities::checkFilePassword(localPath(input), password, options);
        if (!check.ok()) {
            showError(activeOr(owner), toolText(check.message));
            return;
        }
    }
    // The input path goes along as the suggestion, so the default dialog starts from the input's
    // folder and name.
    const QString output = prompts.savePath(owner, input);
    if (output.isEmpty()) {
        return;
    }
    // An output file cannot take the place of a folder, so this is refused before any progress
    // window appears.
    if (QFileInfo(output).isDir()) {
        showError(activeOr(owner), toolText(utilities::kMsgCanNotCreateFile));
        return;
    }

    ToolProgressWindow window(owner);
    window.setCaptionText(toolText(direction == Direction::Encrypt ? utilities::kCaptionEncrypting
                                                                   : utilities::kCaptionDecrypting));
    // The callbacks below capture these locals by reference, so runOffGuiThread must not return
    // before the worker and the closing callback are done. The result is also read right after it.
    utilities::ToolResult result;
    const std::string in = localPath(input);
    const std::string out = localPath(output);
    WorkerProgress progress(window);
    // A message that belongs to the progress window is shown while it still shows.
    const WorkWindow shown = window.whileWorking([&] {
        if (!result.ok() && !result.cancelled() && result.owner == utilities::MessageOwner::ProgressWindow) {
            showError(&window, toolText(result.message));
        }
    });
    runOffGuiThread(shown, [&] {
        result = direction == Direction::Encrypt
                     ? utilities::encryptFile(in, out, password, progress, options)
                     : utilities::decryptFile(in, out, password, progress, options);
    });
    // The progress window has closed by now, so the message goes over whichever window is active.
    // A cancelled run gets no failure message, neither here nor before closing.
    if (!result.ok() && !result.cancelled() && result.owner == utilities::MessageOwner::ActiveWindow) {
        showError(activeOr(owner), toolText(result.message));
    }
    if (result.ok()) {
        messageBoxFor(activeOr(owner),
                      (direction == Direction::Encrypt ? vx::tr("The file was encrypted to:\n%1")
                                                       : vx::tr("The file was decrypted to:\n%1"))
                          .arg(output),
                      vx::tr("Vaultex"), mb::kOk | mb::kIconInformation);
    }
}

} // namespace

FileToolPrompts defaultFileToolPrompts() {
    FileToolPrompts prompts;
    prompts.openPath = [](QWidget* owner) {
        return QFileDialog::getOpenFileName(owner, QString(), QString(), allFilesFilter());
    };
    // QFileDialog asks before replacing an existing file.
    prompts.savePath = [](QWidget* owner, const QString& suggested) {
        return QFileDialog::getSaveFileName(owner, QString(), suggested, allFilesFilter());
    };
    // The dialog call also wants a place for a keyfile. The field is not shown and the string is
    // dropped, so only the password reaches the tool.
    prompts.newPassword = [](QWidget* owner, SecureBuffer& password) {
        std::string keyfile;
        return askNewPassword(owner, {/*checkRules=*/false, /*showKeyfile=*/false, false}, password, keyfile);
    };
    prompts.password = [](QWidget* owner, SecureBuffer& password) { return askPassword(owner, password); };
    return prompts;
}

void encryptFileCommand(QWidget* owner, const FileToolPrompts& prompts,
                        const utilities::FileToolOptions& options) {
    runFileCommand(Direction::Encrypt, owner, prompts, options);
}

void decryptFileCommand(QWidget* owner, const FileToolPrompts& prompts,
                        const utilities::FileToolOptions& options) {
    runFileCommand(Direction::Decrypt, owner, prompts, options);
}

} // namespace vx::gui
