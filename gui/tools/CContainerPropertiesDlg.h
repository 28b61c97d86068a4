#pragma once

#include "app/external/IDriveControl.h"
#include "app/tools/ContainerProperties.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <string>
#include <string_view>

namespace Ui {
class CContainerPropertiesDlg;
}

namespace vx::tools {

// "Container properties": the default letter, the password and the cipher of the key slot
// that `properties` has open. A thin window over ContainerProperties: nothing reaches the
// disk before OK; the cipher change runs on a worker behind a progress window.
class CContainerPropertiesDlg final : public QDialog {
    Q_OBJECT
public:
    CContainerPropertiesDlg(ContainerProperties& properties, engine::IDriveControl& engine,
                            bool allowSecretKeyFiles, QWidget* parent = nullptr);
    ~CContainerPropertiesDlg() override;

    void accept() override;

private:
    void changePassword();

    std::unique_ptr<Ui::CContainerPropertiesDlg> m_ui;
    ContainerProperties& m_properties;
    bool m_allowSecretKeyFiles;
};

// Runs a cipher change step (change or finish) on a worker behind the program's progress
// window, owned by `parent`.
CipherChangeResult
runWithProgress(QWidget* parent, const std::function<CipherChangeResult(const CipherChangeProgress&)>& work);

// When the slot `properties` has open waits for an interrupted cipher change to be finished:
// asks kMsgChangePending and finishes it behind the progress window, or shows why it could
// not. True when nothing is pending any more; false after No or a failure.
bool offerToFinishChange(QWidget* parent, ContainerProperties& properties);

// The desktop program's mount flow meets a container with an interrupted change: opens the
// slot that `password` (keyfile folded in) opens and offers to finish its change as the
// properties dialog does. True when the container can be mounted now.
bool finishInterruptedChange(QWidget* parent, const std::string& path, std::string_view password,
                             engine::IDriveControl& engine);

// "Edit container...": asks for the path when it is empty, checks it, asks the password,
// offers to finish an interrupted cipher change, then shows the dialog. True on OK.
bool editContainer(QWidget* parent, const QString& path, engine::IDriveControl& engine,
                   bool allowSecretKeyFiles);

} // namespace vx::tools
