// Links reach a running velmoran: from its own command line, and from a second `velmoran <link>`
// that hands the link over and exits. The running one changes its screen, also when its window
// was closed to the tray while the tunnel is up: the hand-over brings the window back.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// This UUID-form token appears in the join routes, and the log is later searched to make sure it
// never shows up there.
const QString uuid = QStringLiteral("3f1c2b9a-8d4e-4f6a-9b1c-0123456789ab");

// Reads the running instance's log until a line contains `text`.
bool waitForLine(QProcess &process, const QString &text, int timeoutMs, QByteArray *seen) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        process.waitForReadyRead(100);
        seen->append(process.readAllStandardError());
        if (QString::fromUtf8(*seen).contains(text)) {
            return true;
        }
        if (process.state() == QProcess::NotRunning) {
            return false;
        }
    }
    return false;
}

// One request to the running instance's automation interface, one answer line.
QJsonObject ask(QTcpSocket &socket, const QJsonObject &request) {
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QElapsedTimer clock;
    clock.start();
    while (!socket.canReadLine() && clock.elapsed() < 20000) {
        socket.waitForReadyRead(100);
    }
    return QJsonDocument::fromJson(socket.readLine()).object();
}

// Missing parent directories are created first. The result is true only when the file opened and
// the whole content was written.
bool writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// Starts the binary as a running instance with an automation socket on a loopback port. Some tests
// then start a second process with only a link as its argument. init gives each row a fresh home
// and process objects, and cleanup stops whatever the row started.
class TestLinkHandover final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gets its own temporary home, so saved state, tunnel files and instance data from
    // one row cannot reach the next.
    void init() {
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_home->isValid());
        // Binding to port 0 makes the system pick a free loopback port. Closing it at once leaves
        // a port with no listener, so requests to the backend and geoip URLs below are refused
        // locally.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        m_environment = QProcessEnvironment::systemEnvironment();
        // The runtime, data and config directories and HOME all point into the temporary home.
        // Because both processes of a row get this same environment, they see the same
        // directories.
        m_environment.insert("XDG_RUNTIME_DIR", m_home->path());
        m_environment.insert("XDG_DATA_HOME", m_home->filePath("data"));
        m_environment.insert("XDG_CONFIG_HOME", m_home->filePath("config"));
        m_environment.insert("HOME", m_home->path());
        // A real window when CTest runs us under Xvfb.
        m_environment.insert("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
        // The store host is store.test, which the tray referral row's https link relies on.
        m_environment.insert("VELMORAN_STORE_HOST", "store.test");
        // This enables the info lines of the deep-link category, which waitForLine searches for in
        // stderr.
        m_environment.insert("QT_LOGGING_RULES", "velmoran.deeplinks.info=true");
        // Nothing outside loopback, and no desktop services: signed out, secrets in memory.
        m_environment.insert("VELMORAN_BACKEND_URL", QStringLiteral("http://127.0.0.1:%1").arg(port));
        m_environment.insert("VELMORAN_GEOIP_URL", QStringLiteral("http://127.0.0.1:%1/geoip-ru.srs").arg(port));
        m_environment.insert("VELMORAN_REACHABILITY_HOST", "127.0.0.1");
        // The bus socket path is never created, so any session-bus connection fails.
        m_environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home->filePath("no-bus"));
        m_running = std::make_unique<QProcess>();
        m_running->setProcessEnvironment(m_environment);
    }

    // terminate comes first so the instance can shut down normally, and kill follows only after 3
    // s. The extension exists only in tray rows, hence the null check. Resetting it leaves the
    // next row starting with none.
    void cleanup() {
        m_running->terminate();
        if (!m_running->waitForFinished(3000)) {
            m_running->kill();
            m_running->waitForFinished();
        }
        if (m_extension) {
            m_extension->terminate();
            m_extension->waitForFinished(3000);
            m_extension.reset();
        }
    }

    // atLaunch picks the delivery path: the link goes on the running instance's own command line,
    // or a second process hands it over later. route is the screen path expected, and line is the
    // log text expected.
    void linkReachesTheRunningInstance_data() {
        QTest::addColumn<bool>("atLaunch");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("line");
        QTest::newRow("join, handed over") << false << "velmoran://join?token=" + uuid << "/join/" + uuid
                                           << "link join handled, screen now: join";
        QTest::newRow("qr-login, handed over") << false << "velmoran://qr-login?token=abc" << "/qr-confirm/abc"
                                               << "link qr-login handled, screen now: qrConfirm";
        QTest::newRow("join, at launch") << true << "velmoran://join?token=" + uuid << "/join/" + uuid
                                         << "link join handled, screen now: join";
    }

    void linkReachesTheRunningInstance() {
        QFETCH(bool, atLaunch);
        QFETCH(QString, link);
        QFETCH(QString, route);
        QFETCH(QString, line);
        // Port 0 asks for any free port; the instance prints the one it chose on stdout.
        QStringList arguments{QStringLiteral("--automation"), QStringLiteral("127.0.0.1:0")};
        if (atLaunch) {
            arguments.append(link);
        }
        m_running->start(VELMORAN_BIN, arguments);
        QVERIFY(m_running->waitForStarted());
        QByteArray out;
        const QRegularExpression listening(QStringLiteral("automation listening on 127\\.0\\.0\\.1:(\\d+)"));
        // Each call appends new stdout to out and searches all of it, so the port is found even if
        // the line arrives in pieces. QTRY_VERIFY_WITH_TIMEOUT calls it until it is non-zero or 15
        // s pass. The later call returns the same port, because out still holds the match.
        const auto automationPort = [&]() -> quint16 {
            out += m_running->readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(out));
            return match.hasMatch() ? match.captured(1).toUShort() : 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(automationPort() != 0, 15000);
        QTcpSocket automation;
        automation.connectToHost(QHostAddress::LocalHost, automationPort());
        QVERIFY(automation.waitForConnected(5000));

        QByteArray seen;
        if (!atLaunch) {
            // Signed out: the window settles on the sign-in screen first.
            const QJsonObject login = ask(automation, {{"cmd", "wait"}, {"route", "/login"}, {"timeoutMs", 15000}});
            QVERIFY2(login.value("ok").toBool(), QJsonDocument(login).toJson().constData());
            // The second process gets the same environment, so it sees the running instance's
            // directories. With only the link as argument, it must finish within 10 s on its own,
            // normally and with exit code 0.
            QProcess second;
            second.setProcessEnvironment(m_environment);
            second.start(VELMORAN_BIN, {link});
            QVERIFY(second.waitForFinished(10000));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.exitCode(), 0);
        }
        // The wait command blocks until route is current. An ok of false, or the empty object left
        // after ask's 20 s limit, fails the row and prints the whole answer.
        const QJsonObject moved = ask(automation, {{"cmd", "wait"}, {"route", route}, {"timeoutMs", 15000}});
        QVERIFY2(moved.value("ok").toBool(), QJsonDocument(moved).toJson().constData());
        // seen starts empty, so it collects all stderr buffered since the instance started. The
        // token checks below therefore cover the whole log up to the handled line.
        QVERIFY2(waitForLine(*m_running, line, 5000, &seen), seen.constData());
        // Tokens never reach the log.
        QVERIFY(!seen.contains(uuid.toUtf8()));
        QVERIFY(!seen.contains("abc"));
    }

    // The tunnel is up and the window was closed to the tray: a link handed over brings the
    // window back and is acted on, whatever its kind.
    void linkFromTheTray_data() {
        // The referral row uses store.test from init. It must lead to the join screen for the
        // decoded token, the same as a direct join link.
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("line");
        QTest::newRow("join") << "velmoran://join?token=" + uuid << "/join/" + uuid
                              << "link join handled, screen now: join";
        QTest::newRow("qr-login") << "velmoran://qr-login?token=abc" << "/qr-confirm/abc"
                                  << "link qr-login handled, screen now: qrConfirm";
        QTest::newRow("store referral")
            << "https://store.test/app?referrer=token%3D" + uuid << "/join/" + uuid
            << "link referral handled, screen now: join";
        // Signed out, the settings route sends the user to sign in; the link was still handled.
        QTest::newRow("bind-telegram-done") << "velmoran://bind-telegram-done" << "/login"
                                            << "link bind-telegram-done handled";
    }

    // The steps run in a fixed order. The tunnel must report connected before the instance starts.
    // The sign-in screen and a pause come before the close. The close is then checked to hide the
    // window without ending the process, and only after that is the link handed over. The final
    // checks require both the new route and a visible window.
    void linkFromTheTray() {
        QFETCH(QString, link);
        QFETCH(QString, route);
        QFETCH(QString, line);
        QVERIFY(startConnectedTunnel());
        m_running->start(VELMORAN_BIN, {QStringLiteral("--automation"), QStringLiteral("127.0.0.1:0")});
        QVERIFY(m_running->waitForStarted());
        QTcpSocket automation;
        QVERIFY(connectAutomation(automation));
        const QJsonObject login = ask(automation, {{"cmd", "wait"}, {"route", "/login"}, {"timeoutMs", 15000}});
        QVERIFY2(login.value("ok").toBool(), QJsonDocument(login).toJson().constData());
        QTest::qWait(500); // the saved tunnel is adopted on a later turn

        QCOMPARE(ask(automation, {{"cmd", "close"}}).value("ok").toBool(), true);
        // QTRY_VERIFY keeps asking for the route state, with its default 5 s limit, until the
        // window is reported hidden.
        QTRY_VERIFY(!ask(automation, {{"cmd", "route"}}).value("windowVisible").toBool());
        // The extra half second gives a process that would quit on close the time to do so before
        // its state is checked.
        QTest::qWait(500);
        QCOMPARE(m_running->state(), QProcess::Running); // in the tray, not gone

        QProcess second;
        second.setProcessEnvironment(m_environment);
        second.start(VELMORAN_BIN, {link});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        // The timeout is shorter here because the instance is already up.
        const QJsonObject moved = ask(automation, {{"cmd", "wait"}, {"route", route}, {"timeoutMs", 8000}});
        QVERIFY2(moved.value("ok").toBool(), QJsonDocument(moved).toJson().constData());
        // The hand-over must bring the window back; a changed route alone does not pass.
        QVERIFY(ask(automation, {{"cmd", "route"}}).value("windowVisible").toBool());
        QByteArray seen;
        QVERIFY2(waitForLine(*m_running, line, 5000, &seen), seen.constData());
    }

private:
    // A tunnel left running by an earlier run: its saved configuration and the fake extension
    // reporting "connected" from the shared container. The app adopts it at start.
    bool startConnectedTunnel() {
        // The data path sits under the XDG_DATA_HOME that init set, so the instance started
        // afterwards uses the same tree.
        const QString data = m_home->filePath("data/velmoran");
        const QString container = data + "/group.com.velmoran.velmoran";
        // One saved manager entry, enabled, with its server address on loopback.
        const QByteArray managers = R"({"managers":[{"identifier":"11111111-2222-4333-8444-555555555555",)"
                                    R"("providerBundleIdentifier":"com.velmoran.velmoran.PacketTunnel",)"
                                    R"("serverAddress":"127.0.0.1","localizedDescription":"Velmoran VPN","enabled":true}]})";
        // Any failed write or permission change returns false before the extension starts, and the
        // test's QVERIFY then stops the row. The container directory is created by the second
        // writeFile and then limited to owner read, write and execute.
        if (!writeFile(data + "/tunnel-managers.json", managers) ||
            !writeFile(container + "/tunnel-options.json", R"({"config":"{}","serverIp":"127.0.0.1"})") ||
            !QFile::setPermissions(container, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            return false;
        }
        m_extension = std::make_unique<QProcess>();
        m_extension->setProcessEnvironment(m_environment);
        // The extension runs with the shared environment and gets the options file path as its
        // only argument.
        m_extension->start(FAKE_TUNNEL_EXTENSION, {container + "/tunnel-options.json"});
        if (!m_extension->waitForStarted()) {
            return false;
        }
        // The status file is polled every 50 ms for up to 5 s. Trimming the content means a
        // trailing newline still counts as connected. qWait keeps processing events between tries.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 5000) {
            QFile status(container + "/tunnel.status");
            if (status.open(QIODevice::ReadOnly) && status.readAll().trimmed() == "connected") {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    // Does the same stdout scan as the lambda in linkReachesTheRunningInstance, as a blocking
    // loop: it waits for output in 100 ms slices and connects to the first port announced. It
    // returns false when no port appears within 15 s or the connection fails within 5 s.
    bool connectAutomation(QTcpSocket &automation) {
        const QRegularExpression listening(QStringLiteral("automation listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            m_running->waitForReadyRead(100);
            out += m_running->readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(out));
            if (match.hasMatch()) {
                automation.connectToHost(QHostAddress::LocalHost, match.captured(1).toUShort());
                return automation.waitForConnected(5000);
            }
        }
        return false;
    }

    // Replacing m_home in init deletes the previous temporary directory and everything in it,
    // because QTemporaryDir removes its directory on destruction by default.
    std::unique_ptr<QTemporaryDir> m_home;
    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_running;
    // Set only by startConnectedTunnel; it stays null in rows that never start a tunnel.
    std::unique_ptr<QProcess> m_extension;
};

// The test process itself shows no window; only the instances it starts do.
QTEST_GUILESS_MAIN(TestLinkHandover)
#include "test_link_handover.moc"
