#pragma once

#include "common/LocalMessageFrame.h"
#include "platform/system/UserRuntimeFolder.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

class QSocketNotifier;

// Messages between processes and the running desktop program: a Unix stream socket named
// after the program's window title " Vaultex 2.02" in the user's own runtime folder
// (platform/system/UserRuntimeFolder), so each user's programs talk only to that user's
// program and no other user can take the name.
//
// Framing (common/LocalMessageFrame): each connection carries one frame and then closes: three
// little-endian u32 values {message, wParam, lParam}, and for 2027 (mount a container) wParam
// bytes of the container's absolute path in UTF-8 after them. The server reads the sender's credentials
// (SO_PEERCRED) when it accepts: 2025 (show yourself) and 2027 count only from the server's own user, 10201
// (quit at once) only from root. Any other sender, message or frame is dropped.
namespace vx::platform {

inline constexpr std::uint32_t kShowWindowMessage = 2025;
using vx::kMountFileMessage;
inline constexpr std::uint32_t kQuitMessage = 10201;

using vx::encodeLocalMessage;
// The frame of 2027 for `containerPath` (empty when the path is not absolute or too long).
[[nodiscard]] QByteArray encodeMountFileMessage(const QString& containerPath);
struct LocalMessage {
    std::uint32_t message = 0;
    std::uint32_t wParam = 0;
    std::uint32_t lParam = 0;
    QString path; // the container of 2027
};
// A whole frame as one connection carried it; nullopt when it is not a valid frame.
[[nodiscard]] std::optional<LocalMessage> decodeLocalMessage(const QByteArray& frame);

// The socket's path in a user's runtime folder.
[[nodiscard]] QString localMessageSocketPath(const QString& runtimeFolder);

// Whether a message from `senderUid` may reach a program run by `ownUid`.
[[nodiscard]] bool isLocalMessageAllowed(std::uint32_t message, unsigned senderUid, unsigned ownUid);

class LocalMessageServer : public QObject {
    Q_OBJECT
public:
    explicit LocalMessageServer(QObject* parent = nullptr);
    ~LocalMessageServer() override;

    // Binds the socket at `path`, first removing what a program that ended left there (the
    // caller holds the single-instance lock, so nobody else listens there). Fails, with the
    // reason in errorText, when the entry is a link or another user's, or cannot be bound.
    bool listen(const QString& path);
    void close();
    [[nodiscard]] bool isListening() const { return m_fd >= 0; }
    [[nodiscard]] QString errorText() const { return m_error; }

signals:
    void showRequested();                     // 2025
    void mountRequested(const QString& path); // 2027
    void quitRequested();                     // 10201
    // Every accepted message, after the credential check.
    void messageReceived(quint32 message, quint32 wParam, quint32 lParam);

private:
    void onAcceptable();
    struct Peer;
    void onPeerReadable(Peer* peer);
    void dropPeer(Peer* peer);

    int m_fd = -1;
    QString m_path;
    QSocketNotifier* m_notifier = nullptr;
    QList<Peer*> m_peers; // connections whose frame is not complete yet
    QString m_error;
};

// Sends one frame to the program listening at `socketPath`, only when that program runs as
// `listenerUid` (a second start hands over to its own user's program only).
[[nodiscard]] UserSendResult sendLocalFrame(const QString& socketPath, const QByteArray& frame,
                                            unsigned listenerUid);
[[nodiscard]] UserSendResult sendLocalMessage(const QString& socketPath, std::uint32_t message,
                                              unsigned listenerUid);

} // namespace vx::platform
