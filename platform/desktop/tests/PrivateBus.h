#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

// A D-Bus daemon of the test's own, so that stand-ins for desktop services can register on
// it without touching the session's or the system's bus.
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() { stop(); }

    // Starts the daemon; false when it did not report its address within 10 s.
    bool start() {
        m_process.start(
            QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!m_process.waitForReadyRead(10000)) {
            return false;
        }
        m_address = QString::fromLatin1(m_process.readLine()).trimmed();
        return !m_address.isEmpty();
    }
    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(5000);
        }
    }
    [[nodiscard]] const QString& address() const { return m_address; }

private:
    QProcess m_process;
    QString m_address;
};

// Serves a stand-in object of a desktop service on the bus at `address`, on a thread of its
// own (the caller under test blocks its thread while it waits for the answer). The object
// is made on that thread and kept until the thread object goes.
class BusService : public QThread {
public:
    BusService(QString address, QString service, QString path, std::function<std::unique_ptr<QObject>()> make,
               QDBusConnection::RegisterOptions options)
        : m_address(std::move(address)), m_service(std::move(service)), m_path(std::move(path)),
          m_make(std::move(make)), m_options(options) {}
    ~BusService() override {
        quit();
        wait();
    }

    // True once the object is on the bus.
    bool registered = false;
    [[nodiscard]] QObject* object() const { return m_object.get(); }

protected:
    void run() override {
        const QString name = QStringLiteral("stand-in-") + m_service;
        {
            QDBusConnection bus = QDBusConnection::connectToBus(m_address, name);
            m_object = m_make();
            registered =
                bus.registerService(m_service) && bus.registerObject(m_path, m_object.get(), m_options);
            exec();
        }
        QDBusConnection::disconnectFromBus(name);
    }

private:
    QString m_address;
    QString m_service;
    QString m_path;
    std::function<std::unique_ptr<QObject>()> m_make;
    QDBusConnection::RegisterOptions m_options;
    std::unique_ptr<QObject> m_object;
};
