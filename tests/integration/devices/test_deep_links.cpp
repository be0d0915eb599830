// The deep-link service: every link form acting on the application's state, the waits for the
// session and the window, and the hand-over from the link source.

#include "await_task.h"

#include "core/platform/deep_link_source.h"
#include "core/services/deep_link_service.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <qcorotimer.h>

using namespace velmoran;

namespace {

// Fixed lowercase identifier used as a join token; the referral rows expect this form to be acted
// on and its upper-cased copy to be dropped.
const QString uuid = QStringLiteral("3f1c2b9a-8d4e-4f6a-9b1c-0123456789ab");

// Link source driven by hand: initialLink returns the launch link given at construction, and send
// emits linkReceived with any later link.
class TestLinkSource final : public DeepLinkSource {
public:
    explicit TestLinkSource(QString initial) : m_initial(std::move(initial)) {}
    [[nodiscard]] QString initialLink() const override { return m_initial; }
    void send(const QString &link) { Q_EMIT linkReceived(link); }

private:
    QString m_initial;
};

// The application as the links see it: what they did, in order, and when.
struct World {
    // Read by the service's session probe; qrLoginWaitsForTheSessionThenPauses sets it and clears
    // it from a timer to control how long the QR link polls.
    bool loading = false;
    // Read by the window probe; while false the service keeps polling, and waitsForTheWindow
    // expects the link to be dropped once the polls run out.
    bool mounted = true;
    // What the login target reports; the dispatch rows expect "go /" to follow the login only when
    // this is true.
    bool loginSucceeds = true;
    // calls and times stay parallel because record appends to both, so times[i] is the number of
    // milliseconds since clock started at which calls[i] happened.
    QStringList calls;
    QList<qint64> times;
    QElapsedTimer clock;
    // Counts deferrals asked for through the context; dispatch compares it with the frames column.
    int frames = 0;

    World() { clock.start(); }

    void record(const QString &call) {
        calls.append(call);
        times.append(clock.elapsed());
    }

    // Each target writes what it was asked into calls; the login and refresh targets sleep 20 ms
    // before finishing, so the service has to await them, and the last target reports a fixed
    // screen name.
    DeepLinkService::Targets targets() {
        return {
            [this] { return loading; },
            [this](QString token) -> QCoro::Task<bool> {
                record("login " + token);
                auto pause = QCoro::sleepFor(std::chrono::milliseconds(20));
                co_await pause;
                co_return loginSucceeds;
            },
            [this]() -> QCoro::Task<> {
                record("refresh");
                auto pause = QCoro::sleepFor(std::chrono::milliseconds(20));
                co_await pause;
            },
            [this]() -> QCoro::Task<> {
                record("connect");
                co_return;
            },
            [this](QString location) { record("go " + location); },
            [] { return QStringLiteral("screen"); },
        };
    }

    // Each deferral bumps frames and runs its callback 5 ms later through a single-shot timer
    // bound to receiver, which Qt skips if receiver is destroyed first.
    DeepLinkService::Context context() {
        return {
            [this] { return mounted; },
            [this](QObject *receiver, std::function<void()> callback) {
                ++frames;
                QTimer::singleShot(5, receiver, std::move(callback));
            },
        };
    }

    // Link polls every 10 ms and the QR link pauses 60 ms; the timing rows below derive their
    // bounds from these two numbers.
    static Timings timings() {
        Timings shrunk;
        shrunk.linkPoll = std::chrono::milliseconds(10);
        shrunk.qrLinkDelay = std::chrono::milliseconds(60);
        return shrunk;
    }

    // Each call builds a fresh service bound to this World; the provider returns the given
    // pointer, which may be null, and velmoran.app is the host referral links must match.
    std::unique_ptr<DeepLinkService> service(TestLinkSource *source = nullptr) {
        return std::make_unique<DeepLinkService>(targets(), context(),
                                                 [source] { return source; },
                                                 QStringLiteral("velmoran.app"), timings());
    }
};

// 150 ms outlasts the longest work a single link starts here: the 60 ms QR pause, or the 20 ms
// refresh followed by a 5 ms frame.
void settle() {
    QTest::qWait(150);
}

} // namespace

class TestDeepLinks final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a link, the login result, the calls expected in order and the number of frame
    // deferrals; join links and the settings hop after refresh are deferred, while login, QR and
    // connect act at once.
    void dispatch_data() {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("loginSucceeds");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("frames"); // deferred to after the next frame
        QTest::newRow("auth") << "velmoran://auth?token=s1" << true << QStringList{"login s1", "go /"} << 0;
        QTest::newRow("auth, token refused") << "velmoran://auth?token=s1" << false << QStringList{"login s1"} << 0;
        QTest::newRow("auth, no token") << "velmoran://auth" << true << QStringList{} << 0;
        QTest::newRow("join") << "velmoran://join?token=" + uuid << true << QStringList{"go /join/" + uuid} << 1;
        // The token is percent-decoded once, %2F to / and %25 to %, and the route is built from it
        // without escaping it again.
        QTest::newRow("join, decoded and not escaped again")
            << "velmoran://join?token=a%2Fb%25c" << true << QStringList{"go /join/a/b%c"} << 1;
        // An empty token counts as missing: no call and no frame.
        QTest::newRow("join, empty token") << "velmoran://join?token=" << true << QStringList{} << 0;
        QTest::newRow("join, no token") << "velmoran://join" << true << QStringList{} << 0;
        QTest::newRow("qr-login") << "velmoran://qr-login?token=q1" << true << QStringList{"go /qr-confirm/q1"} << 0;
        // Refresh is awaited before the settings route, which goes through one frame; this is also
        // the only row expected to raise a snack bar.
        QTest::newRow("bind-telegram-done")
            << "velmoran://bind-telegram-done" << true << QStringList{"refresh", "go /settings"} << 1;
        QTest::newRow("cc-connect") << "velmoran://cc-connect" << true << QStringList{"connect"} << 0;
        QTest::newRow("other host") << "velmoran://home" << true << QStringList{} << 0;
        // token%3D is token= escaped, so the referrer carries token=<uuid> and leads to the same
        // deferred route as a join link.
        QTest::newRow("referral")
            << "https://velmoran.app/app?referrer=token%3D" + uuid << true << QStringList{"go /join/" + uuid} << 1;
        // The same link with upper-case digits is expected to do nothing.
        QTest::newRow("referral, upper-case digits")
            << "https://velmoran.app/app?referrer=token%3D" + uuid.toUpper() << true << QStringList{} << 0;
        QTest::newRow("other web page") << "https://example.org/?referrer=token%3D" + uuid << true << QStringList{} << 0;
        QTest::newRow("garbage") << "%%%" << true << QStringList{} << 0;
    }

    // Runs one link, then settles so deferred steps land before the checks; only the bind link
    // must raise a snack bar, with its message and a true second argument.
    void dispatch() {
        QFETCH(QString, link);
        QFETCH(bool, loginSucceeds);
        QFETCH(QStringList, calls);
        QFETCH(int, frames);
        World world;
        world.loginSucceeds = loginSucceeds;
        auto service = world.service();
        QSignalSpy snacks(service.get(), &DeepLinkService::snackBarRequested);
        // waitFor blocks until the returned task finishes while still running the event loop, so
        // timers inside the service fire.
        QCoro::waitFor(service->handleDeepLink(link));
        settle();
        QCOMPARE(world.calls, calls);
        QCOMPARE(world.frames, frames);
        const bool telegram = link.contains("bind-telegram-done");
        QCOMPARE(snacks.count(), telegram ? 1 : 0);
        if (telegram) {
            QCOMPARE(snacks.first().at(0).toString(), QStringLiteral("Telegram успешно привязан!"));
            QCOMPARE(snacks.first().at(1).toBool(), true);
        }
    }

    void qrLoginWaitsForTheSessionThenPauses_data() {
        QTest::addColumn<int>("loadingFor"); // -1: never stops loading
        // Settling at 100 ms plus the 60 ms pause gives about 160 ms, or 152 ms if 5 % early,
        // hence the floor of 150.
        QTest::addColumn<int>("earliest");
        QTest::addColumn<int>("latest");
        // Waits: 30 x 10 ms at most, then 60 ms; coarse timers may fire 5 % early.
        QTest::newRow("session settles at 100 ms") << 100 << 150 << 300;
        // Never settling uses all 30 polls, 300 ms, then the 60 ms pause: about 360 ms, 342 if
        // early, hence 340.
        QTest::newRow("session never settles") << -1 << 340 << 700;
        // Not loading skips the polls, leaving only the 60 ms pause, 57 ms if early, hence 55.
        QTest::newRow("session already settled") << 0 << 55 << 200;
    }

    void qrLoginWaitsForTheSessionThenPauses() {
        QFETCH(int, loadingFor);
        QFETCH(int, earliest);
        QFETCH(int, latest);
        World world;
        // A loadingFor of -1 also makes this true, and then no timer clears it.
        world.loading = loadingFor != 0;
        if (loadingFor > 0) {
            QTimer::singleShot(loadingFor, [&world] { world.loading = false; });
        }
        auto service = world.service();
        // Restarted so the recorded time counts from the moment the link is handed over, not from
        // World's construction.
        world.clock.restart();
        QCoro::waitFor(service->handleDeepLink("velmoran://qr-login?token=q1"));
        QCOMPARE(world.calls, QStringList{"go /qr-confirm/q1"});
        QVERIFY2(world.times.first() >= earliest, qPrintable(QString::number(world.times.first())));
        QVERIFY2(world.times.first() <= latest, qPrintable(QString::number(world.times.first())));
    }

    void waitsForTheWindow_data() {
        QTest::addColumn<int>("mountsAt"); // -1: never
        QTest::addColumn<bool>("acted");
        // 80 ms lies inside the 200 ms of polling, so the link still acts.
        QTest::newRow("window shows at 80 ms") << 80 << true;
        QTest::newRow("window never shows") << -1 << false;
    }

    void waitsForTheWindow() {
        QFETCH(int, mountsAt);
        QFETCH(bool, acted);
        World world;
        world.mounted = false;
        if (mountsAt >= 0) {
            QTimer::singleShot(mountsAt, [&world] { world.mounted = true; });
        }
        auto service = world.service();
        QCoro::waitFor(service->handleDeepLink("velmoran://cc-connect"));
        QCOMPARE(world.calls, acted ? QStringList{"connect"} : QStringList{});
        if (!acted) {
            QVERIFY(world.clock.elapsed() >= 200); // 20 waits of 10 ms before dropping it
        }
    }

    // The link that started the application, then the ones that arrive later (a second
    // process hands them over through the source).
    void initTakesTheLaunchLinkAndLaterOnes() {
        World world;
        // The launch link is expected to reach the targets only after init and a turn of the event
        // loop, deferred by one frame like any join link.
        TestLinkSource source("velmoran://join?token=first");
        auto service = world.service(&source);
        service->init();
        service->init(); // once only
        QVERIFY(world.calls.isEmpty()); // the source is taken on the next turn of the loop
        QTRY_COMPARE(world.calls, QStringList{"go /join/first"});
        source.send("velmoran://qr-login?token=second");
        source.send("velmoran://cc-connect");
        QTRY_COMPARE(world.calls.size(), 3);
        // connect lands before the QR route although it was sent second, because the QR link waits
        // its 60 ms pause while connect acts at once.
        QCOMPARE(world.calls, (QStringList{"go /join/first", "connect", "go /qr-confirm/second"}));
    }

    void noSourceNoLinks() {
        World world;
        // The provider returns null, so init has no source to take a launch link from or to listen
        // to.
        auto service = world.service(nullptr);
        service->init();
        settle();
        QVERIFY(world.calls.isEmpty());
    }
};

// Runs the slots under a core application without a GUI, so timers and the event loop work without
// a display.
QTEST_GUILESS_MAIN(TestDeepLinks)
#include "test_deep_links.moc"
