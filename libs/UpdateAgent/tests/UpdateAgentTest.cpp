// The update agent against a local HTTPS server on 127.0.0.1 whose certificate comes from a
// test CA made for this run; the agent trusts that CA explicitly.
#include "libs/UpdateAgent/UpdateAgent.h"

#include "libs/UpdateAgent/VersionFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>

using namespace vx::update;

namespace {

// Keeps the last outcome and counts the calls. onResult() runs on the agent's thread while the
// test reads from its own, hence the mutex.
class RecordingResult : public IUpdateResult {
public:
    void onResult(bool success, const UpdateResult& result) override {
        std::lock_guard lock(m_mutex);
        m_success = success;
        m_result = result;
        m_onAgentThread = QThread::currentThread() != QCoreApplication::instance()->thread();
        // Raised last, so a test that sees the count change finds the fields of that call already
        // written.
        ++calls;
    }
    std::atomic<int> calls{0};
    bool success() {
        std::lock_guard lock(m_mutex);
        return m_success;
    }
    UpdateResult result() {
        std::lock_guard lock(m_mutex);
        return m_result;
    }
    bool onAgentThread() {
        std::lock_guard lock(m_mutex);
        return m_onAgentThread;
    }

private:
    std::mutex m_mutex;
    bool m_success = false;
    bool m_onAgentThread = false;
    UpdateResult m_result;
};

// False if the program is missing, takes longer than 30 seconds or exits with an error.
bool openssl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// Answers every request with one canned HTTP response, or with nothing at all.
class VersionServer : public QObject {
public:
    // The sockets live on the test's thread, so the server answers only while that thread runs its
    // event loop, as QTest::qWait() and the QTRY macros do. A test that blocked instead would get
    // no answer.
    VersionServer(const QString& certificate, const QString& key) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        QFile certFile(certificate);
        QFile keyFile(key);
        certFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        ssl.setLocalCertificate(QSslCertificate(&certFile, QSsl::Pem));
        // The algorithm has to match the key made in initTestCase(), which is an elliptic curve
        // key.
        ssl.setPrivateKey(QSslKey(&keyFile, QSsl::Ec, QSsl::Pem));
        // The agent presents no certificate of its own, so there is nothing to verify on this
        // side.
        ssl.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(ssl);
        QObject::connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (auto* socket = static_cast<QSslSocket*>(m_server.nextPendingConnection())) {
                socket->setParent(this);
                QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
                    // A request may arrive in pieces; the answer waits until the blank line that
                    // ends the headers has come in.
                    m_request += socket->readAll();
                    if (!m_silent && m_request.contains("\r\n\r\n")) {
                        socket->write(m_response);
                        // Closes only after the written response has been sent.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
        // With no port given the system picks a free one, which address() reads back.
        m_server.listen(QHostAddress::LocalHost);
    }
    // Sets the answer for the requests that follow and forgets the last request, so that request()
    // shows what the current test caused.
    void respond(int status, const QByteArray& body) {
        m_silent = false;
        m_request.clear();
        m_response = "HTTP/1.1 " + QByteArray::number(status) +
                     " X\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body;
    }
    // Connections are still accepted and requests read, but no response follows, which leaves the
    // agent waiting on an open connection.
    void staySilent() {
        m_silent = true;
        m_request.clear();
    }
    [[nodiscard]] std::string address() const {
        return "https://127.0.0.1:" + std::to_string(m_server.serverPort()) + "/version.txt";
    }
    [[nodiscard]] QByteArray request() const { return m_request; }

private:
    QSslServer m_server;
    QByteArray m_response;
    QByteArray m_request;
    bool m_silent = false;
};

} // namespace

// Qt Test calls each private slot as a test, once per row where a slot of the same name ending in
// _data exists. The certificates and the server are made once in initTestCase() and shared, so
// each test sets the server's behaviour before it starts a check.
class UpdateAgentTest : public QObject {
    Q_OBJECT
private slots:
    // The order matters: the CA signs itself, the server makes a key and a signing request, and
    // the CA then signs that request with the extensions written here.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString ca = m_dir.filePath(QStringLiteral("ca"));
        const QString server = m_dir.filePath(QStringLiteral("server"));
        QFile extensions(m_dir.filePath(QStringLiteral("ext.cnf")));
        QVERIFY(extensions.open(QIODevice::WriteOnly));
        // The agent connects by IP address, so the certificate must name that address for the host
        // check to pass.
        extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
        // Closed first so that the text is on disk when openssl reads it.
        extensions.close();
        QVERIFY(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                         "-days", "2", "-subj", "/CN=Vaultex Test CA", "-keyout", ca + ".key", "-out",
                         ca + ".pem"}));
        QVERIFY(openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                         "/CN=127.0.0.1", "-keyout", server + ".key", "-out", server + ".csr"}));
        QVERIFY(openssl({"x509", "-req", "-in", server + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
                         "-CAcreateserial", "-days", "2", "-extfile", extensions.fileName(), "-out",
                         server + ".pem"}));
        m_ca = QSslCertificate::fromPath(ca + ".pem");
        // An unreadable file would give an empty list, and the later tests would then fail for a
        // reason hard to trace.
        QCOMPARE(m_ca.size(), 1);
        m_server = std::make_unique<VersionServer>(server + ".pem", server + ".key");
    }
    void cleanupTestCase() { m_server.reset(); }

    // Each row is an HTTP answer and the outcome expected from an agent that runs version 2.02.
    // For failures the version and details columns are not compared.
    void theAnswerDecidesTheResult_data() {
        QTest::addColumn<int>("httpStatus");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("details");
        // 2.10 is newer because 10 is compared with 2 as a number. The row also covers CRLF line
        // ends, a comment and two details lines joined by a line break.
        QTest::newRow("newer")
            << 200
            << QByteArray("# Vaultex\r\nversion=2.10\r\ndetails=Faster mounting.\r\ndetails=German.\r\n")
            << true << kUpdateStatusNewer << "2.10"
            << "Faster mounting.\nGerman.";
        QTest::newRow("same") << 200 << QByteArray("version=2.02\n") << true << kUpdateStatusCurrent << "2.02"
                              << "";
        // Read as text or as a decimal fraction, 2.1 would be above 2.02; by parts it is {2, 1}
        // against {2, 2} and so older.
        QTest::newRow("older") << 200 << QByteArray("version=2.1\n") << true << kUpdateStatusCurrent << "2.1"
                               << "";
        // The length is given because the data holds zero bytes, at which a plain string literal
        // would be cut off.
        QTest::newRow("garbage") << 200 << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << false
                                 << kUpdateStatusFailed << ""
                                 << "";
        QTest::newRow("not UTF-8") << 200 << QByteArray("version=2.03\ndetails=caf\xe9\n") << false
                                   << kUpdateStatusFailed << ""
                                   << "";
        QTest::newRow("malformed") << 200 << QByteArray("<html>Not here</html>\n") << false
                                   << kUpdateStatusFailed << ""
                                   << "";
        QTest::newRow("empty") << 200 << QByteArray() << false << kUpdateStatusFailed << ""
                               << "";
        // The body is a valid newer version followed by a comment of 1048576 bytes, so only the
        // 65536 byte limit can make it fail.
        QTest::newRow("huge") << 200 << ("version=9.0\n" + QByteArray(1 << 20, '#')) << false
                              << kUpdateStatusFailed << ""
                              << "";
        // The body would count as newer, which shows that the HTTP status is what decides.
        QTest::newRow("not found") << 404 << QByteArray("version=9.0\n") << false << kUpdateStatusFailed << ""
                                   << "";
    }
    void theAnswerDecidesTheResult() {
        QFETCH(int, httpStatus);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(int, status);
        QFETCH(QString, version);
        QFETCH(QString, details);
        m_server->respond(httpStatus, body);
        // The agent's limit of 5 seconds is below the 10 seconds waited further down, so a stalled
        // check still reports and shows up as a wrong result.
        UpdateAgent agent({5000, m_ca});
        auto result = std::make_shared<RecordingResult>();
        agent.check({"2.02", m_server->address()}, result);
        QTRY_COMPARE_WITH_TIMEOUT(result->calls.load(), 1, 10000);
        // Leaves time for a wrong second report to arrive before the count is compared again.
        QTest::qWait(100);
        QCOMPARE(result->calls.load(), 1);
        QVERIFY(result->onAgentThread());
        QCOMPARE(result->success(), success);
        QCOMPARE(result->result().status, status);
        if (success) {
            QCOMPARE(QString::fromStdString(result->result().newVersion), version);
            QCOMPARE(QString::fromStdString(result->result().details), details);
        } else {
            QVERIFY(!result->result().details.empty()); // says why
        }
        QVERIFY(m_server->request().startsWith("GET /version.txt HTTP/1.1\r\n"));
    }

    // With a limit of 800 ms nothing may be reported after 400 ms, and one failure must follow.
    // The last wait would reveal a second report caused by aborting the reply.
    void noAnswerTimesOutAndReportsOnce() {
        m_server->staySilent();
        UpdateAgent agent({800, m_ca});
        auto result = std::make_shared<RecordingResult>();
        agent.check({"2.02", m_server->address()}, result);
        QTest::qWait(400);
        QCOMPARE(result->calls.load(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(result->calls.load(), 1, 5000);
        QTest::qWait(300);
        QCOMPARE(result->calls.load(), 1);
        QVERIFY(!result->success());
    }

    void refusesWhatItCannotTrust_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("trustTestCa");
        // An empty address stands for the test server, whose port is not known to the table.
        QTest::newRow("server certificate from an unknown CA") << QString() << false;
        // Nothing needs to listen on this port: the scheme is refused before a connection is
        // tried.
        QTest::newRow("plain http") << "http://127.0.0.1:1/version.txt" << true;
        QTest::newRow("not an address") << "version.txt" << true;
    }
    void refusesWhatItCannotTrust() {
        QFETCH(QString, address);
        QFETCH(bool, trustTestCa);
        // A good answer that would count as newer, so a failure can only come from the agent
        // refusing the address or the certificate.
        m_server->respond(200, "version=9.0\n");
        UpdateAgent agent({5000, trustTestCa ? m_ca : QList<QSslCertificate>{}});
        auto result = std::make_shared<RecordingResult>();
        agent.check({"2.02", address.isEmpty() ? m_server->address() : address.toStdString()}, result);
        QTRY_COMPARE_WITH_TIMEOUT(result->calls.load(), 1, 10000);
        QVERIFY(!result->success());
        QCOMPARE(result->result().status, kUpdateStatusFailed);
    }

    void aCheckStillRunningReportsWhenTheAgentGoes() {
        m_server->staySilent();
        // Declared outside the block so that it can be inspected after the agent is gone.
        auto result = std::make_shared<RecordingResult>();
        {
            // The limit of one minute is far longer than the test, which leaves the destructor as
            // the only thing that ends this check.
            UpdateAgent agent({60000, m_ca});
            agent.check({"2.02", m_server->address()}, result);
            QTest::qWait(300);
        }
        // No waiting here: the destructor returns only after the cancelled check has reported.
        QCOMPARE(result->calls.load(), 1);
        QVERIFY(!result->success());
    }

    void versionFileRules_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("version"); // empty: invalid
        QTest::newRow("plain") << QByteArray("version=2.03") << "2.03";
        // Also checks that spaces around key and value go, that four parts are allowed and that an
        // unknown key does no harm.
        QTest::newRow("BOM, comments, blanks, unknown keys")
            << QByteArray("\xef\xbb\xbf# comment\n\n  version = 3.0.1.7 \nchannel=stable\n") << "3.0.1.7";
        QTest::newRow("two versions") << QByteArray("version=2.03\nversion=2.04\n") << "";
        QTest::newRow("letters in the version") << QByteArray("version=2.x\n") << "";
        QTest::newRow("five parts") << QByteArray("version=1.2.3.4.5\n") << "";
        // The number would fit in 32 bits; it is the digit count that rules it out.
        QTest::newRow("ten digits") << QByteArray("version=1234567890\n") << "";
        // The valid first line does not help: one bad line makes the whole file invalid.
        QTest::newRow("line without =") << QByteArray("version=2.03\nhello\n") << "";
        QTest::newRow("control character") << QByteArray("version=2.03\ndetails=\x1b[31mred\n") << "";
        QTest::newRow("overlong UTF-8") << QByteArray("version=2.03\ndetails=\xc0\xaf\n") << "";
        QTest::newRow("no version") << QByteArray("details=nothing\n") << "";
        // The value counts as 5001 with its line break, above the limit of 4096.
        QTest::newRow("details too long")
            << "version=2.03\n" + QByteArray("details=") + QByteArray(5000, 'd') << "";
    }
    // The expected version doubles as the verdict: when it is empty, parsing must fail and give a
    // reason.
    void versionFileRules() {
        QFETCH(QByteArray, text);
        QFETCH(QString, version);
        QString error;
        auto file = parseVersionFile(text, &error);
        QCOMPARE(file.has_value(), !version.isEmpty());
        if (file) {
            QCOMPARE(file->version, version);
        } else {
            QVERIFY(!error.isEmpty());
        }
    }

private:
    // Removes the directory with its keys and certificates when the test object goes.
    QTemporaryDir m_dir;
    QList<QSslCertificate> m_ca;
    std::unique_ptr<VersionServer> m_server;
};

// Creates a QCoreApplication without a GUI; the event loop and the thread comparison in
// RecordingResult depend on it.
QTEST_GUILESS_MAIN(UpdateAgentTest)

#include "UpdateAgentTest.moc"
