// The bridge contract of the tunnel methods, against the fake extension as a real process.
#include "host_fixture.h"

#include "core/platform/standard_method_codec.h"
#include "core/utils/deployment.h"
#include "tunnel/process_liveness.h"
#include "tunnel/tunnel_connection.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velmoran;
using namespace velmoran::testing;
using namespace std::chrono_literals;

namespace {

// The provider bundle identifier that a saved manager must carry.
const QString extensionBundle = QStringLiteral("com.velmoran.velmoran.PacketTunnel");
// The argument of the vpn_error event whenever the configuration is reported as invalid.
const QString invalidText = QStringLiteral("VPN configuration invalid or not approved");

// Host log lines tagged "[VPN] ", gathered for assertions and cleared before each test.
QStringList g_log;

// Keeps only "[VPN] " messages in g_log and prints every other message to stderr. This lets tests
// match exact log lines while other output stays visible.
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (message.startsWith(QStringLiteral("[VPN] "))) {
        g_log.append(message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}

// excludedPackages is always an empty list. config and serverIp are passed through as given, so
// rows can send values of the wrong type.
QVariantMap startArguments(const QVariant &config, const QVariant &serverIp) {
    return {{QStringLiteral("config"), config},
            {QStringLiteral("serverIp"), serverIp},
            {QStringLiteral("excludedPackages"), QVariantList{}}};
}

// Gives an empty object when the file cannot be opened or does not hold a JSON object, since
// fromJson then yields a null document.
QJsonObject readJson(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Root ignores mode bits, so the directory is also made immutable where the caller may.
bool setUnwritable(const QString &directory, bool unwritable) {
    const QByteArray path = QFile::encodeName(directory);
    // 0555 takes away every write bit and 0755 restores owner write. Without root privileges that
    // is all that is needed.
    if (::chmod(path.constData(), unwritable ? 0555 : 0755) != 0) {
        return false;
    }
    if (::geteuid() != 0) {
        return true;
    }
    // For root, the immutable attribute is set or cleared through the ioctl pair. Any failure,
    // including a filesystem without the flag, returns false so the caller can skip.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    // When open fails, done is false and the && keeps the second ioctl from running on -1.
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = unwritable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return done;
}

// Gives the session id of pid from /proc, or -1 when the process has no stat file.
pid_t sessionOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself hold spaces or parentheses. Parsing therefore
    // starts two characters past the last ')', skipping ") ".
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 3 ? pid_t(fields.at(3).toInt()) : -1; // state ppid pgrp session
}

} // namespace

class TestTunnelBridge final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // Captures host log lines for the whole run, and points the tunnel extension at the fake
        // extension binary. startFailures swaps this deployment only for the length of one call.
        qInstallMessageHandler(captureLog);
        Deployment deployment = Deployment::current();
        deployment.tunnelExtension = QStringLiteral(FAKE_TUNNEL_EXTENSION);
        Deployment::setCurrent(deployment);
    }

    // Each test gets a fresh home, so no saved manager or container file carries over. The script
    // variables are cleared so that the fake extension runs without one unless a test sets it.
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        qputenv("XDG_DATA_HOME", m_home->filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home->filePath("config").toUtf8());
        qunsetenv("FAKE_TUNNEL_SCRIPT");
        qunsetenv("FAKE_TUNNEL_STOP_SCRIPT");
        g_log.clear();
    }

    void cleanup() {
        // No fake extension outlives its test.
        QFile pidFile(containerFile("tunnel.pid"));
        // Kills whatever extension the pid file still names, including one that a test left
        // detached.
        if (pidFile.open(QIODevice::ReadOnly)) {
            ::kill(pid_t(pidFile.readAll().trimmed().toInt()), SIGKILL);
        }
        // Write access must come back before the temporary directory is removed; otherwise
        // removing a read-only or immutable directory fails.
        setUnwritable(dataDirectory(), false);
        m_home.reset();
    }

    void firstStartWithNothingSaved_data() {
        QTest::addColumn<QVariant>("config");
        QTest::addColumn<QVariant>("serverIp");
        QTest::addColumn<QString>("sentConfig");
        QTest::addColumn<QString>("sentServerIp");
        QTest::addColumn<QString>("serverAddress");
        const QString document = QStringLiteral(R"({"outbounds":[{"password":"s3cret"}]})");
        // The columns are what start receives, the texts the extension should get in its options
        // file, and the serverAddress expected in the saved manager.
        QTest::newRow("server address given") << QVariant(document) << QVariant("203.0.113.7")
                                              << document << "203.0.113.7" << "203.0.113.7";
        QTest::newRow("empty server address") << QVariant(document) << QVariant("") << document
                                              << "" << "VPN";
        // An int config and a list serverIp reach the extension as empty texts. The saved address
        // falls back to "VPN", just as with an empty address.
        QTest::newRow("mistyped members") << QVariant(42) << QVariant(QVariantList{}) << "" << ""
                                          << "VPN";
    }

    void firstStartWithNothingSaved() {
        QFETCH(QVariant, config);
        QFETCH(QVariant, serverIp);
        QFETCH(QString, sentConfig);
        QFETCH(QString, sentServerIp);
        QFETCH(QString, serverAddress);
        LaunchedHost host;
        QVERIFY(host.waitUntilReady());

        // start answers "pending" at once. The connection itself is reported later as an event.
        const MethodResult reply = host.call("start", startArguments(config, serverIp));
        QVERIFY2(reply.isSuccess(), qPrintable(reply.message()));
        QCOMPARE(reply.value().toString(), QStringLiteral("pending"));
        // The log gives the configuration's length, never its content.
        QVERIFY(g_log.contains(QStringLiteral("[VPN] startVPN called, serverIp=%1, configLen=%2")
                                   .arg(sentServerIp)
                                   .arg(sentConfig.size())));
        // With no saved file, zero managers load and exactly one is then written.
        QVERIFY(g_log.contains(QStringLiteral("[VPN] loaded 0 managers")));

        const QJsonArray managers =
            readJson(dataDirectory() + "/tunnel-managers.json").value("managers").toArray();
        QCOMPARE(managers.size(), 1);
        const QJsonObject saved = managers.first().toObject();
        QCOMPARE(saved.value("providerBundleIdentifier").toString(), extensionBundle);
        QCOMPARE(saved.value("serverAddress").toString(), serverAddress);
        QCOMPARE(saved.value("localizedDescription").toString(), QStringLiteral("Velmoran VPN"));
        QVERIFY(saved.value("enabled").toBool());
        // The saved manager keeps an empty provider configuration; the document goes only to the
        // options file.
        QVERIFY(saved.value("providerConfiguration").toObject().isEmpty());

        // The options carry the credentials: owner only, and exactly the two texts.
        const QString options = containerFile("tunnel-options.json");
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(options).constData(), &info), 0);
        // Only the permission bits are compared, which must be read and write for the owner alone.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        const QJsonObject sent = readJson(options);
        // keys() comes back sorted, so this also proves excludedPackages is not written.
        QCOMPARE(sent.keys(), (QStringList{"config", "serverIp"}));
        QCOMPARE(sent.value("config").toString(), sentConfig);
        QCOMPARE(sent.value("serverIp").toString(), sentServerIp);
        // The password text inside the document must never appear in any captured log line.
        QVERIFY(!g_log.join('\n').contains(QStringLiteral("s3cret")));

        // Waits, while running the event loop, until the fake extension reports connected.
        QTRY_COMPARE(host.eventNames(), QStringList{"vpn_connected"});
        QCOMPARE(host.call("status").value().toString(), QStringLiteral("connected"));
        // Detached: its own session, the options path as its one argument.
        QFile pidFile(containerFile("tunnel.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t extension = pid_t(pidFile.readAll().trimmed().toInt());
        QVERIFY(sessionOf(extension) > 0);
        // A session different from the test's own shows the extension runs detached, so it can
        // outlive the host.
        QVERIFY(sessionOf(extension) != ::getsid(0));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(extension));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        // cmdline is NUL-separated, so value(1) is the first argument after the program path.
        QCOMPARE(cmdline.readAll().split('\0').value(1), QFile::encodeName(options));
        // While a tunnel is up, closing the last window must not end the app.
        QVERIFY(!host.delegate.shouldTerminateAfterLastWindowClosed());
    }

    void startFailures_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("messageStart");
        QTest::addColumn<bool>("errorEvent");
        // failure picks the setup branch in startFailures. errorEvent says whether a vpn_error
        // event must come before the reply.
        QTest::newRow("save fails: unwritable directory") << "unwritable" << "SAVE_ERROR"
                                                          << "saveToPreferences: " << true;
        QTest::newRow("load fails: unreadable file") << "corrupt" << "LOAD_ERROR"
                                                     << "The saved VPN configurations" << false;
        QTest::newRow("extension missing") << "missing" << "START_ERROR"
                                           << "startVPNTunnel: " << true;
        QTest::newRow("extension not executable") << "not executable" << "START_ERROR"
                                                  << "startVPNTunnel: " << true;
    }

    void startFailures() {
        QFETCH(QString, failure);
        QFETCH(QString, code);
        QFETCH(QString, messageStart);
        QFETCH(bool, errorEvent);
        // The data directory must exist before it can be made unwritable or hold a corrupt file.
        QVERIFY(QDir().mkpath(dataDirectory()));
        const Deployment saved = Deployment::current();
        Deployment deployment = saved;
        if (failure == "unwritable") {
            if (!setUnwritable(dataDirectory(), true)) {
                QSKIP("cannot make a directory unwritable here");
            }
        } else if (failure == "corrupt") {
            QFile file(dataDirectory() + "/tunnel-managers.json");
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A JSON document cut off mid-array, so loading the saved managers fails.
            file.write("{\"managers\": [");
        } else if (failure == "missing") {
            deployment.tunnelExtension = m_home->filePath("no-such-extension");
        } else {
            deployment.tunnelExtension = m_home->filePath("plain-file");
            QFile file(deployment.tunnelExtension);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file holds a script line but is never marked executable, so launching it fails.
            file.write("#!/bin/sh\n");
        }
        Deployment::setCurrent(deployment);
        LaunchedHost host;
        QVERIFY(host.waitUntilReady());
        const MethodResult reply = host.call("start", startArguments("{}", "203.0.113.7"));
        // Copies the events seen by the time the reply returns, to check that the error event came
        // first.
        const QList<MethodCall> eventsAtReply = host.events;
        // The deployment is restored once start has used it, so later tests see the fake extension
        // again.
        Deployment::setCurrent(saved);

        QVERIFY(reply.isError());
        QCOMPARE(reply.code(), code);
        QVERIFY2(reply.message().startsWith(messageStart), qPrintable(reply.message()));
        if (code != "LOAD_ERROR") {
            // Every error other than a load error ends with "(code=N)", where N is positive with
            // no leading zero.
            QVERIFY2(reply.message().contains(QRegularExpression(R"(\(code=[1-9]\d*\)$)")),
                     qPrintable(reply.message()));
        }
        if (errorEvent) {
            // The event reaches App before the reply, with the same text.
            QCOMPARE(eventsAtReply.size(), 1);
            QCOMPARE(eventsAtReply.first().method, QStringLiteral("vpn_error"));
            QCOMPARE(eventsAtReply.first().arguments.toString(), reply.message());
        } else {
            QVERIFY(eventsAtReply.isEmpty());
            // A load error raises no event; the same message appears only in the log.
            QVERIFY(g_log.contains("[VPN] loadAllFromPreferences error: " + reply.message()));
        }
        // What follows is the observer reading the status that the failure left (disconnected),
        // never a second error.
        QTest::qWait(100);
        // Anything that arrives after the reply may only be vpn_disconnected.
        for (qsizetype i = eventsAtReply.size(); i < host.events.size(); ++i) {
            QCOMPARE(host.events.at(i).method, QStringLiteral("vpn_disconnected"));
        }
    }

    // Passing states are only logged; connected and disconnected go out once each, although the
    // fast poll and the watcher both see them.
    void statusSequence() {
        // The fake extension passes through these statuses, with the given pause in milliseconds
        // after each.
        qputenv("FAKE_TUNNEL_SCRIPT", "connecting:100 reasserting:100 connecting:100 connected");
        qputenv("FAKE_TUNNEL_STOP_SCRIPT", "disconnecting disconnected:150");
        LaunchedHost host(10ms);
        QVERIFY(host.waitUntilReady());
        QCOMPARE(host.call("start", startArguments("{}", "203.0.113.7")).value().toString(),
                 QStringLiteral("pending"));
        // The fast status poll runs from start until connected is reached.
        QVERIFY(host.delegate.isPollingStatus());
        QTRY_COMPARE(host.eventNames(), QStringList{"vpn_connected"});
        QVERIFY(!host.delegate.isPollingStatus());
        QTest::qWait(100);
        // After a further 100 ms there is still just one event, even though both the poll and the
        // watcher saw connected.
        QCOMPARE(host.eventNames(), QStringList{"vpn_connected"});
        // Each passing status value is written to the log, not sent as an event.
        for (const int status : {2, 4, 3}) {
            QVERIFY2(g_log.contains(QStringLiteral("[VPN] status → %1").arg(status)),
                     qPrintable(g_log.join('\n')));
        }

        QCOMPARE(host.call("stop").value().toString(), QStringLiteral("stopped"));
        // The poll stopped at connected: the watcher alone carries the rest.
        QTRY_COMPARE(host.eventNames(), (QStringList{"vpn_connected", "vpn_disconnected"}));
        QVERIFY(g_log.contains(QStringLiteral("[VPN] status → 5")));
        QCOMPARE(host.call("status").value().toString(), QStringLiteral("disconnected"));
        QTest::qWait(100);
        QCOMPARE(host.events.size(), 2);
        // Once disconnected, closing the last window may end the app again.
        QVERIFY(host.delegate.shouldTerminateAfterLastWindowClosed());
    }

    void stopThenStartReusesTheSavedConfiguration() {
        LaunchedHost host;
        QVERIFY(host.waitUntilReady());
        QCOMPARE(host.call("start", startArguments("{}", "203.0.113.7")).value().toString(),
                 QStringLiteral("pending"));
        QTRY_COMPARE(host.eventNames(), QStringList{"vpn_connected"});
        // The identifier is read before the stop, so the second start can be shown to reuse the
        // same manager.
        const QString identifier = savedManagers().first().toObject().value("identifier").toString();
        QCOMPARE(host.call("stop").value().toString(), QStringLiteral("stopped"));
        QTRY_COMPARE(host.eventNames(), (QStringList{"vpn_connected", "vpn_disconnected"}));

        g_log.clear();
        QCOMPARE(host.call("start", startArguments("{}", "198.51.100.2")).value().toString(),
                 QStringLiteral("pending"));
        // The second start loads the saved manager instead of creating a new one.
        QVERIFY(g_log.contains(QStringLiteral("[VPN] loaded 1 managers")));
        QTRY_COMPARE(host.eventNames(),
                     (QStringList{"vpn_connected", "vpn_disconnected", "vpn_connected"}));
        const QJsonArray managers = savedManagers();
        QCOMPARE(managers.size(), 1);
        QCOMPARE(managers.first().toObject().value("identifier").toString(), identifier);
        // Same identifier, with the server address updated to the new start's value.
        QCOMPARE(managers.first().toObject().value("serverAddress").toString(),
                 QStringLiteral("198.51.100.2"));
    }

    // The extension turns the configuration down after trying: reported as invalid.
    void refusedConfigurationIsReportedAsInvalid() {
        // After trying, the extension writes invalid and exits with status 1.
        qputenv("FAKE_TUNNEL_SCRIPT", "connecting:100 invalid exit:1");
        LaunchedHost host(20ms);
        QVERIFY(host.waitUntilReady());
        QCOMPARE(host.call("start", startArguments("{}", "")).value().toString(),
                 QStringLiteral("pending"));
        // Only vpn_error arrives; the exit is not also reported as vpn_disconnected.
        QTRY_COMPARE(host.eventNames(), QStringList{"vpn_error"});
        QCOMPARE(host.events.first().arguments.toString(), invalidText);
        QVERIFY(!host.delegate.isPollingStatus());
        QCOMPARE(host.call("status").value().toString(), QStringLiteral("disconnected"));
    }

    // A tunnel that outlives the host is found by the next one, which reports "disconnected"
    // until its launch load is done. It watches no status words until it starts a tunnel itself,
    // but the end of the adopted extension is news.
    void tunnelAdoptedAfterHostRestart() {
        {
            // The scope destroys this host at its brace, while the extension it started keeps
            // running.
            LaunchedHost first;
            QVERIFY(first.waitUntilReady());
            QCOMPARE(first.call("start", startArguments("{}", "203.0.113.7")).value().toString(),
                     QStringLiteral("pending"));
            QTRY_COMPARE(first.eventNames(), QStringList{"vpn_connected"});
        }
        QFile pidFile(containerFile("tunnel.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t extension = pid_t(pidFile.readAll().trimmed().toInt());
        // Signal 0 only checks that the process still exists.
        QCOMPARE(::kill(extension, 0), 0);

        LaunchedHost second;
        QString early;
        // Asks for the status before waitUntilReady, while the launch load may still run. The
        // compare right after expects this reply within the call.
        second.delegate.getStatus(MethodReply(MessengerReply([&early](const QByteArray &bytes) {
            early = StandardMethodCodec::decodeResult(bytes).value().toString();
        })));
        QCOMPARE(early, QStringLiteral("disconnected"));
        QVERIFY(second.waitUntilReady());
        // Adoption is done once the manager is loaded. Only then does status read "connected".
        QTRY_VERIFY(second.delegate.hasVpnManager());
        QCOMPARE(second.call("status").value().toString(), QStringLiteral("connected"));
        QVERIFY(!second.delegate.shouldTerminateAfterLastWindowClosed());

        QCOMPARE(second.call("stop").value().toString(), QStringLiteral("stopped"));
        // The extension counts as ended once it is gone or its stat file can no longer be read.
        QTRY_VERIFY(::kill(extension, 0) != 0 || sessionOf(extension) < 0);
        QTRY_COMPARE(second.call("status").value().toString(), QStringLiteral("disconnected"));
        // Adopting a running tunnel raises no vpn_connected event; its end is the only event.
        QTRY_COMPARE(second.eventNames(), QStringList{"vpn_disconnected"});
        QTest::qWait(100);
        QCOMPARE(second.events.size(), 1);
        QCOMPARE(second.delegate.lastReportedStatus(), 1);
    }

    // A killed extension writes no last word, and its status file goes on saying "connected".
    // The host still reports the end, once and at once, and drops the pid file: whether it
    // started the tunnel in this run or adopted it after a restart.
    void killedExtensionIsDisconnected_data() {
        QTest::addColumn<bool>("adopted");
        QTest::newRow("started in this run") << false;
        QTest::newRow("adopted after a restart") << true;
    }

    void killedExtensionIsDisconnected() {
        QFETCH(bool, adopted);
        // Held through a pointer so that the adopted case can replace the first host with a second
        // one.
        auto host = std::make_unique<LaunchedHost>();
        QVERIFY(host->waitUntilReady());
        QCOMPARE(host->call("start", startArguments("{}", "203.0.113.7")).value().toString(),
                 QStringLiteral("pending"));
        QTRY_COMPARE(host->eventNames(), QStringList{"vpn_connected"});
        if (adopted) {
            host = std::make_unique<LaunchedHost>();
            QVERIFY(host->waitUntilReady());
            QTRY_VERIFY(host->delegate.hasVpnManager());
            QCOMPARE(host->call("status").value().toString(), QStringLiteral("connected"));
        }
        // Events are counted before the kill, so exactly one more is expected.
        const qsizetype before = host->events.size();
        QFile pidFile(containerFile("tunnel.pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t extension = pid_t(pidFile.readAll().trimmed().toInt());
        pidFile.close();

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(extension, SIGKILL), 0);
        // Within a second, the host notices the exit itself, with no status file change to go on.
        QTRY_COMPARE_WITH_TIMEOUT(host->events.size(), before + 1, 1000);
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(host->events.last().method, QStringLiteral("vpn_disconnected"));
        QVERIFY(!QFile::exists(containerFile("tunnel.pid")));
        // The status file still says connected, so the event cannot have come from reading it.
        QCOMPARE(readText(containerFile("tunnel.status")), QByteArray("connected"));
        QCOMPARE(host->call("status").value().toString(), QStringLiteral("disconnected"));
        QVERIFY(host->delegate.shouldTerminateAfterLastWindowClosed());
        QTest::qWait(700); // past a poll tick: still once
        QCOMPARE(host->events.size(), before + 1);
    }

    // A restart right after a stop (a rotation) waits for the old extension however slowly it
    // stops its engine; one that does not stop in time is killed. The start goes through.
    void startWhileThePreviousStillStops_data() {
        QTest::addColumn<QByteArray>("stopScript");
        QTest::addColumn<int>("minimumMs");
        QTest::addColumn<int>("maximumMs");
        // A stop that holds disconnecting for 1500 ms delays the restart at least that long. The
        // never-stopping row has bounds that put the kill after roughly five seconds.
        QTest::newRow("slow stop") << QByteArray("disconnecting:1500 disconnected") << 1400 << 4000;
        QTest::newRow("never stops") << QByteArray("disconnecting:60000") << 4900 << 7500;
    }

    void startWhileThePreviousStillStops() {
        QFETCH(QByteArray, stopScript);
        QFETCH(int, minimumMs);
        QFETCH(int, maximumMs);
        qputenv("FAKE_TUNNEL_STOP_SCRIPT", stopScript);
        LaunchedHost host;
        QVERIFY(host.waitUntilReady());
        QCOMPARE(host.call("start", startArguments("{}", "203.0.113.7")).value().toString(),
                 QStringLiteral("pending"));
        QTRY_COMPARE(host.eventNames(), QStringList{"vpn_connected"});
        // The old pid is kept so the test can check that the process is gone after the restart.
        const QByteArray previous = readText(containerFile("tunnel.pid"));

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(host.call("stop").value().toString(), QStringLiteral("stopped"));
        // start follows stop at once and returns only after the old extension ends. The clock
        // therefore spans both calls.
        const MethodResult reply = host.call("start", startArguments("{}", "203.0.113.7"));
        const qint64 elapsed = clock.elapsed();
        QVERIFY2(reply.isSuccess(), qPrintable(reply.message()));
        QCOMPARE(reply.value().toString(), QStringLiteral("pending"));
        QVERIFY2(elapsed >= minimumMs && elapsed <= maximumMs, qPrintable(QString::number(elapsed)));
        QVERIFY(!isLiveProcess(pid_t(previous.toInt())));
        QTRY_COMPARE(host.call("status").value().toString(), QStringLiteral("connected"));
        QTRY_COMPARE(host.eventNames().constLast(), QStringLiteral("vpn_connected"));
        // The forced kill of a stuck extension must not surface as an error.
        QVERIFY(!host.eventNames().contains(QStringLiteral("vpn_error")));
    }

    // lastReportedStatus starts at invalid: a first invalid is not news, a later one is.
    void invalidIsReportedOnlyAfterAnotherStatus() {
        // containerFile("") is the container directory itself.
        QVERIFY(QDir().mkpath(containerFile("")));
        QVERIFY(writeFile(dataDirectory() + "/tunnel-managers.json",
                          R"({"managers":[{"identifier":"a","enabled":true}]})"));
        QVERIFY(writeFile(containerFile("tunnel.status"), "invalid\n"));
        LaunchedHost host;
        QVERIFY(host.waitUntilReady());
        QTRY_VERIFY(host.delegate.hasVpnManager());
        // Runs the status handler directly, and it reads tunnel.status.
        host.delegate.handleStatusChange();
        // A first invalid leaves the recorded status unchanged and logs no transition.
        QCOMPARE(host.delegate.lastReportedStatus(), 0);
        QVERIFY(!g_log.join('\n').contains(QStringLiteral("status →")));

        QVERIFY(writeFile(containerFile("tunnel.status"), "disconnected\n"));
        host.delegate.handleStatusChange();
        QVERIFY(writeFile(containerFile("tunnel.status"), "invalid\n"));
        host.delegate.handleStatusChange();
        // Once disconnected has been reported, a following invalid becomes news and is reported as
        // vpn_error.
        QTRY_COMPARE(host.eventNames(), (QStringList{"vpn_disconnected", "vpn_error"}));
        QCOMPARE(host.events.last().arguments.toString(), invalidText);
        QCOMPARE(host.delegate.lastReportedStatus(), 0);
    }

private:
    // Resolves under the XDG_DATA_HOME set in init, so it is only valid between init and cleanup.
    [[nodiscard]] QString dataDirectory() const { return m_home->filePath("data/velmoran"); }
    [[nodiscard]] QString containerFile(const QString &name) const {
        return dataDirectory() + "/group.com.velmoran.velmoran/" + name;
    }
    [[nodiscard]] QJsonArray savedManagers() const {
        return readJson(dataDirectory() + "/tunnel-managers.json").value("managers").toArray();
    }
    static QByteArray readText(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    }
    static bool writeFile(const QString &path, const QByteArray &content) {
        QFile file(path);
        // True only when the file opens and every byte of content is written.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
    }

    // Recreated by init and dropped by cleanup, giving each test its own directory.
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_MAIN(TestTunnelBridge)
#include "test_tunnel_bridge.moc"
