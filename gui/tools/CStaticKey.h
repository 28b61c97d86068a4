#pragma once

#include "app/tools/ManualKey.h"

#include <QColor>
#include <QPoint>
#include <QWidget>
#include <memory>
#include <vector>

namespace vx::tools {

// The key area of the manual key generation: the mouse's movements and clicks over it build
// the key (ManualKey); each click leaves a dot coloured by the byte it completed.
class CStaticKey final : public QWidget {
    Q_OBJECT
public:
    explicit CStaticKey(QWidget* parent = nullptr);

    [[nodiscard]] const ManualKey& key() const { return *m_key; }
    // For tests: a random source of their own (before any input).
    void setRandom(crypto::IRandom& random);

signals:
    // A byte was completed; count is the number of completed bytes (1..56).
    void byteCompleted(int count, int value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Dot {
        QPoint at;
        QColor colour;
    };
    std::unique_ptr<ManualKey> m_key;
    std::vector<Dot> m_dots;
};

} // namespace vx::tools
