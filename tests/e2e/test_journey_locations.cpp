// The locations list in use: it stays where the user scrolled it while latencies come and go,
// an opened group near the bottom shows its rows, and a retry while offline shows that it works.
#include "journey_steps.h"
#include "journey_test.h"

#include <QElapsedTimer>
#include <QRectF>
#include <QtTest>

#include <csignal>

using namespace velmoran::e2e;

namespace {

const QString email = QStringLiteral("traveller@example.org");
const QString profileName = QStringLiteral("traveller");
// The periodic sweep (15 s from the screen's first one) and the probes' own 3 s bound.
constexpr int sweepMs = 15000 + 3000 + 1000;

QRectF rectOf(const QJsonObject &item) {
    return {item.value("x").toDouble(), item.value("y").toDouble(), item.value("width").toDouble(),
            item.value("height").toDouble()};
}

// The rows ("row_…") shown whole inside the server list, top to bottom; empty with the reason
// in `error` when the list cannot be read.
QStringList wholeRows(AutomationClient &ui, QString *error) {
    const QJsonObject inside = ui.itemsWithin(QStringLiteral("serverList"));
    if (!inside.value("ok").toBool()) {
        *error = describe(inside);
        return {};
    }
    const QRectF area = rectOf(inside.value("scope").toObject()).adjusted(-0.5, -0.5, 0.5, 0.5);
    QList<std::pair<double, QString>> rows;
    for (const QJsonValue &value : inside.value("items").toArray()) {
        const QJsonObject item = value.toObject();
        const QString name = item.value("objectName").toString();
        const QRectF shown = rectOf(item);
        if (name.startsWith(QStringLiteral("row_")) && shown.height() > 1 && area.contains(shown)) {
            rows.append({shown.y(), name});
        }
    }
    std::sort(rows.begin(), rows.end());
    QStringList names;
    for (const auto &row : rows) {
        if (!names.contains(row.second)) {
            names.append(row.second);
        }
    }
    return names;
}

} // namespace

class TestJourneyLocations final : public JourneyTest {
    Q_OBJECT

public:
    TestJourneyLocations() : JourneyTest(QStringLiteral("locations"), profileName) {}

private Q_SLOTS:
    void signsInAndOpensTheList() {
        QString error;
        AutomationClient *client = launchSignedIn(profileName, email, &error);
        QVERIFY2(client != nullptr, qPrintable(error));
        // Connected, so that the tunnel's end can change the status while the list is scrolled.
        E2E_OK(client->clickName("powerButton"));
        E2E_OK(client->waitNamedText("statusWord", "CONNECTED", 15000));
        const QString failure = openTab(*client, 1);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(client->waitName("row_NL_vless", 15000));
        m_listShown = true;
    }

    // A status change, latency answers and the periodic sweep update rows in place: the list
    // does not jump.
    void scrolledListStaysThroughASweep() {
        REQUIRE_STEP(m_listShown);
        QElapsedTimer opened;
        opened.start();
        E2E_OK(ui().scrollToEdge("serverList", true));
        QString error;
        const QStringList before = wholeRows(ui(), &error);
        QVERIFY2(!before.isEmpty(), qPrintable(error));
        QVERIFY2(!before.contains("row_DE_vless"), qPrintable(before.join(' ')));
        // The tunnel ends under the list: the connection status changes while it is scrolled.
        const qint64 extension = m_rig.profile(profileName).tunnelPid();
        QVERIFY(extension > 0);
        QCOMPARE(::kill(pid_t(extension), SIGKILL), 0);
        QTest::qWait(static_cast<int>(qMax<qint64>(0, sweepMs - opened.elapsed())));
        const QStringList after = wholeRows(ui(), &error);
        QVERIFY2(!after.isEmpty(), qPrintable(error));
        QCOMPARE(after.first(), before.first());
        m_atBottom = true;
    }

    // The last group opened at the very bottom: its server row comes into view with it.
    void groupOpenedAtTheBottomShowsItsRows() {
        REQUIRE_STEP(m_atBottom);
        E2E_OK(ui().scrollToEdge("serverList", true));
        E2E_OK(ui().clickName("expand_RU_hysteria2"));
        QElapsedTimer clock;
        clock.start();
        QStringList shown;
        QString error;
        while (clock.elapsed() < 3000) {
            shown = wholeRows(ui(), &error);
            if (shown.contains("row_RU_hysteria2/ru-msk-2") && shown.contains("row_RU_hysteria2")) {
                break;
            }
            QTest::qWait(100);
        }
        QVERIFY2(shown.contains("row_RU_hysteria2/ru-msk-2"), qPrintable(shown.join(' ') + error));
        QVERIFY2(shown.contains("row_RU_hysteria2"), qPrintable(shown.join(' ')));
    }

    // Offline, "Повторить" turns the notice into the spinner while the fetch is under way.
    void retryWhileOfflineShowsTheSpinner() {
        REQUIRE_STEP(m_listShown);
        m_rig.backend().stop();
        E2E_OK(ui().clickName("refreshButton"));
        E2E_OK(ui().waitName("retryButton", 15000));
        QString error;
        QVERIFY2(m_rig.backend().restart(&error), qPrintable(error));
        // The next fetch reaches a backend that takes it but does not answer yet.
        m_rig.backend().pause();
        E2E_OK(ui().clickName("retryButton"));
        E2E_OK(ui().waitName("listSpinner", 500));
        E2E_OK(ui().waitNameGone("retryButton", 500));
        m_rig.backend().resume();
        E2E_OK(ui().waitName("serverList", 15000));
        E2E_OK(ui().waitNameGone("listSpinner", 5000));
    }

private:
    bool m_listShown = false;
    bool m_atBottom = false;
};

QTEST_GUILESS_MAIN(TestJourneyLocations)
#include "test_journey_locations.moc"
