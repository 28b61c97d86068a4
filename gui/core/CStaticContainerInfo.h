#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

namespace vx::engine {
class IVirtualDisk;
}

namespace vx::gui {

// The info tile of the main window: the selected disk's name, a pie of its used and free
// space, its sizes, cipher, file system and access. Lives on the GUI thread like every
// widget, so it needs no lock of its own.
class CStaticContainerInfo : public QWidget {
    Q_OBJECT
public:
    // What the tile shows, copied out of the disk.
    struct Facts {
        QString name; // "E:"
        std::uint64_t totalBytes = 0;
        std::uint64_t freeBytes = 0;
        QString label;
        QString fileSystem; // empty: shown as "not formatted"
        std::uint32_t cipherId = 0;
        bool readOnly = false;
    };

    explicit CStaticContainerInfo(QWidget* parent = nullptr);

    // What it shows of the disk: its name, the volume at its mount point, its cipher and
    // access (any thread: it asks the file system, never a widget).
    [[nodiscard]] static Facts factsOf(vx::engine::IVirtualDisk& disk);
    // Shows factsOf(disk) and repaints.
    void showDisk(vx::engine::IVirtualDisk& disk);
    void showFacts(const Facts& facts);
    // Hides the content (the gradient stays).
    void clear();

    [[nodiscard]] bool isShown() const { return m_shown; }
    [[nodiscard]] const Facts& facts() const { return m_facts; }
    // The share of the pie drawn as used, in degrees (0 to 360): the whole free percent
    // times 3.6 degrees, taken from the full circle.
    [[nodiscard]] static double usedDegrees(std::uint64_t totalBytes, std::uint64_t freeBytes);

    [[nodiscard]] QSize sizeHint() const override { return {240, 420}; }
    // Wide enough for the texts of the disk shown, so that a splitter never cuts them.
    [[nodiscard]] QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The two text blocks under the pie (sizes; cipher, file system and access).
    [[nodiscard]] QStringList textBlocks() const;

    bool m_shown = false;
    Facts m_facts;
};

} // namespace vx::gui
