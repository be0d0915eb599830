/*
 * Tests the geoip rule-set downloader against a local script server and a fake VPN host, which
 * answers the container path over a linked pair of messengers. Each row sets the age of an
 * existing file and how the server answers, then runs one refresh to completion. It checks, in
 * order, the log lines of the velmoran.geoip category, the file left in the container, that no
 * other file remains there, and whether the server was asked. A second test checks that a missing
 * or empty container path stops the downloader after a single path query.
 */
#include "script_server.h"

#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "core/services/geoip_downloader.h"
#include "fake_vpn_host.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;
using namespace velmoran::testing;

namespace {

// Messages from the downloader's category in arrival order. Filled by collect and cleared before
// each test function.
QStringList g_lines;

// Message handler that keeps only the text of that one category and drops every other message.
void collect(QtMsgType, const QMessageLogContext &context, const QString &message) {
    if (QByteArray(context.category) == "velmoran.geoip") {
        g_lines.append(message);
    }
}

// Binds a free local port and closes it again, giving a URL with nothing listening on it.
QString closedPortUrl() {
    QTcpServer probe;
    (void)probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// How the script server answers in a row. Nobody leaves it unconfigured and points the downloader
// at a closed port instead.
enum Served { Body, NotFound, Reset, TooLarge, Nobody };

} // namespace

class TestGeoipDownloader final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        g_lines.clear();
        qInstallMessageHandler(collect);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void refresh_data() {
        QTest::addColumn<int>("ageDays"); // -1: no file yet
        QTest::addColumn<int>("served");
        QTest::addColumn<QStringList>("lines"); // a line ending in "*" is matched by its start
        QTest::addColumn<QByteArray>("content");

        const QString downloading = QStringLiteral("Downloading geoip-ru.srs...");
        const QString updated = QStringLiteral("geoip-ru.srs updated");
        const QString failed = QStringLiteral("geoip download failed: *");
        const QString stale = QStringLiteral("geoip-ru.srs is stale (7 days old), updating...");
        // Seven days is the limit: six is fresh and makes no request, while seven is stale and
        // downloads. After any failure the old file stays, and with no old file nothing is
        // created.
        QTest::newRow("no file yet") << -1 << int(Body) << QStringList{downloading, updated}
                                     << QByteArray("new rules");
        QTest::newRow("six days old")
            << 6 << int(Body) << QStringList{"geoip-ru.srs is fresh (6 days old)"}
            << QByteArray("old rules");
        QTest::newRow("seven days old") << 7 << int(Body)
                                        << QStringList{stale, downloading, updated}
                                        << QByteArray("new rules");
        QTest::newRow("error status") << 7 << int(NotFound)
                                      << QStringList{stale, downloading, failed}
                                      << QByteArray("old rules");
        QTest::newRow("connection reset") << 7 << int(Reset)
                                          << QStringList{stale, downloading, failed}
                                          << QByteArray("old rules");
        QTest::newRow("body over 16 MiB") << 7 << int(TooLarge)
                                          << QStringList{stale, downloading, failed}
                                          << QByteArray("old rules");
        QTest::newRow("nobody listening") << 7 << int(Nobody)
                                          << QStringList{stale, downloading, failed}
                                          << QByteArray("old rules");
        QTest::newRow("nobody listening, no file")
            << -1 << int(Nobody) << QStringList{downloading, failed} << QByteArray();
    }

    void refresh() {
        QFETCH(int, ageDays);
        QFETCH(int, served);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, content);

        ScriptServer server;
        QVERIFY(server.listen());
        switch (Served(served)) {
        case Body: server.setDefaultReply({200, "new rules"}); break;
        case NotFound: server.setDefaultReply({404, "not here"}); break;
        case Reset: server.setDefaultReply(ScriptServer::behaving(ScriptServer::Behaviour::Reset)); break;
        case TooLarge:
            // One byte over the downloader's own limit, so the size alone decides the failure.
            server.setDefaultReply({200, QByteArray(GeoipDownloader::maxBytes + 1, 'x')});
            break;
        case Nobody: break;
        }
        // Only rows with a server answer use the script server. In the Nobody case its request
        // list stays empty.
        const QString url = served == Nobody ? closedPortUrl() : server.baseUrl() + "/geoip-ru.srs";

        QTemporaryDir container;
        const QString path = container.filePath("geoip-ru.srs");
        if (ageDays >= 0) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old rules");
            file.flush(); // or closing would touch the time again
            // A little less than whole days, so the count is not on a boundary.
            const QDateTime when = QDateTime::currentDateTime().addDays(-ageDays).addSecs(-60);
            // Example: an age of 6 sets the time to 6 days and one minute ago, which must still be
            // logged as 6 days old.
            QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
        }

        BinaryMessenger appEnd;
        BinaryMessenger hostEnd;
        // Joins the two messengers, so calls on the app's channel reach the fake host, which
        // answers getContainerPath with containerPath.
        BinaryMessenger::link(appEnd, hostEnd);
        MethodChannel channel("com.velmoran/vpn", &appEnd);
        FakeVpnHost host(hostEnd);
        host.containerPath = container.path();
        GeoipDownloader downloader(channel, url, std::chrono::milliseconds(2000));
        // Blocks until the coroutine finishes, running the event loop so that the server and the
        // fake host can answer.
        QCoro::waitFor(downloader.downloadGeoipIfNeeded());

        QCOMPARE(g_lines.size(), lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            // A pattern such as "geoip download failed: *" matches a line that starts with the
            // text before the star and is longer than the pattern itself, so some reason must
            // follow the prefix.
            if (lines.at(i).endsWith('*')) {
                QVERIFY2(g_lines.at(i).startsWith(lines.at(i).chopped(1)) &&
                             g_lines.at(i).size() > lines.at(i).size(),
                         qPrintable(g_lines.at(i)));
            } else {
                QCOMPARE(g_lines.at(i), lines.at(i));
            }
        }
        QFile file(path);
        if (content.isEmpty()) {
            QVERIFY(!file.exists());
        } else {
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
        }
        // Nothing is left behind beside the rule set.
        const QStringList entries = QDir(container.path()).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(entries, content.isEmpty() ? QStringList() : QStringList{"geoip-ru.srs"});
        // A download asks the server (a reset connection may be retried once); a fresh file not.
        QCOMPARE(server.requests().isEmpty(),
                 !lines.contains("Downloading geoip-ru.srs...") || served == Nobody);
    }

    void noContainerDoesNothing_data() {
        QTest::addColumn<QVariant>("answer");
        QTest::newRow("no value") << QVariant();
        QTest::newRow("empty path") << QVariant(QString());
    }

    void noContainerDoesNothing() {
        QFETCH(QVariant, answer);
        ScriptServer server;
        QVERIFY(server.listen());
        BinaryMessenger appEnd;
        BinaryMessenger hostEnd;
        BinaryMessenger::link(appEnd, hostEnd);
        MethodChannel channel("com.velmoran/vpn", &appEnd);
        FakeVpnHost host(hostEnd);
        // An absent answer and an empty string must both count as having no container.
        host.containerPath = answer;
        GeoipDownloader downloader(channel, server.baseUrl(), std::chrono::milliseconds(2000));
        QCoro::waitFor(downloader.downloadGeoipIfNeeded());
        // Exactly one path query and then nothing: no log lines and no HTTP request.
        QCOMPARE(host.count("getContainerPath"), 1);
        QVERIFY(g_lines.isEmpty());
        QVERIFY(server.requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGeoipDownloader)
#include "test_geoip_downloader.moc"
