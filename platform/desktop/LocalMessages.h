#pragma once

#include "common/LocalMessageFrame.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class QSocketNotifier;

// Messages between processes and the running desktop program: a stream socket in the
// abstract Unix namespace named after the program's window title " Vaultex 2.02" (leading
// blank kept; VAULTEX_DESKTOP_SOCKET overrides the name for tests). Abstract names are
// machine-wide and vanish with their holder, so no stale socket file ever blocks a start.
//
// Framing: each connection carries one frame of 12 bytes, three little-endian u32 values
// {message, wParam, lParam}, then closes. The server reads the sender's credentials
// (SO_PEERCRED) when it accepts: 2025 (show yourself) counts only from the server's own
// user, 10201 (quit at once) only from root. Any other sender, message or frame is dropped.
namespace vx::platform {

inline constexpr std::uint32_t kShowWindowMessage = 2025;
inline constexpr std::uint32_t kQuitMessage = 10201;
inline constexpr const char* kDesktopWindowTitle = " Vaultex 2.02";

// The frame itself: common/LocalMessageFrame.
using vx::encodeLocalMessage;
using vx::LocalMessage;
[[nodiscard]] std::optional<LocalMessage> decodeLocalMessage(const QByteArray& frame);

// The socket name: VAULTEX_DESKTOP_SOCKET, or the window title.
[[nodiscard]] QString localMessageSocketName();

// Whether a message from `senderUid` may reach a program run by `ownUid`.
[[nodiscard]] bool isLocalMessageAllowed(std::uint32_t message, unsigned senderUid, unsigned ownUid);

class LocalMessageServer : public QObject {
    Q_OBJECT
public:
    explicit LocalMessageServer(QObject* parent = nullptr);
    ~LocalMessageServer() override;

    // Binds the name; fails (with the reason in errorText) when another process holds it.
    bool listen(const QString& name = localMessageSocketName());
    void close();
    [[nodiscard]] bool isListening() const { return m_fd >= 0; }
    [[nodiscard]] QString errorText() const { return m_error; }

signals:
    void showRequested(); // 2025
    void quitRequested(); // 10201
    // Every accepted message, after the credential check.
    void messageReceived(quint32 message, quint32 wParam, quint32 lParam);

private:
    void onAcceptable();
    struct Peer;
    void onPeerReadable(Peer* peer);
    void dropPeer(Peer* peer);

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QList<Peer*> m_peers; // connections whose frame is not complete yet
    QString m_error;
};

enum class LocalSendResult { Sent, NobodyListening, OtherUser, Failed };

// Sends one message to the program listening on `name`. With `sameUserOnly` the frame goes
// only to a listener run by our own user (a second start hands over to its own program only).
[[nodiscard]] LocalSendResult sendLocalMessage(std::uint32_t message, bool sameUserOnly = true,
                                               const QString& name = localMessageSocketName());

} // namespace vx::platform
