/*
 * Tests the automation feature in two ways: pure checks of address parsing and switch detection,
 * and a live AutomationServer attached to a QQuickView that loads an inline QML scene and is
 * driven over loopback TCP by a line-based JSON Client. init builds a fresh temporary directory,
 * view, server on a free port and client before each test function, and cleanup destroys them. The
 * server gets its route from a callback that reads m_route, so a test can change the route between
 * requests. The last test starts the real program binary and checks on Linux /proc which TCP ports
 * it listens on.
 */
#include "app_container.h"
#include "automation/automation_address.h"
#include "automation/automation_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;

namespace {

// The scene holds one case for each visibility rule that "items" and "click" are checked against:
// a hidden text, a transparent one, one clipped out of its parent, one outside the window, and one
// shown only after the timer. The "half" text sits at y 10 with height 20 inside a parent 20 high,
// so only 10 pixels of it can be seen. The dialog's exit animations run in parallel: opacity
// reaches 0 after 100 ms, but the pause keeps the popup open until 300 ms.
constexpr const char *sceneQml = R"(
import QtQuick
import QtQuick.Controls
Item {
    width: 320; height: 480
    property int presses: 0
    property string submitted: ""
    Column {
        spacing: 4
        Button { objectName: "countButton"; text: "Нажми"; onClicked: presses++ }
        Button { objectName: "offButton"; text: "Выключено"; enabled: false; onClicked: presses += 100 }
        Button { objectName: "laterButton"; text: "Позже"; onClicked: late.start() }
        Button { objectName: "dialogButton"; text: "Диалог"; onClicked: dialog.open() }
        TextField { objectName: "field"; width: 200; placeholderText: "Email"; onAccepted: submitted = text }
        TextField { objectName: "secret"; width: 200; echoMode: TextInput.Password }
        Text { objectName: "counter"; text: "Нажатий: " + presses }
        Text { text: "скрыто"; visible: false }
        Text { text: "прозрачно"; opacity: 0 }
    }
    Item {
        y: 400; width: 60; height: 20; clip: true
        Text { y: 40; text: "обрезано" }
        Text { objectName: "half"; y: 10; height: 20; text: "наполовину" }
    }
    Text { x: 900; text: "за окном" }
    ListView {
        objectName: "list"
        x: 220; width: 100; height: 120; clip: true
        model: 40
        delegate: Text { height: 20; text: "строка " + index }
    }
    Dialog {
        id: dialog
        modal: true
        title: "Вопрос"
        standardButtons: Dialog.Ok
        exit: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 100 } PauseAnimation { duration: 300 } }
    }
    Timer { id: late; interval: 300; onTriggered: lateText.visible = true }
    Text { id: lateText; objectName: "late"; y: 440; text: "Готово"; visible: false }
}
)";

// A client that sends one request and reads its one answer line, letting the event loop
// (which runs the server too) turn meanwhile.
class Client final {
public:
    // connectToHost does not block, and the constructor does not wait for the connection. The
    // connection completes while readAnswer turns the event loop.
    explicit Client(quint16 port) {
        m_socket.connectToHost(QHostAddress::LocalHost, port);
    }

    // The compact JSON form contains no newline, so the trailing '\n' ends exactly one request.
    // The answer returned is the next unread line, which belongs to this request only when no
    // earlier answer is still waiting.
    QJsonObject send(const QJsonObject &request, int timeoutMs = 10000) {
        m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        return readAnswer(timeoutMs);
    }

    // Writes the bytes exactly as given, with no newline added, so a test can send several
    // requests at once, a malformed line, or a line that never ends.
    void sendRaw(const QByteArray &bytes) { m_socket.write(bytes); }

    // Polls in 5 ms steps with QTest::qWait, which processes events so the in-process server can
    // run. It stops when a whole line has arrived, when the time is up, or when the socket has
    // disconnected. Without a line it returns {"client":"no answer"}, so checks on "ok" or "error"
    // fail instead of hanging. A line that is not a JSON object yields an empty object.
    QJsonObject readAnswer(int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (!m_socket.canReadLine() && clock.elapsed() < timeoutMs &&
               m_socket.state() != QAbstractSocket::UnconnectedState) {
            QTest::qWait(5);
        }
        if (!m_socket.canReadLine()) {
            return QJsonObject{{"client", "no answer"}};
        }
        return QJsonDocument::fromJson(m_socket.readLine()).object();
    }

    QTcpSocket &socket() { return m_socket; }

private:
    QTcpSocket m_socket;
};

// Items with no "text" add an empty string, so the list has one entry per item, in the same order.
QStringList textsOf(const QJsonArray &items) {
    QStringList texts;
    for (const QJsonValue &item : items) {
        texts << item.toObject().value("text").toString();
    }
    return texts;
}

// Returns the first match. When nothing matches it returns an empty object, whose fields then read
// as false, 0 or empty, which makes the comparisons that follow fail.
QJsonObject itemNamed(const QJsonArray &items, const QString &name) {
    for (const QJsonValue &item : items) {
        if (item.toObject().value("objectName").toString() == name) {
            return item.toObject();
        }
    }
    return {};
}

// Ports of TCP sockets in LISTEN state whose inodes the process holds.
QList<int> listeningPorts(qint64 pid) {
    // Collects the inode of each socket the process holds; /proc/<pid>/fd links to sockets read
    // like "socket:[12345]".
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains(QLatin1String("socket:["))) {
            // section('[', 1) leaves "12345]", and chopped(1) drops the closing bracket.
            inodes << target.section('[', 1).chopped(1);
        }
    }
    QList<int> ports;
    // Both the IPv4 and IPv6 tables are read, and a table that cannot be opened is skipped.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // The first line of each table holds the column headers.
        file.readLine();
        while (!file.atEnd()) {
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(' ');
            // local address, state 0A = LISTEN, inode
            if (fields.size() > 9 && fields.at(3) == QLatin1String("0A") && inodes.contains(fields.at(9))) {
                // The local address field is "hexaddress:hexport", so for example "0100007F:1F90"
                // gives port 0x1F90 = 8080. Field 9 is the inode that was matched above.
                ports << fields.at(1).section(':', 1).toInt(nullptr, 16);
            }
        }
    }
    return ports;
}

} // namespace

// QtTest runs init before and cleanup after every private slot, including the first two, which do
// not use the view.
class TestAutomation final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("port");
        QTest::newRow("loopback, free port") << "127.0.0.1:0" << true << 0;
        QTest::newRow("loopback, other host of the net") << "127.4.5.6:4100" << true << 4100;
        QTest::newRow("localhost") << "localhost:4101" << true << 4101;
        QTest::newRow("ipv6 loopback") << "[::1]:4102" << true << 4102;
        QTest::newRow("every interface") << "0.0.0.0:4103" << false << 0;
        QTest::newRow("private network") << "[fd00::20]:4104" << false << 0;
        QTest::newRow("ipv6 any") << "[::]:4105" << false << 0;
        QTest::newRow("name") << "example.org:80" << false << 0;
        QTest::newRow("no port") << "127.0.0.1" << false << 0;
        QTest::newRow("port too large") << "127.0.0.1:70000" << false << 0;
        QTest::newRow("port not a number") << "127.0.0.1:http" << false << 0;
    }

    // For rejected rows the port column is not checked; only ok() is compared.
    void addresses() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, port);
        const Result<AutomationAddress> address = AutomationAddress::parse(text);
        QCOMPARE(address.ok(), accepted);
        if (accepted) {
            QVERIFY(address->host.isLoopback());
            QCOMPARE(int(address->port), port);
        }
    }

    // The switch, in either the "--automation value" or the "--automation=value" form, wins over
    // the environment variable. An ordinary argument such as a link is not treated as a request.
    void switchFromArgumentsOrEnvironment() {
        QProcessEnvironment none;
        QProcessEnvironment set;
        set.insert(AutomationAddress::variable, "127.0.0.1:4200");
        QCOMPARE(AutomationAddress::requested({"velmoran"}, none), std::nullopt);
        QCOMPARE(AutomationAddress::requested({"velmoran", "velmoran://join/x"}, none), std::nullopt);
        QCOMPARE(AutomationAddress::requested({"velmoran"}, set), std::optional<QString>("127.0.0.1:4200"));
        QCOMPARE(AutomationAddress::requested({"velmoran", "--automation", "127.0.0.1:4300"}, set),
                 std::optional<QString>("127.0.0.1:4300"));
        QCOMPARE(AutomationAddress::requested({"velmoran", "--automation=127.0.0.1:4301"}, none),
                 std::optional<QString>("127.0.0.1:4301"));
        // The switch's value is not a link.
        QCOMPARE(AutomationAddress::withoutSwitch({"velmoran", "--automation", "127.0.0.1:1", "velmoran://x"}),
                 QStringList({"velmoran", "velmoran://x"}));
        QCOMPARE(AutomationAddress::withoutSwitch({"velmoran", "--automation=127.0.0.1:1"}),
                 QStringList({"velmoran"}));
    }

    // Every test function gets a new scene file, view, server and client, so no state such as
    // presses or focus carries over between tests.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QFile scene(m_dir->filePath("Scene.qml"));
        QVERIFY(scene.open(QIODevice::WriteOnly));
        scene.write(sceneQml);
        scene.close();
        m_view = std::make_unique<QQuickView>();
        // The app's controls style lives in its resources, where Qt 6.4 does not look by itself.
        m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        m_view->setSource(QUrl::fromLocalFile(scene.fileName()));
        QCOMPARE(m_view->status(), QQuickView::Ready);
        m_view->show();
        m_view->requestActivate();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        // The lambda captures this and returns m_route on each call, so a later assignment to
        // m_route is seen by the server without rebuilding it.
        m_route = QJsonObject{{"location", "/login"}, {"matched", "/login"}, {"screen", "login"}};
        m_server = std::make_unique<AutomationServer>(*m_view, [this] { return m_route; });
        // Port 0 lets the system pick a free port. listen returns the actual port, which is why it
        // must not be 0.
        const Result<quint16> port = m_server->listen(*AutomationAddress::parse("127.0.0.1:0"));
        QVERIFY(port.ok());
        QVERIFY(*port != 0);
        m_client = std::make_unique<Client>(*port);
    }

    // Reverse order of creation: the client disconnects first, and the server, built with a
    // reference to the view, goes before the view does.
    void cleanup() {
        m_client.reset();
        m_server.reset();
        m_view.reset();
    }

    // The expected values follow from the scene. countButton is at x 0 because the Column sits at
    // the origin. "half" reports height 10 and is clipped. None of the five hidden texts may
    // appear.
    void itemsAreWhatTheUserSees() {
        const QJsonObject answer = m_client->send({{"cmd", "items"}, {"id", 7}});
        QCOMPARE(answer.value("ok").toBool(), true);
        QCOMPARE(answer.value("id").toInt(), 7);
        const QJsonArray items = answer.value("items").toArray();
        const QStringList texts = textsOf(items);
        QVERIFY2(texts.contains("Нажатий: 0"), qPrintable(texts.join('|')));
        for (const char *hidden : {"скрыто", "прозрачно", "обрезано", "за окном", "Готово"}) {
            QVERIFY2(!texts.contains(QString::fromUtf8(hidden)), hidden);
        }
        const QJsonObject count = itemNamed(items, "countButton");
        QCOMPARE(count.value("text").toString(), QString("Нажми"));
        QCOMPARE(count.value("enabled").toBool(), true);
        QCOMPARE(count.value("x").toDouble(), 0.0);
        QCOMPARE(count.value("clipped").toBool(), false);
        const QJsonObject half = itemNamed(items, "half");
        QCOMPARE(half.value("clipped").toBool(), true);
        QCOMPARE(half.value("height").toDouble(), 10.0);
        QVERIFY(count.value("width").toDouble() > 0 && count.value("height").toDouble() > 0);
        const QJsonObject off = itemNamed(items, "offButton");
        QCOMPARE(off.value("enabled").toBool(), false);
        // Below the first button, in window coordinates.
        QVERIFY(off.value("y").toDouble() >= count.value("y").toDouble() + count.value("height").toDouble());
        QCOMPARE(itemNamed(items, "field").value("placeholder").toString(), QString("Email"));
    }

    // A click can target an objectName or a visible text. The disabled button answers DISABLED
    // without running onClicked, which would have added 100. Hidden text is NOT_FOUND. A request
    // with neither selector is BAD_REQUEST. So presses is still 2 afterwards.
    void clicksByNameOrText() {
        QObject *root = m_view->rootObject();
        QCOMPARE(m_client->send({{"cmd", "click"}, {"objectName", "countButton"}}).value("ok").toBool(), true);
        QCOMPARE(root->property("presses").toInt(), 1);
        QCOMPARE(m_client->send({{"cmd", "click"}, {"text", "Нажми"}}).value("ok").toBool(), true);
        QCOMPARE(root->property("presses").toInt(), 2);

        const QJsonObject disabled = m_client->send({{"cmd", "click"}, {"text", "Выключено"}});
        QCOMPARE(disabled.value("error").toString(), QString("DISABLED"));
        const QJsonObject hidden = m_client->send({{"cmd", "click"}, {"text", "скрыто"}});
        QCOMPARE(hidden.value("error").toString(), QString("NOT_FOUND"));
        const QJsonObject vague = m_client->send({{"cmd", "click"}});
        QCOMPARE(vague.value("error").toString(), QString("BAD_REQUEST"));
        QCOMPARE(root->property("presses").toInt(), 2);
        // What the counter shows now, read back through the interface.
        QCOMPARE(m_client->send({{"cmd", "wait"}, {"text", "Нажатий: 2"}, {"timeoutMs", 2000}})
                     .value("ok").toBool(), true);
    }

    // "type" needs a focused text field, so it fails until the click on "field" gives that field
    // focus. Backspace then removes the last typed character, and Return fires onAccepted, which
    // copies the remaining text into "submitted".
    void typesIntoTheFocusedFieldAndPressesKeys() {
        QObject *root = m_view->rootObject();
        const QJsonObject unfocused = m_client->send({{"cmd", "type"}, {"text", "x"}});
        QCOMPARE(unfocused.value("error").toString(), QString("NO_FOCUSED_FIELD"));

        QCOMPARE(m_client->send({{"cmd", "click"}, {"objectName", "field"}}).value("ok").toBool(), true);
        QCOMPARE(m_client->send({{"cmd", "type"}, {"text", "anna@почта.рф"}}).value("ok").toBool(), true);
        QCOMPARE(m_client->send({{"cmd", "key"}, {"key", "Backspace"}}).value("ok").toBool(), true);
        QCOMPARE(m_client->send({{"cmd", "key"}, {"key", "Return"}}).value("ok").toBool(), true);
        QCOMPARE(root->property("submitted").toString(), QString("anna@почта.р"));
        const QJsonObject bad = m_client->send({{"cmd", "key"}, {"key", "NoSuchKey"}});
        QCOMPARE(bad.value("error").toString(), QString("BAD_KEY"));

        // A password field shows its mask, never what was typed.
        QCOMPARE(m_client->send({{"cmd", "click"}, {"objectName", "secret"}}).value("ok").toBool(), true);
        QCOMPARE(m_client->send({{"cmd", "type"}, {"text", "hunter2"}}).value("ok").toBool(), true);
        const QJsonArray items = m_client->send({{"cmd", "items"}}).value("items").toArray();
        const QJsonObject secret = itemNamed(items, "secret");
        QCOMPARE(secret.value("focused").toBool(), true);
        // The mask has one character per typed character, so its length equals the 7 characters of
        // the typed password.
        QCOMPARE(secret.value("text").toString().size(), 7);
        QVERIFY(!textsOf(items).join('|').contains("hunter2"));
    }

    // A wait holds the requests behind it, answers once the text shows, and is bounded.
    void waitsWithinATimeLimit() {
        // The timer shows "late" 300 ms after this click.
        QCOMPARE(m_client->send({{"cmd", "click"}, {"text", "Позже"}}).value("ok").toBool(), true);
        QElapsedTimer clock;
        clock.start();
        // Both requests go out in one write, yet the route answer (id 2) arrives only after the
        // wait answer (id 1). Requests on one connection are therefore answered one at a time and
        // in order.
        m_client->sendRaw(R"({"cmd":"wait","text":"Готово","timeoutMs":3000,"id":1})" "\n"
                          R"({"cmd":"route","id":2})" "\n");
        const QJsonObject waited = m_client->readAnswer();
        QCOMPARE(waited.value("id").toInt(), 1);
        QCOMPARE(waited.value("ok").toBool(), true);
        // The lower bound of 250 ms, rather than 300, leaves room for timer imprecision; the upper
        // bound shows the wait ended when the text appeared, well before its 3000 ms limit.
        QVERIFY2(clock.elapsed() >= 250 && clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
        const QJsonObject route = m_client->readAnswer();
        QCOMPARE(route.value("id").toInt(), 2);
        QCOMPARE(route.value("location").toString(), QString("/login"));

        clock.restart();
        // A failed wait lasts at least its timeoutMs. Its answer lists the texts currently seen,
        // which by now include the one the timer revealed.
        const QJsonObject missing = m_client->send({{"cmd", "wait"}, {"text", "Никогда"}, {"timeoutMs", 300}});
        QCOMPARE(missing.value("error").toString(), QString("TIMEOUT"));
        QVERIFY(clock.elapsed() >= 300 && clock.elapsed() < 2000);
        QVERIFY(missing.value("texts").toVariant().toStringList().contains("Готово"));

        // With "gone" the wait succeeds only once the item disappears; "late" stays visible, so
        // this times out.
        QCOMPARE(m_client->send({{"cmd", "wait"}, {"objectName", "late"}, {"gone", true}, {"timeoutMs", 200}})
                     .value("error").toString(), QString("TIMEOUT"));
        // Only the callback's value changes here; the next wait reads the new route through it.
        m_route = QJsonObject{{"location", "/"}, {"matched", "/"}, {"screen", "home"}};
        QCOMPARE(m_client->send({{"cmd", "wait"}, {"route", "/"}, {"timeoutMs", 1000}}).value("ok").toBool(), true);
    }

    // A fading dialog is no longer seen but still takes taps: "popups" tells when it is gone.
    void waitsForDialogsToClose() {
        // "popups" counts open popups and is 0 before the dialog is opened.
        QCOMPARE(m_client->send({{"cmd", "items"}}).value("popups").toInt(), 0);
        QCOMPARE(m_client->send({{"cmd", "click"}, {"objectName", "dialogButton"}}).value("ok").toBool(), true);
        QCOMPARE(m_client->send({{"cmd", "wait"}, {"text", "Вопрос"}, {"timeoutMs", 2000}}).value("ok").toBool(), true);
        QCOMPARE(m_client->send({{"cmd", "items"}}).value("popups").toInt(), 1);
        QCOMPARE(m_client->send({{"cmd", "key"}, {"key", "Escape"}}).value("ok").toBool(), true);
        // The title is gone as soon as the fade makes it invisible, but the dialog is still open
        // at that point.
        QCOMPARE(m_client->send({{"cmd", "wait"}, {"text", "Вопрос"}, {"gone", true}, {"timeoutMs", 2000}})
                     .value("ok").toBool(), true);
        QElapsedTimer clock;
        clock.start();
        // This wait lasts at least the 100 ms fade. The click that follows reaches the button only
        // because the modal dialog has really closed, leaving presses at 1.
        QCOMPARE(m_client->send({{"cmd", "wait"}, {"popups", 0}, {"timeoutMs", 2000}}).value("ok").toBool(), true);
        QVERIFY2(clock.elapsed() >= 100, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(m_client->send({{"cmd", "click"}, {"objectName", "countButton"}}).value("ok").toBool(), true);
        QCOMPARE(m_view->rootObject()->property("presses").toInt(), 1);
    }

    void scrollsAListWithTheWheel() {
        // The list is 120 high with rows 20 high, so only the first six or so rows exist. A
        // timeoutMs of 0 checks once and fails at once for row 30.
        QCOMPARE(m_client->send({{"cmd", "wait"}, {"text", "строка 3"}, {"timeoutMs", 1000}}).value("ok").toBool(), true);
        QCOMPARE(m_client->send({{"cmd", "wait"}, {"text", "строка 30"}, {"timeoutMs", 0}}).value("error").toString(),
                 QString("TIMEOUT"));
        // Five wheel notches scroll far enough that row 3 leaves the list's clip.
        QCOMPARE(m_client->send({{"cmd", "scroll"}, {"objectName", "list"}, {"notches", 5}}).value("ok").toBool(), true);
        QCOMPARE(m_client->send({{"cmd", "wait"}, {"text", "строка 3"}, {"gone", true}, {"timeoutMs", 3000}})
                     .value("ok").toBool(), true);
        QCOMPARE(m_client->send({{"cmd", "scroll"}, {"objectName", "nothing"}}).value("error").toString(),
                 QString("NOT_FOUND"));
    }

    void screenshotIsAPngOfTheWindow() {
        const QJsonObject answer = m_client->send({{"cmd", "screenshot"}});
        QCOMPARE(answer.value("ok").toBool(), true);
        // The PNG arrives as base64 text in "png".
        const QImage image = QImage::fromData(QByteArray::fromBase64(answer.value("png").toString().toLatin1()), "PNG");
        QVERIFY(!image.isNull());
        // The image is in device pixels: for example, a 320×480 window at ratio 2 gives 640×960.
        QCOMPARE(image.size(), m_view->size() * m_view->devicePixelRatio());
    }

    void closesTheWindowAsTheUserWould() {
        QVERIFY(m_view->isVisible());
        QCOMPARE(m_client->send({{"cmd", "close"}}).value("ok").toBool(), true);
        // QTRY_VERIFY polls, because the window may hide only after the answer has been sent.
        QTRY_VERIFY(!m_view->isVisible());
    }

    // Malformed JSON and a JSON array each get BAD_REQUEST, and an unknown command gets
    // UNKNOWN_COMMAND. The route request after them still works, so none of these closes the
    // connection.
    void badRequestsLeaveTheConnectionUsable() {
        m_client->sendRaw("not json\n");
        QCOMPARE(m_client->readAnswer().value("error").toString(), QString("BAD_REQUEST"));
        m_client->sendRaw("[1,2]\n");
        QCOMPARE(m_client->readAnswer().value("error").toString(), QString("BAD_REQUEST"));
        QCOMPARE(m_client->send({{"cmd", "fly"}}).value("error").toString(), QString("UNKNOWN_COMMAND"));
        QCOMPARE(m_client->send({{"cmd", "route"}}).value("screen").toString(), QString("login"));
        // A line that never ends is cut off with the connection.
        m_client->sendRaw(QByteArray(AutomationConnectionLimit + 10, 'x'));
        QCOMPARE(m_client->readAnswer().value("error").toString(), QString("TOO_LONG"));
        QTRY_COMPARE(m_client->socket().state(), QAbstractSocket::UnconnectedState);
    }

    // The real program opens no TCP listener unless asked, and listens on loopback when asked.
    void realProgramListensOnlyWhenAsked() {
        QTemporaryDir home;
        // HOME and the XDG directories point into a temporary directory. The runtime directory is
        // made owner-only, the platform is offscreen, and the D-Bus address is removed. The
        // automation variable is removed so that only the switch requests a listener.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *dir : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            environment.insert(dir, home.filePath(QString::fromLatin1(dir)));
            QDir().mkpath(home.filePath(QString::fromLatin1(dir)));
        }
        QFile::setPermissions(home.filePath("XDG_RUNTIME_DIR"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert("HOME", home.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove(AutomationAddress::variable);

        QProcess asked;
        asked.setProcessEnvironment(environment);
        asked.start(VELMORAN_BIN, {"--automation", "127.0.0.1:0"});
        QElapsedTimer clock;
        clock.start();
        // Waits up to 15 s for the first line the program prints, which must announce the port it
        // chose.
        while (!asked.canReadLine() && clock.elapsed() < 15000) {
            asked.waitForReadyRead(50);
        }
        const QByteArray line = asked.readLine().trimmed();
        QVERIFY2(line.startsWith("automation listening on 127.0.0.1:"), line.constData());
        const int port = line.mid(line.lastIndexOf(':') + 1).toInt();
        // The process listens on exactly the announced port and on no other.
        QCOMPARE(listeningPorts(asked.processId()), QList<int>{port});
        Client client{quint16(port)};
        QCOMPARE(client.send({{"cmd", "route"}}).value("ok").toBool(), true);
        asked.kill();
        asked.waitForFinished();

        QProcess plain;
        plain.setProcessEnvironment(environment);
        plain.start(VELMORAN_BIN, {});
        // Without the switch or the variable, the program must still be running after the wait and
        // hold no listening TCP socket.
        QVERIFY(plain.waitForStarted());
        // Long enough for the window, the bridge and any listener to be up.
        QTest::qWait(1500);
        QCOMPARE(plain.state(), QProcess::Running);
        QCOMPARE(listeningPorts(plain.processId()), QList<int>{});
        plain.kill();
        plain.waitForFinished();
    }

private:
    // Taken as the server's line limit: the over-long test sends 10 bytes more than this.
    static constexpr qsizetype AutomationConnectionLimit = 64 * 1024;

    // The app's controls style reads the theme from App's container.
    velmoran::AppContainer m_container;
    // Holds Scene.qml. The directory and file are removed when the next init replaces it, or when
    // the test object is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QQuickView> m_view;
    std::unique_ptr<AutomationServer> m_server;
    std::unique_ptr<Client> m_client;
    // The route the server reports. init resets it to the login screen before each test.
    QJsonObject m_route;
};

// Creates the application object and runs the test slots. The moc include is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestAutomation)
#include "test_automation.moc"
