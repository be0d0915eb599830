// The whole share flow through real windows against the stand-in backend: a paid account signs
// in by link, opens the share sheet, the code on screen is scanned, and a second installation
// opens that link and joins. Needs a display (run under xvfb-run): the code is read from a
// screenshot of the window.

#include "backend_fixture.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using velmoran::tests::BackendProcess;

namespace {

// One running velmoran with its own home, driven through its automation interface.
class Window final {
public:
    // Each window gets a fresh temporary home: HOME, the runtime, data and config directories all
    // point into it, so two windows in one test share no settings or stored tokens. The session
    // bus address names a path in that home that the test never creates. The window runs on xcb,
    // which needs the X display that initTestCase requires through DISPLAY.
    Window(const QString &backendUrl, const QStringList &arguments) {
        QVERIFY(m_home.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", m_home.path());
        environment.insert("XDG_DATA_HOME", m_home.filePath("data"));
        environment.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        environment.insert("HOME", m_home.path());
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("VELMORAN_BACKEND_URL", backendUrl);
        environment.insert("VELMORAN_GEOIP_URL", backendUrl + "/geoip-ru.srs");
        environment.insert("VELMORAN_REACHABILITY_HOST", "127.0.0.1");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_home.filePath("no-bus"));
        m_process.setProcessEnvironment(environment);
        // Port 0 makes the automation interface pick any free port; connect() later reads the real
        // one from standard output. Extra arguments, such as an auth or join link, follow the
        // automation ones.
        m_process.start(VELMORAN_BIN, QStringList{"--automation", "127.0.0.1:0"} + arguments);
    }

    // The process gets 3 s to exit on terminate before it is killed. Locals are destroyed in
    // reverse order, so in the test the second window goes before the first.
    ~Window() {
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool connect() {
        const QRegularExpression listening(QStringLiteral("automation listening on 127\\.0\\.0\\.1:(\\d+)"));
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 15000) {
            m_process.waitForReadyRead(100);
            out += m_process.readAllStandardOutput();
            const QRegularExpressionMatch match = listening.match(QString::fromUtf8(out));
            if (match.hasMatch()) {
                m_socket.connectToHost(QHostAddress::LocalHost, match.captured(1).toUShort());
                return m_socket.waitForConnected(5000);
            }
        }
        return false;
    }

    // One request per line: compact JSON plus a newline. The loop waits up to 20 s for a whole
    // reply line, longer than the 15 s the app is given in waitFor, so the app's own timeout
    // answer normally arrives first. If no line comes, readLine gives nothing usable, the object
    // is empty and every "ok" check reads false.
    QJsonObject ask(const QJsonObject &request) {
        m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        QElapsedTimer clock;
        clock.start();
        while (!m_socket.canReadLine() && clock.elapsed() < 20000) {
            m_socket.waitForReadyRead(100);
        }
        return QJsonDocument::fromJson(m_socket.readLine()).object();
    }

    // The wait runs inside the app with the given condition (route, text, objectName, optionally
    // gone); true only when the app answers ok.
    bool waitFor(const QJsonObject &condition) {
        QJsonObject request = condition;
        request.insert("cmd", "wait");
        request.insert("timeoutMs", 15000);
        return ask(request).value("ok").toBool();
    }

    bool click(const QJsonObject &what) {
        QJsonObject request = what;
        request.insert("cmd", "click");
        return ask(request).value("ok").toBool();
    }

    // The QR codes the window shows, as a scanner reads them.
    QString scan() {
        // The screenshot comes back base64-encoded in "png" and is written into this window's own
        // home. zbarimg --raw prints only the decoded payloads, and -q silences its summary.
        // trimmed drops the trailing newline. If the file cannot be written, or zbarimg prints
        // nothing, the result is empty and the caller's link regex fails.
        const QJsonObject shot = ask({{"cmd", "screenshot"}});
        const QString file = m_home.filePath("screen.png");
        QFile png(file);
        if (!png.open(QIODevice::WriteOnly)) {
            return {};
        }
        png.write(QByteArray::fromBase64(shot.value("png").toString().toLatin1()));
        png.close();
        QProcess zbar;
        zbar.start(QStandardPaths::findExecutable("zbarimg"), {"--raw", "-q", file});
        zbar.waitForFinished(10000);
        return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QTcpSocket m_socket;
};

} // namespace

class TestShareWindow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Missing prerequisites skip the case rather than fail it; only the backend failing to start
    // is a failure.
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            QSKIP("needs a display: run under xvfb-run");
        }
        if (QStandardPaths::findExecutable("zbarimg").isEmpty()) {
            QSKIP("zbarimg (zbar-tools) is not installed");
        }
        QVERIFY(m_backend.start());
    }

    void paidAccountSharesAndSecondProfileJoins() {
        // The owner's token comes straight from the backend's login API, not through the UI. It is
        // handed to the first window as an auth link, so that window starts already signed in.
        const QString owner = m_backend
                                  .post("/api/auth/login",
                                        {{"email", "paid@example.org"},
                                         {"password", "correct-horse"},
                                         {"device", velmoran::tests::device("owner-phone", "Телефон")}})
                                  .dataObject()
                                  .value("token")
                                  .toString();
        QVERIFY(!owner.isEmpty());

        Window first(m_backend.baseUrl(), {"velmoran://auth?token=" + owner});
        QVERIFY(first.connect());
        QVERIFY(first.waitFor({{"route", "/"}}));
        QVERIFY(first.click({{"text", "Устройства"}}));
        // The limit line reads "Добавлено: 2" before sharing; after the join the same line must
        // read 3.
        QVERIFY(first.waitFor({{"text", "Можно добавить 5. Добавлено: 2"}}));
        QVERIFY(first.click({{"objectName", "addDeviceButton"}}));
        QVERIFY(first.waitFor({{"objectName", "showQrOption"}}));
        QVERIFY(first.click({{"objectName", "showQrOption"}}));
        QVERIFY(first.waitFor({{"objectName", "countdownText"}}));
        QTest::qWait(400); // the sheet's rise
        const QString link = first.scan();
        // The pattern is anchored at both ends, so a scan that decodes two codes or stray text
        // fails. The 36-character token is captured for the route check, and QVERIFY2 prints
        // whatever was scanned.
        const QRegularExpression joinLink(QStringLiteral("^velmoran://join\\?token=([a-f0-9\\-]{36})$"));
        const QRegularExpressionMatch match = joinLink.match(link);
        QVERIFY2(match.hasMatch(), qPrintable(link));

        // The scanned link is passed as the second window's argument, as if opened from outside,
        // and it must route to /join/ followed by the same token.
        Window second(m_backend.baseUrl(), {link});
        QVERIFY(second.connect());
        QVERIFY(second.waitFor({{"route", "/join/" + match.captured(1)}}));
        QVERIFY(second.click({{"objectName", "joinButton"}}));
        QVERIFY(second.waitFor({{"route", "/"}})); // signed in to the owner's account

        // The device count is checked on the backend directly with the owner's token, independent
        // of what either window shows.
        const QJsonArray devices = m_backend.get("/api/devices", owner).data().toArray();
        QCOMPARE(devices.size(), 3);
        QVERIFY(first.click({{"objectName", "backButton"}}));
        QVERIFY(first.click({{"objectName", "closeButton"}}));
        // Waiting for closeButton to be gone confirms the sheet began closing before the timed
        // pause.
        QVERIFY(first.waitFor({{"objectName", "closeButton"}, {"gone", true}}));
        QTest::qWait(500); // the sheet's fall, during which its barrier still takes clicks
        QVERIFY(first.click({{"objectName", "refreshButton"}}));
        // ask is used instead of waitFor so that on failure the app's whole reply is printed.
        const QJsonObject refreshed = first.ask({{"cmd", "wait"}, {"text", "Можно добавить 5. Добавлено: 3"}, {"timeoutMs", 15000}});
        QVERIFY2(refreshed.value("ok").toBool(), QJsonDocument(refreshed).toJson().constData());
    }

private:
    BackendProcess m_backend;
};

// The test process itself shows nothing; the windows are separate processes.
QTEST_GUILESS_MAIN(TestShareWindow)
#include "test_share_window.moc"
