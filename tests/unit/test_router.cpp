/*
 * Drives Router through a table of session states and requested paths, checking where it lands and
 * which screen name it reports. Further tests cover token decoding, the shell flag, redirects
 * re-run by refresh(), the launch location and isAuthRoute. Each Router is built from a callback
 * that returns the current Session. A test changes the session by mutating a captured variable and
 * then calling refresh().
 */
#include "router.h"

#include <QSignalSpy>
#include <QtTest>

using namespace velmoran;

namespace {
// Session is built from two booleans. These three constants are the combinations the tests use,
// and go() maps the table's 0, 1 and 2 onto them.
constexpr Router::Session loading{true, false};
constexpr Router::Session signedOut{false, false};
constexpr Router::Session signedIn{false, true};
} // namespace

class TestRouter final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void go_data() {
        QTest::addColumn<int>("state"); // 0 loading, 1 signed out, 2 signed in
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("landed");
        QTest::addColumn<QString>("screen");
        // While loading, every path lands on /splash. Signed out, protected paths go to /login but
        // auth routes stay. Signed in, /login and /register (also with a query string or extra
        // letters, as "/loginx") go home, while /bind-email, /qr-confirm, /join and /bind-telegram
        // stay.
        const QList<std::tuple<int, const char *, const char *, const char *>> rows{
            {0, "/settings", "/splash", "splash"},
            {0, "/login", "/splash", "splash"},
            {0, "/splash", "/splash", "splash"},
            {1, "/splash", "/login", "login"},
            {2, "/splash", "/", "home"},
            {1, "/", "/login", "login"},
            {1, "/locations", "/login", "login"},
            {1, "/devices", "/login", "login"},
            {1, "/settings", "/login", "login"},
            {1, "/register", "/register", "register"},
            {1, "/bind-email", "/bind-email", "bindEmail"},
            {1, "/qr-confirm/abc", "/qr-confirm/abc", "qrConfirm"},
            {1, "/join/abc", "/join/abc", "join"},
            {1, "/bind-telegram", "/bind-telegram", "bindTelegram"},
            {2, "/login", "/", "home"},
            {2, "/login?next=1", "/", "home"},
            {2, "/loginx", "/", "home"},
            {2, "/register", "/", "home"},
            {2, "/bind-email", "/bind-email", "bindEmail"},
            {2, "/qr-confirm/t1", "/qr-confirm/t1", "qrConfirm"},
            {2, "/join/t2", "/join/t2", "join"},
            {2, "/bind-telegram", "/bind-telegram", "bindTelegram"},
            {2, "/locations", "/locations", "locations"},
            {2, "/devices", "/devices", "devices"},
            {2, "/settings", "/settings", "settings"},
            // Prefix test without a segment boundary: an auth route that matches no screen.
            {1, "/joinery", "/joinery", ""},
            // A missing token matches nothing, and is no auth route for "/qr-confirm" either way.
            {1, "/join/", "/join/", ""},
            {2, "/nowhere", "/nowhere", ""},
            {1, "/nowhere", "/login", "login"},
        };
        for (const auto &[state, asked, landed, screen] : rows) {
            // Row names join the state number and the path, for example "1 /join/abc", so each
            // table row gets its own QTest name.
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(state).arg(asked)))
                << state << QString::fromLatin1(asked) << QString::fromLatin1(landed)
                << QString::fromLatin1(screen);
        }
    }

    void go() {
        QFETCH(int, state);
        QFETCH(QString, asked);
        QFETCH(QString, landed);
        QFETCH(QString, screen);
        // The lambda captures the chosen Session by copy, so the router sees the same state for
        // its whole life.
        const Router::Session session = state == 0 ? loading : state == 1 ? signedOut : signedIn;
        // go() replaces the "/bind-email" launch location, so each row checks only the redirect of
        // the requested path.
        Router router([session] { return session; }, QStringLiteral("/bind-email"));
        router.go(asked);
        QCOMPARE(router.matchedLocation(), landed);
        QCOMPARE(router.screen(), screen);
    }

    void tokenParameterIsDecoded() {
        Router router([] { return signedOut; });
        // %2B decodes to '+' and %20 to a space, so the token parameter reads back as "a+b c". The
        // join screen is outside the shell, while /bind-telegram is inside it.
        router.go(QStringLiteral("/join/a%2Bb%20c"));
        QCOMPARE(router.params().value("token").toString(), QStringLiteral("a+b c"));
        QVERIFY(!router.inShell());
        router.go(QStringLiteral("/bind-telegram"));
        QVERIFY(router.inShell());
    }

    // The session listener re-runs the redirect for wherever the user is.
    void sessionChangesMoveTheUser() {
        Router::Session session = loading;
        // Capturing session by reference lets the test change what the router sees between
        // refresh() calls.
        Router router([&session] { return session; });
        // Built without a launch location, a router with a loading session starts on /splash.
        QCOMPARE(router.location(), QStringLiteral("/splash"));

        session = signedIn; // sign-in finished while the splash was shown
        QSignalSpy spy(&router, &Router::locationChanged);
        router.refresh();
        QCOMPARE(router.location(), QStringLiteral("/"));
        // The spy is attached after construction, so only the move from /splash to / is counted
        // here.
        QCOMPARE(spy.count(), 1);

        router.go(QStringLiteral("/settings"));
        session = signedOut; // signed out while on the settings tab
        router.refresh();
        QCOMPARE(router.location(), QStringLiteral("/login"));

        router.refresh(); // nothing changed: no new location
        // Three signals are expected: / after sign-in, /settings from go(), and /login after
        // sign-out. The final refresh(), with an unchanged result, adds none.
        QCOMPARE(spy.count(), 3);
    }

    void launchLocation() {
        // A loading session sends even the root launch location to /splash. A signed-out start on
        // an auth route keeps that route.
        Router fromDefault([] { return loading; }, QStringLiteral("/"));
        QCOMPARE(fromDefault.location(), QStringLiteral("/splash"));
        Router fromLink([] { return signedOut; }, QStringLiteral("/join/x"));
        QCOMPARE(fromLink.location(), QStringLiteral("/join/x"));
    }

    void isAuthRoute_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("auth");
        QTest::newRow("login") << "/login" << true;
        // The check is a plain prefix test, so "/joinery" counts as an auth route. It is also case
        // sensitive, as the "/Login" row shows.
        QTest::newRow("joinery") << "/joinery" << true;
        QTest::newRow("bind-telegram") << "/bind-telegram" << true;
        QTest::newRow("qr-confirm") << "/qr-confirm/x" << true;
        QTest::newRow("home") << "/" << false;
        QTest::newRow("splash") << "/splash" << false;
        QTest::newRow("settings") << "/settings" << false;
        QTest::newRow("case matters") << "/Login" << false;
    }

    void isAuthRoute() {
        QFETCH(QString, location);
        QFETCH(bool, auth);
        QCOMPARE(Router::isAuthRoute(location), auth);
    }
};

QTEST_GUILESS_MAIN(TestRouter)
#include "test_router.moc"
