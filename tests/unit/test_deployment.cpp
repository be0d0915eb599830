/*
 * Checks Deployment's URL rule and how it reads environment variables. https is accepted for any
 * host, but plain http only for loopback hosts: addresses starting with 127, ::1 and localhost.
 * fromEnvironment keeps the default for any refused value and records each refusal in its problems
 * list.
 */
#include "core/utils/deployment.h"

#include <QtTest>

using namespace velmoran;

class TestDeployment final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void acceptableUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("https anywhere") << "https://api.example.test" << true;
        QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080" << true;
        QTest::newRow("http on 127.3.4.5") << "http://127.3.4.5:1" << true;
        QTest::newRow("http on ::1") << "http://[::1]:8080" << true;
        QTest::newRow("http on localhost") << "http://localhost:9" << true;
        QTest::newRow("http elsewhere") << "http://api.example.test" << false;
        QTest::newRow("http on a private address") << "http://[fd00::1]:8080" << false;
        // A host name that only begins with a loopback address is still a remote name and must be
        // refused.
        QTest::newRow("loopback-looking host name") << "http://127.0.0.1.example.test" << false;
        QTest::newRow("other scheme") << "ftp://127.0.0.1" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("garbage") << "not a url" << false;
    }

    void acceptableUrl() {
        QFETCH(QString, url);
        QFETCH(bool, acceptable);
        QCOMPARE(Deployment::isAcceptableUrl(url), acceptable);
    }

    void environmentOverrides() {
        // These variables stay set for the rest of the process; no other test in this file reads
        // them.
        qputenv("VELMORAN_BACKEND_URL", "http://127.0.0.1:4567/");
        qputenv("VELMORAN_REACHABILITY_HOST", "localhost");
        qputenv("VELMORAN_GEOIP_URL", "http://rules.example.test/geoip-ru.srs");
        qputenv("VELMORAN_PLACEHOLDER_EMAIL_DOMAIN", "tg.example.test");
        qputenv("VELMORAN_TUNNEL_EXTENSION", "/opt/ext");
        QStringList problems;
        const Deployment deployment = Deployment::fromEnvironment(&problems);
        // The trailing slash given in the variable is dropped, and apiBaseUrl appends /api to the
        // result.
        QCOMPARE(deployment.backendUrl, QStringLiteral("http://127.0.0.1:4567"));
        QCOMPARE(deployment.apiBaseUrl(), QStringLiteral("http://127.0.0.1:4567/api"));
        QCOMPARE(deployment.reachabilityHost, QStringLiteral("localhost"));
        // Plain http to a non-loopback host is refused; the default stays.
        QCOMPARE(deployment.geoipUrl, Deployment().geoipUrl);
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems.first().contains("VELMORAN_GEOIP_URL"));
        QCOMPARE(deployment.placeholderEmailDomain, QStringLiteral("tg.example.test"));
        QCOMPARE(deployment.tunnelExtension, QStringLiteral("/opt/ext"));
    }
};

QTEST_GUILESS_MAIN(TestDeployment)
#include "test_deployment.moc"
