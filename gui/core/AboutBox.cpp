/*
 * Collects facts about the machine and builds the About dialog from them. The two steps are
 * separate: machineAboutFacts reads the system and leaves driverVersion empty for the caller to
 * fill, while createAboutBox shows just what it is handed, so fixed facts give a fixed dialog. A
 * fact that could not be read stays 0 and is shown as a dash.
 */
#include "gui/core/AboutBox.h"

#include "gui/core/Language.h"
#include "support/widgets/Tr.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStorageInfo>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vx::gui {
namespace {

// A "Name:  value kB" line of /proc/meminfo, in bytes.
std::uint64_t memInfoValue(const QByteArray& text, const char* name) {
    // For the line "MemTotal:   2048 kB" the name is cut off, simplified() leaves "2048 kB", and
    // the first field times 1024 gives 2097152. A missing line or a field that is no number gives
    // 0, which means unknown.
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(name)) {
            const QList<QByteArray> fields =
                line.mid(static_cast<int>(qstrlen(name))).simplified().split(' ');
            return fields.isEmpty() ? 0 : fields.front().toULongLong() * 1024;
        }
    }
    return 0;
}

QLabel* textLabel(const QString& text, QWidget* parent) {
    // The label keeps Qt's automatic text format: the tags on the General tab make it rich text,
    // while the System info text has none and breaks its lines with '\n'.
    auto* label = new QLabel(text, parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

} // namespace

AboutFacts machineAboutFacts() {
    AboutFacts facts;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QByteArray text = meminfo.readAll();
        facts.totalMemory = memInfoValue(text, "MemTotal:");
        facts.availableMemory = memInfoValue(text, "MemAvailable:");
    }
    const QStorageInfo storage(QDir::currentPath());
    // bytesAvailable() is -1 for an invalid storage, which the cast would turn into an enormous
    // size.
    if (storage.isValid()) {
        facts.freeSpace = static_cast<std::uint64_t>(storage.bytesAvailable());
    }
    return facts;
}

QDialog* createAboutBox(QWidget* parent, const AboutFacts& facts, const QPixmap& icon) {
    // Every widget below has the dialog as its direct or indirect parent, so deleting the dialog
    // frees them all.
    auto* dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("aboutBox"));
    dialog->setWindowTitle(vx::tr("About..."));
    auto* layout = new QVBoxLayout(dialog);
    auto* tabs = new QTabWidget(dialog);
    tabs->setObjectName(QStringLiteral("aboutTabs"));
    layout->addWidget(tabs);

    auto* general = new QWidget(tabs);
    auto* generalLayout = new QHBoxLayout(general);
    auto* picture = new QLabel(general);
    picture->setPixmap(icon);
    picture->setAlignment(Qt::AlignTop);
    generalLayout->addWidget(picture);
    QString text = QStringLiteral("<b>Vaultex 2.02</b><br>") +
                   vx::tr("Encrypted containers for your private files.") + QStringLiteral("<br><br>");
    // No version means that the driver is not running, and the text says that instead.
    text += facts.driverVersion ? vx::tr("Kernel driver version: %1.%2")
                                      .arg(facts.driverVersion->first)
                                      .arg(facts.driverVersion->second)
                                : vx::tr("Disk driver is not running.");
    generalLayout->addWidget(textLabel(text, general), 1);
    tabs->addTab(general, vx::tr("General"));

    auto* system = new QWidget(tabs);
    auto* systemLayout = new QVBoxLayout(system);
    // Turns 0 into "-", so an unknown value does not read as a real amount; a disk with no free
    // space shows the same.
    const auto size = [](std::uint64_t bytes) {
        return bytes == 0 ? QStringLiteral("-") : sizeTextShown(static_cast<std::int64_t>(bytes));
    };
    systemLayout->addWidget(
        textLabel(vx::tr("Total physical memory: %1").arg(size(facts.totalMemory)) + QLatin1Char('\n') +
                      vx::tr("Available physical memory: %1").arg(size(facts.availableMemory)) +
                      QLatin1Char('\n') +
                      vx::tr("Free space of the current drive: %1").arg(size(facts.freeSpace)),
                  system),
        1);
    tabs->addTab(system, vx::tr("System info"));

    auto* additional = new QWidget(tabs);
    auto* additionalLayout = new QVBoxLayout(additional);
    additionalLayout->addWidget(textLabel(QStringLiteral("© Norvane"), additional), 1);
    tabs->addTab(additional, vx::tr("Additional"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, dialog);
    // Replaces Qt's own caption so that the button follows the program's language.
    buttons->button(QDialogButtonBox::Ok)->setText(vx::tr("OK"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // The hint can enlarge the dialog but not take it below 420 x 220: a hint of 500 x 180 gives
    // 500 x 220.
    dialog->resize(dialog->sizeHint().expandedTo(QSize(420, 220)));
    return dialog;
}

} // namespace vx::gui
