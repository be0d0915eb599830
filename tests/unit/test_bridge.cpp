/*
 * Drives the VPN method channel between App and its host end through real MainWindow, AppDelegate
 * and AppContainer objects. It checks what the host answers, what App does with those answers, and
 * how events travel from host to App. initTestCase points the XDG data and config directories at
 * one temporary home, so every container path and stored setting lands there. Tests that use
 * AppDelegate wait for hasChannel() first, because earlier calls find no receiver. Tests built on
 * AppContainer instead put their own handler on a host-side MethodChannel over hostMessenger(),
 * and every call runs synchronously through the call helper.
 */
#include "app_container.h"
#include "app_delegate.h"
#include "core/platform/standard_method_codec.h"
#include "core/storage/storage_service.h"
#include "core/utils/deployment.h"
#include "await_task.h"
#include "loopback_listener.h"
#include "main_window.h"
#include "view_controller.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <QtTest>

using velmoran::testing::awaitTask;
using velmoran::testing::LoopbackListener;

#include <qcorotask.h>

using namespace velmoran;

namespace {

// Blocks on the channel's asynchronous invokeMethod with QCoro::waitFor, which keeps the event
// loop running while it waits. That lets the host side answer within the same test, and the reply
// can be checked inline.
MethodResult call(MethodChannel &channel, const QString &method, const QVariant &arguments = {}) {
    return QCoro::waitFor(channel.invokeMethod(method, arguments));
}

} // namespace

class TestBridge final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once before every test slot. Each window, delegate and container made later resolves
    // its data and config locations under m_home, so the real user directories stay untouched.
    // containerPathIsCreatedPrivate relies on this to know the exact path to expect.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
    }

    // App's calls find no receiver until the host has set the channel up.
    void callsBeforeChannelSetupAreNotImplemented() {
        MainWindow window;
        AppDelegate delegate;
        MethodChannel &channel = window.viewController()->container().vpnChannel();
        // The same channel object is used both before and after didFinishLaunching. Only the
        // host's set-up changes the outcome, from not implemented to a real status.
        QVERIFY(call(channel, "status").isNotImplemented());
        delegate.didFinishLaunching(&window);
        // QTRY_VERIFY polls while processing events, so channel set-up that completes after
        // didFinishLaunching returns is still seen.
        QTRY_VERIFY(delegate.hasChannel());
        QCOMPARE(call(channel, "status").value().toString(), QStringLiteral("disconnected"));
    }

    // Each row gives a method, its arguments, the expected reply kind as an int and the expected
    // value. Rows of kind not implemented expect an invalid QVariant. The rows pin down that names
    // match case-sensitively ("Status" is unknown) and that stop ignores whatever argument it
    // gets.
    void hostContract_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("value");
        // Kinds are stored as int because the column is int; hostContract compares them with
        // int(result.kind()).
        const int success = int(MethodResult::Kind::Success);
        const int notImplemented = int(MethodResult::Kind::NotImplemented);
        QTest::newRow("status before any start") << "status" << QVariant() << success
                                                 << QVariant("disconnected");
        QTest::newRow("stop with nothing loaded") << "stop" << QVariant() << success
                                                  << QVariant("stopped");
        QTest::newRow("stop ignores its argument") << "stop" << QVariant(5) << success
                                                   << QVariant("stopped");
        QTest::newRow("isTv") << "isTv" << QVariant() << notImplemented << QVariant();
        QTest::newRow("clearWidgetData") << "clearWidgetData" << QVariant() << notImplemented
                                         << QVariant();
        QTest::newRow("unknown name") << "launchRockets" << QVariant() << notImplemented
                                      << QVariant();
        QTest::newRow("name differs in case") << "Status" << QVariant() << notImplemented
                                              << QVariant();
    }

    // Builds a fresh window and delegate for each row and makes one call after the channel is
    // ready. Checking both kind and value means a reply of the wrong kind still fails even if it
    // carries the expected value.
    void hostContract() {
        QFETCH(QString, method);
        QFETCH(QVariant, arguments);
        QFETCH(int, kind);
        QFETCH(QVariant, value);
        MainWindow window;
        AppDelegate delegate;
        delegate.didFinishLaunching(&window);
        QTRY_VERIFY(delegate.hasChannel());
        const MethodResult result =
            call(window.viewController()->container().vpnChannel(), method, arguments);
        QCOMPARE(int(result.kind()), kind);
        QCOMPARE(result.value(), value);
    }

    // getContainerPath must answer with a directory under the data home set in initTestCase. That
    // directory must exist once the call returns, and its permission bits must be exactly 0700, so
    // only the owner can read, write or enter it.
    void containerPathIsCreatedPrivate() {
        MainWindow window;
        AppDelegate delegate;
        delegate.didFinishLaunching(&window);
        QTRY_VERIFY(delegate.hasChannel());
        const MethodResult result =
            call(window.viewController()->container().vpnChannel(), "getContainerPath");
        QVERIFY(result.isSuccess());
        const QString path = result.value().toString();
        QCOMPARE(path, m_home.filePath("data/velmoran/group.com.velmoran.velmoran"));
        QVERIFY(QFileInfo(path).isDir());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // Masking with 0777 drops the file-type and special bits, so only the three rwx groups are
        // compared.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    // A regular file is placed where the data directory would go, so nothing can be created
    // beneath it. The reply is then expected to be a success that carries no value, not an error.
    void containerPathUnavailableGivesNoValue() {
        QTemporaryDir blocked;
        QFile file(blocked.filePath("data"));
        QVERIFY(file.open(QIODevice::WriteOnly)); // a file where the directory should go
        file.close();
        // The old data home is saved so it can be restored for the tests that run after this one.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", blocked.filePath("data").toUtf8());
        MainWindow window;
        AppDelegate delegate;
        delegate.didFinishLaunching(&window);
        QTRY_VERIFY(delegate.hasChannel());
        const MethodResult result =
            call(window.viewController()->container().vpnChannel(), "getContainerPath");
        // Restored before the checks, because a failing QVERIFY returns from the test and would
        // skip a later restore.
        qputenv("XDG_DATA_HOME", saved);
        QVERIFY(result.isSuccess());
        QVERIFY(!result.value().isValid());
    }

    // A garbled call gets an error reply, not silence and not a crash.
    void malformedCallIsAnsweredWithError() {
        MainWindow window;
        AppDelegate delegate;
        delegate.didFinishLaunching(&window);
        QTRY_VERIFY(delegate.hasChannel());
        BinaryMessenger &app = window.viewController()->container().appMessenger();
        const QByteArray reply =
            QCoro::waitFor(app.request("com.velmoran/vpn", QByteArray("\x07\x09status", 8)));
        const MethodResult result = StandardMethodCodec::decodeResult(reply);
        QVERIFY(result.isError());
        QCOMPARE(result.code(), QStringLiteral("CODEC_ERROR"));
    }

    // Events flow from the host to App; a handler that never answers still releases the caller.
    void eventsAndSilentHandlers() {
        AppContainer container;
        // A second MethodChannel with the same name on the host messenger acts as the host for
        // this test.
        MethodChannel hostSide("com.velmoran/vpn", &container.hostMessenger());
        QList<MethodCall> received;
        container.vpnChannel().setMethodCallHandler(
            [&received](const MethodCall &event, const MethodReply &) { received.append(event); });
        hostSide.notify("vpn_error", QStringLiteral("VPN configuration invalid or not approved"));
        hostSide.notify("vpn_connected");
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.at(0).method, QStringLiteral("vpn_error"));
        QCOMPARE(received.at(0).arguments.toString(),
                 QStringLiteral("VPN configuration invalid or not approved"));
        QCOMPARE(received.at(1).method, QStringLiteral("vpn_connected"));

        // This host handler drops the reply object without answering, yet App's call must still
        // return and report not implemented instead of hanging.
        hostSide.setMethodCallHandler([](const MethodCall &, const MethodReply &) {});
        QVERIFY(call(container.vpnChannel(), "status").isNotImplemented());
    }

    // Only a success whose value is the exact text "connected" leads to adoption. Other texts, a
    // non-text value, an error and not implemented all leave the tunnel alone.
    void syncVpnStatusAdoptsOnlyConnected_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("adopted");
        const int success = int(MethodResult::Kind::Success);
        QTest::newRow("connected") << success << QVariant("connected") << true;
        QTest::newRow("connecting") << success << QVariant("connecting") << false;
        QTest::newRow("disconnected") << success << QVariant("disconnected") << false;
        QTest::newRow("not a text") << success << QVariant(1) << false;
        QTest::newRow("error") << int(MethodResult::Kind::Error) << QVariant() << false;
        QTest::newRow("not implemented") << int(MethodResult::Kind::NotImplemented) << QVariant()
                                         << false;
    }

    // Sets up a host whose status reply follows the row's kind and value and which answers every
    // other method as not implemented. It then starts the root twice and counts the calls to the
    // tunnel adopter.
    void syncVpnStatusAdoptsOnlyConnected() {
        QFETCH(int, kind);
        QFETCH(QVariant, answer);
        QFETCH(bool, adopted);
        AppContainer container;
        MethodChannel hostSide("com.velmoran/vpn", &container.hostMessenger());
        QStringList calls;
        hostSide.setMethodCallHandler([&](const MethodCall &request, const MethodReply &reply) {
            calls.append(request.method);
            if (request.method != QStringLiteral("status")) {
                reply.notImplemented();
            } else if (kind == int(MethodResult::Kind::Success)) {
                reply.success(answer);
            } else if (kind == int(MethodResult::Kind::Error)) {
                reply.error("BROKEN", "host failed");
            } else {
                reply.notImplemented();
            }
        });
        int adoptions = 0;
        container.root().setTunnelAdopter([&adoptions] { ++adoptions; });
        container.root().start();
        container.root().start(); // a second start changes nothing
        QTRY_VERIFY(container.root().started());
        // Expecting exactly 1 in the adopted case also proves that the second start did not adopt
        // again.
        QCOMPARE(adoptions, adopted ? 1 : 0);
        // The status query runs once, after the sign-in step has ended.
        QCOMPARE(calls.count("status"), 1);
        // Once started, the sign-in step must no longer be loading. TV mode stays off because this
        // host answers every method except status as not implemented.
        QVERIFY(!container.auth().state().isLoading());
        QCOMPARE(container.tvMode().isTv(), false);
    }

    // The start-up sign-in waits at most its bound: a backend that never answers holds the status
    // query (and so the adoption of a running tunnel) only that long, and the query comes once
    // the session state has stopped loading.
    void startupSignInIsBounded() {
        // The backend URL points at a local listener of kind FullQueue, so the start-up sign-in
        // gets no answer and can only end when its bound runs out.
        LoopbackListener silent(LoopbackListener::Kind::FullQueue);
        QVERIFY(silent.isValid());
        // The current deployment is saved here and put back after started(), so later tests see
        // the usual backend.
        const Deployment saved = Deployment::current();
        Deployment deployment = saved;
        deployment.backendUrl = QStringLiteral("http://127.0.0.1:%1").arg(silent.port());
        Deployment::setCurrent(deployment);
        AppContainer container;
        Timings timings = container.timings();
        // With a 400 ms bound, the lower check of 380 ms below leaves 20 ms of slack for timer
        // rounding.
        timings.autoLoginLimit = std::chrono::milliseconds(400);
        container.setTimings(timings);
        // The token is stored before start, so the start-up sign-in has one to send to the
        // listener.
        QVERIFY(awaitTask(container.storage().saveToken(QStringLiteral("stored-token"))).ok());

        MethodChannel hostSide("com.velmoran/vpn", &container.hostMessenger());
        QElapsedTimer clock;
        qint64 statusAt = -1;
        bool loadingAtStatus = true;
        hostSide.setMethodCallHandler([&](const MethodCall &request, const MethodReply &reply) {
            if (request.method != QStringLiteral("status")) {
                reply.notImplemented();
                return;
            }
            statusAt = clock.elapsed();
            loadingAtStatus = container.auth().state().isLoading();
            reply.success(QStringLiteral("disconnected"));
        });
        // The clock starts just before root().start(), so statusAt measures the time from start to
        // the status query.
        clock.start();
        container.root().start();
        // A 15 s timeout is longer than the 10 s stall. If the bound failed, the test would still
        // get past this wait and the failure would show in the timing check.
        QTRY_VERIFY_WITH_TIMEOUT(container.root().started(), 15000);
        // Restored before the assertions, so a failed check cannot leave the local backend in
        // place for later tests.
        Deployment::setCurrent(saved);
        // Not before the bound, and far below the 10 s the stalled connection itself would take.
        QVERIFY2(statusAt >= 380 && statusAt < 3000, qPrintable(QString::number(statusAt)));
        QVERIFY(!loadingAtStatus);
    }

    // Only a boolean true counts as TV. Both the text "true" and a missing value are read as not
    // TV.
    void tvDetection_data() {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("isTv");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("empty") << QVariant() << false;
        QTest::newRow("text") << QVariant("true") << false;
    }

    // The host answers every method with the row's value. detectTvAndSetOrientation returns its
    // verdict and also stores it in tvMode, which the second comparison checks.
    void tvDetection() {
        QFETCH(QVariant, answer);
        QFETCH(bool, isTv);
        AppContainer container;
        MethodChannel hostSide("com.velmoran/vpn", &container.hostMessenger());
        hostSide.setMethodCallHandler([&](const MethodCall &, const MethodReply &reply) {
            reply.success(answer);
        });
        QCOMPARE(QCoro::waitFor(container.tvMode().detectTvAndSetOrientation(container.vpnChannel())),
                 isTv);
        QCOMPARE(container.tvMode().isTv(), isTv);
    }

private:
    // The home shared by all tests; QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir m_home;
};

// QTEST_MAIN rather than the GUI-less form, because these tests build a MainWindow.
QTEST_MAIN(TestBridge)
#include "test_bridge.moc"
