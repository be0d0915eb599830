// The device limit: an account already holds five devices; a sixth signs in by e-mail code,
// the limit dialog lists the five, the user deletes one, and the same code signs in.
#include "journey_steps.h"
#include "journey_test.h"

#include <QJsonArray>
#include <QSet>
#include <QtTest>

using namespace velmoran::e2e;

namespace {

// An end-to-end test that seeds the development backend with five signed-in laptops for one
// premium account, then launches a new app profile and signs it in by e-mail code. The first slot
// scrolls the limit dialog's list to collect all five laptop names, then sets m_dialogShown. The
// second slot runs only if that flag is set: it deletes one device and checks that the app reaches
// home. It then checks the backend's device list and the devices tab.
const QString email = QStringLiteral("family@example.org");
const QString password = QStringLiteral("e2e-family-password");
const QString profileName = QStringLiteral("sixth");

QJsonArray accounts() {
    // The premium plan here is what the home screen must later show as "Premium".
    return {QJsonObject{{"email", email}, {"password", password}, {"plan", "premium"}, {"days", 30}}};
}

// Display names all share the "Ноутбук " prefix that the dialog scan and the backend count filter
// on; device ids are passed separately.
QString laptop(int number) {
    return QStringLiteral("Ноутбук %1").arg(number);
}

} // namespace

class TestJourneyDeviceLimit final : public JourneyTest {
    Q_OBJECT

public:
    TestJourneyDeviceLimit() : JourneyTest(QStringLiteral("device_limit"), profileName, accounts()) {}

protected:
    void prepare() override {
        // Five sign-ins fill the account's device limit, so the app's own sign-in must hit the
        // dialog.
        for (int number = 1; number <= 5; ++number) {
            QVERIFY(m_rig.backend().signInDevice(email, password, QStringLiteral("e2e-laptop-%1").arg(number),
                                                 laptop(number)));
        }
    }

private Q_SLOTS:
    void sixthDeviceSeesTheFiveInTheLimitDialog() {
        QString error;
        AppProcess *app = m_rig.launch(profileName, &error);
        QVERIFY2(app != nullptr, qPrintable(error));
        AutomationClient &ui = app->ui();
        const QString failure = enterEmailCode(ui, m_rig.backend(), email);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitText("Достигнут лимит устройств", 10000));
        E2E_OK(ui.waitText("Удалите одно из устройств чтобы продолжить"));
        E2E_OK(ui.waitName("deleteButton", 5000));
        // The list is taller than the dialog allows: read it while scrolling.
        QSet<QString> listed;
        // Stops once five distinct names are seen, or after six reads; the set absorbs rows that
        // appear again after a scroll.
        for (int turn = 0; turn < 6 && listed.size() < 5; ++turn) {
            for (const QJsonValue &item : ui.items()) {
                const QString text = item.toObject().value("text").toString();
                if (text.startsWith("Ноутбук ")) {
                    listed << text;
                }
            }
            (void)ui.request({{"cmd", "scroll"}, {"objectName", "deviceList"}, {"notches", 2}});
            QTest::qWait(300);
        }
        const QSet<QString> expected{laptop(1), laptop(2), laptop(3), laptop(4), laptop(5)};
        QCOMPARE(listed, expected);
        // The route stays on /login because the dialog blocks sign-in until a device is removed.
        QCOMPARE(ui.location(), QString("/login"));
        m_dialogShown = true;
    }

    void deletingOneLetsTheSameCodeSignIn() {
        REQUIRE_STEP(m_dialogShown);
        AutomationClient &ui = m_rig.app(profileName)->ui();
        // Index 0 deletes whichever device is listed first; later checks only count the remaining
        // laptops.
        E2E_OK(ui.request({{"cmd", "click"}, {"objectName", "deleteButton"}, {"index", 0}}));
        E2E_OK(ui.waitRoute("/", 15000));
        E2E_OK(ui.waitNamedText("planName", "Premium"));

        // The backend's view: still five devices, this computer among them, one laptop gone.
        DevBackend &backend = m_rig.backend();
        // Reading the device list needs a new code, taken from the backend's outbox.
        QVERIFY(backend.call("POST", "/auth/send-code", {{"email", email}}).has_value());
        const std::optional<QString> code = backend.outboxCode(email);
        QVERIFY(code.has_value());
        const auto preview = backend.call("POST", "/auth/devices-preview", {{"email", email}, {"code", *code}});
        QVERIFY(preview.has_value());
        QStringList names;
        for (const QJsonValue &device : preview->value("data").toObject().value("devices").toArray()) {
            names << device.toObject().value("name").toString();
        }
        QCOMPARE(names.size(), 5);
        QCOMPARE(names.filter("Ноутбук ").size(), 4);
        // The new computer registers without a laptop name, so five means four laptops plus it.
        QVERIFY2(names.contains("Unknown Device"), qPrintable(names.join(", ")));

        // The devices tab of the new computer shows the same five.
        const QString failure = openTab(ui, 2);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitNamedText("limitLine", "Можно добавить 5. Добавлено: 5", 10000));
    }

private:
    bool m_dialogShown = false;
};

QTEST_GUILESS_MAIN(TestJourneyDeviceLimit)
#include "test_journey_device_limit.moc"
