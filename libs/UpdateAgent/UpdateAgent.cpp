/*
 * Runs update checks on a private thread. check() queues a copy of the request to the worker,
 * whose start() either refuses it at once or sends a GET and keeps a Pending record for it. The
 * deadline, an oversized body, the end of the reply and cancelAll() all lead to finish(), which
 * removes the record, reports one outcome and frees it. Destroying the agent sends the checks
 * still running down the same path before the thread stops.
 */
#include "libs/UpdateAgent/UpdateAgent.h"

#include "libs/UpdateAgent/VersionFile.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace vx::update {

// Lives on the agent's thread; every member is touched there only.
class UpdateAgent::Worker : public QObject {
public:
    explicit Worker(UpdateAgentOptions options) : m_options(std::move(options)) {}

    void start(const UpdateRequest& request, const std::shared_ptr<IUpdateResult>& result) {
        auto current = parseVersionNumber(QString::fromStdString(request.currentVersion));
        if (!current) {
            report(result, QStringLiteral("the program's version is not a version number"));
            return;
        }
        QUrl url(QString::fromStdString(request.address), QUrl::StrictMode);
        // StrictMode alone does not settle it: "version.txt" is a valid relative URL, but its
        // scheme and host are empty, so it is refused here before any connection.
        if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
            report(result, QStringLiteral("the update address is not an https address"));
            return;
        }
        // Created by the first check rather than in the constructor, so that it is born on the
        // agent's thread. Later checks share it.
        if (m_manager == nullptr) {
            m_manager = new QNetworkAccessManager(this);
            m_manager->setStrictTransportSecurityEnabled(true);
        }
        QNetworkRequest networkRequest(url);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Set outright because the process-wide default configuration can be changed elsewhere.
        ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!m_options.extraCaCertificates.isEmpty()) {
            // Goes into this request's own copy of the configuration, so the extra certificates do
            // not affect other connections of the program.
            ssl.addCaCertificates(m_options.extraCaCertificates);
        }
        networkRequest.setSslConfiguration(ssl);
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::NoLessSafeRedirectPolicy);
        networkRequest.setMaximumRedirectsAllowed(3);
        // A cached version file could hide a newer release.
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                    QNetworkRequest::AlwaysNetwork);
        networkRequest.setHeader(QNetworkRequest::UserAgentHeader,
                                 QStringLiteral("Vaultex/") + QString::fromStdString(request.currentVersion));

        QNetworkReply* reply = m_manager->get(networkRequest);
        auto* deadline = new QTimer(reply);
        // On the heap because the three handlers below and m_pending all point to it; finish() is
        // the one place that deletes it.
        auto* pending = new Pending{result, *current, {}, false, deadline};
        deadline->setSingleShot(true);
        QObject::connect(deadline, &QTimer::timeout, reply, [this, reply, pending] {
            finish(reply, pending, QStringLiteral("the update server did not answer in time"));
        });
        // Started once and not restarted by arriving data, so a server that trickles bytes cannot
        // stretch the check.
        deadline->start(m_options.timeoutMs);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply, pending] {
            pending->body += reply->readAll();
            // Checked per chunk, so an oversized or endless body is dropped early instead of being
            // collected.
            if (pending->body.size() > kMaxVersionFileBytes) {
                finish(reply, pending, QStringLiteral("the version file is too large"));
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply,
                         [this, reply, pending] { finish(reply, pending, {}); });
        m_pending.insert(reply, pending);
    }

    // On the agent's thread, before it stops.
    void cancelAll() {
        while (!m_pending.isEmpty()) {
            // finish() removes the entry, which both ends the loop and invalidates the iterator,
            // hence a new begin() each round.
            auto it = m_pending.begin();
            finish(it.key(), it.value(), QStringLiteral("the update check was cancelled"));
        }
        delete m_manager;
        m_manager = nullptr;
    }

private:
    struct Pending {
        // Shared ownership keeps the receiver alive until the outcome is reported, even if the
        // caller has let go.
        std::shared_ptr<IUpdateResult> result;
        QList<quint32> current;
        QByteArray body;
        bool done;
        QTimer* deadline;
    };

    // Ends a check once: with `failure` set it fails with that reason, otherwise the reply
    // decides.
    void finish(QNetworkReply* reply, Pending* pending, const QString& failure) {
        if (pending->done) {
            return;
        }
        pending->done = true;
        m_pending.remove(reply);
        // Nothing of this reply may reach `pending` again: abort() below emits finished.
        delete pending->deadline;
        reply->disconnect();
        if (!failure.isEmpty()) {
            reply->abort();
            report(pending->result, failure);
        } else {
            conclude(reply, pending);
        }
        // Not deleted directly, since finish() usually runs inside one of the reply's own signals.
        reply->deleteLater();
        delete pending;
    }

    void conclude(QNetworkReply* reply, Pending* pending) {
        if (reply->error() != QNetworkReply::NoError) {
            report(pending->result, reply->errorString());
            return;
        }
        int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Qt already reports 404 and the like as reply errors; this catches answers without an
        // error but also without a file, such as 204.
        if (status != 200) {
            report(pending->result, QStringLiteral("the update server answered %1").arg(status));
            return;
        }
        // Reads at most one byte past the limit: with 65000 bytes held, up to 537 more make 65537,
        // which parseVersionFile() refuses as too large.
        pending->body += reply->read(kMaxVersionFileBytes + 1 - pending->body.size());
        QString error;
        auto file = parseVersionFile(pending->body, &error);
        if (!file) {
            report(pending->result, error);
            return;
        }
        UpdateResult result;
        result.newVersion = file->version.toStdString();
        result.details = file->details.toStdString();
        // The dereference relies on parseVersionFile() having passed this same text through
        // parseVersionNumber(). An older version counts as current: {2, 1} against {2, 2} gives
        // -1.
        result.status = compareVersions(*parseVersionNumber(file->version), pending->current) > 0
                            ? kUpdateStatusNewer
                            : kUpdateStatusCurrent;
        pending->result->onResult(true, result);
    }

    static void report(const std::shared_ptr<IUpdateResult>& result, const QString& reason) {
        UpdateResult failed;
        failed.status = kUpdateStatusFailed;
        failed.details = reason.toStdString();
        result->onResult(false, failed);
    }

    UpdateAgentOptions m_options;
    QNetworkAccessManager* m_manager = nullptr;
    QHash<QNetworkReply*, Pending*> m_pending;
};

UpdateAgent::UpdateAgent(UpdateAgentOptions options) {
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("UpdateAgent"));
    m_worker = new Worker(std::move(options));
    m_worker->moveToThread(m_thread);
    // The worker has no parent, as moveToThread() requires, so this connection is what frees it.
    QObject::connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread->start();
}

UpdateAgent::~UpdateAgent() {
    // Checks queued earlier start first and are then cancelled, so they report too. The call
    // blocks until that is done and would deadlock on the agent's own thread: the agent must not
    // be destroyed from within onResult().
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->cancelAll(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread; // the worker went with the thread's last events
}

// Returns at once, and even a refused address is reported later from the agent's thread. Without a
// receiver no request is made.
void UpdateAgent::check(const UpdateRequest& request, std::shared_ptr<IUpdateResult> result) {
    if (!result) {
        return;
    }
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, request, result = std::move(result)] { worker->start(request, result); },
        Qt::QueuedConnection);
}

IUpdater* GetUpdater() {
    // Never freed: a check may still run while the program ends.
    static auto* agent = new UpdateAgent;
    return agent;
}

} // namespace vx::update
