#pragma once

#include "app/external/IUpdater.h"

#include <QList>
#include <QSslCertificate>
#include <memory>

class QThread;

// The update agent behind GetUpdater(): every check is one HTTPS GET, run by a
// QNetworkAccessManager on the agent's own thread, with the certificate chain and host name
// verified against the system's certificates (plus any given here). It follows no redirect to
// plain HTTP, stops reading past kMaxVersionFileBytes, gives up after the time-out, and
// reports through onResult exactly once, from its thread.
namespace vx::update {

struct UpdateAgentOptions {
    int timeoutMs = 15000; // from the request to the last byte
    // Trusted in addition to the system's certificates (tests trust their own CA).
    QList<QSslCertificate> extraCaCertificates;
};

class UpdateAgent final : public IUpdater {
public:
    explicit UpdateAgent(UpdateAgentOptions options = {});
    // Checks still running report failure ("cancelled") before this returns.
    ~UpdateAgent() override;
    UpdateAgent(const UpdateAgent&) = delete;
    UpdateAgent& operator=(const UpdateAgent&) = delete;

    void check(const UpdateRequest& request, std::shared_ptr<IUpdateResult> result) override;

private:
    class Worker;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
};

} // namespace vx::update
