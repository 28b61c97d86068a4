#pragma once

#include "app/external/IDriveControl.h"
#include "app/tools/CreationSequence.h"

#include <QString>
#include <QWidget>
#include <memory>

namespace Ui {
class CreationLocationPage;
class CreationSecurityPage;
class CreationOptionsPage;
class CreationFileSystemPage;
} // namespace Ui

namespace vx::tools {

// The flash-drive mode of "Create flash drive container...": the chosen drive.
struct FlashDrive {
    QString root; // its mount point
    std::uint64_t freeBytes = 0;
};

// The creation wizard's pages, each over its Designer form. A page is filled by init() the
// first time it is shown and writes its controls into the wizard's CreationSettings with
// store() when it is left; the wizard checks what was stored.

// Step 1: file, hidden or RAM container, its path and size.
class CreationLocationPage final : public QWidget {
public:
    CreationLocationPage();
    ~CreationLocationPage() override;

    // `flash` (may be null) gives the path and size of the flash-drive mode.
    void init(const FlashDrive* flash);
    void store(CreationSettings& settings) const;

private:
    void browse();

    std::unique_ptr<Ui::CreationLocationPage> m_ui;
};

// Step 2: algorithm, key, password and secret keyfile.
class CreationSecurityPage final : public QWidget {
public:
    CreationSecurityPage();
    ~CreationSecurityPage() override;

    // A RAM container starts without encryption; `keyfiles` shows the secret keyfile row;
    // "Generate manually..." puts the key it makes into `key`, which outlives the page.
    void init(ContainerKind kind, bool keyfiles, SecureBuffer& key);
    void store(CreationSettings& settings) const;
    // Empties the password boxes (after "None" was stored, which takes no password).
    void clearPasswords();

private:
    void updateEnabling();

    std::unique_ptr<Ui::CreationSecurityPage> m_ui;
    SecureBuffer* m_key = nullptr;
};

// Step 3: drive letter and what happens after creation.
class CreationOptionsPage final : public QWidget {
public:
    CreationOptionsPage();
    ~CreationOptionsPage() override;

    // The letter list holds the letters `engine` does not use.
    void init(engine::IDriveControl& engine);
    // A RAM container takes none of the options and is never a favorite.
    void activate(ContainerKind kind);
    void store(CreationSettings& settings) const;

private:
    std::unique_ptr<Ui::CreationOptionsPage> m_ui;
};

// Step 4: file system and volume label.
class CreationFileSystemPage final : public QWidget {
public:
    CreationFileSystemPage();
    ~CreationFileSystemPage() override;

    void init();
    void store(CreationSettings& settings) const;

private:
    std::unique_ptr<Ui::CreationFileSystemPage> m_ui;
};

} // namespace vx::tools
