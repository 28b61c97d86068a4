#pragma once

#include "app/external/ToralUtilities.h"
#include "libs/ToralUtilities/Counted.h"

#include <QPixmap>
#include <QPointer>
#include <QSplashScreen>

namespace ToralUtilities {

// The start-up picture: a frameless window, on top, centred on the screen.
class Splash final : public Counted<ISplash> {
public:
    void show(int mode) override;
    void finish(int mode) override;
    bool loadPicture(const QString& path) override;

    // The window while it is up (for tests).
    [[nodiscard]] QWidget* window() const { return m_window; }

protected:
    void destroy() override;

private:
    static QPixmap defaultPicture();

    QPixmap m_picture;
    QPointer<QSplashScreen> m_window;
};

} // namespace ToralUtilities
