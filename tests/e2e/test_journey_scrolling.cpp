// Lists that scroll inside a fixed frame: scrolled to either end, nothing of a list shows
// outside the list or over what stays put around it, and a tap on what stays put reaches it
// rather than a row scrolled away beneath it.
#include "journey_steps.h"
#include "journey_test.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRectF>
#include <QtTest>

using namespace velmoran::e2e;

namespace {

const QString email = QStringLiteral("scroller@example.org");
const QString password = QStringLiteral("e2e-scroller-password");
const QString profileName = QStringLiteral("scroller");
// The family plan takes ten devices: nine others and this one fill more than the list shows.
constexpr int otherDevices = 9;
constexpr int installedApplications = 30;

QJsonArray accounts() {
    return {QJsonObject{{"email", email}, {"password", password}, {"plan", "family"}, {"days", 30}}};
}

enum class Screen { Locations, Settings, Exclusions, Devices, AppPicker };

QRectF rectOf(const QJsonObject &item) {
    return {item.value("x").toDouble(), item.value("y").toDouble(), item.value("width").toDouble(),
            item.value("height").toDouble()};
}

QString describeRect(const QRectF &rect) {
    return QStringLiteral("(%1,%2 %3×%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Empty when everything shown inside `list` lies within it and off every one of `fixed`;
// else the first item that does not.
QString strayItem(AutomationClient &ui, const QString &list, const QStringList &fixed) {
    const QJsonObject inside = ui.itemsWithin(list);
    if (!inside.value("ok").toBool()) {
        return QStringLiteral("items within ") + list + QStringLiteral(" → ") + describe(inside);
    }
    const QJsonArray items = inside.value("items").toArray();
    if (items.isEmpty()) {
        return list + QStringLiteral(" shows nothing");
    }
    // Half a pixel of slack for fractional positions.
    const QRectF area = rectOf(inside.value("scope").toObject()).adjusted(-0.5, -0.5, 0.5, 0.5);
    QMap<QString, QRectF> fixedAreas;
    for (const QJsonValue &value : ui.items()) {
        const QJsonObject item = value.toObject();
        if (fixed.contains(item.value("objectName").toString())) {
            fixedAreas.insert(item.value("objectName").toString(), rectOf(item));
        }
    }
    if (fixedAreas.size() != fixed.size()) {
        return QStringLiteral("not all of %1 are shown").arg(fixed.join(", "));
    }
    for (const QJsonValue &value : items) {
        const QJsonObject item = value.toObject();
        const QRectF shown = rectOf(item);
        const QString name = item.value("type").toString() + QLatin1Char(' ') +
                             item.value("objectName").toString() + QStringLiteral(" \"") +
                             item.value("text").toString() + QLatin1Char('"');
        if (!area.contains(shown)) {
            return QStringLiteral("%1 shows at %2, outside %3 at %4")
                .arg(name, describeRect(shown), list, describeRect(area));
        }
        for (auto it = fixedAreas.cbegin(); it != fixedAreas.cend(); ++it) {
            if (shown.intersects(*it)) {
                return QStringLiteral("%1 shows at %2, over %3 at %4")
                    .arg(name, describeRect(shown), it.key(), describeRect(*it));
            }
        }
    }
    return {};
}

} // namespace

Q_DECLARE_METATYPE(Screen)

class TestJourneyScrolling final : public JourneyTest {
    Q_OBJECT

public:
    TestJourneyScrolling() : JourneyTest(QStringLiteral("scrolling"), profileName, accounts()) {}

protected:
    void prepare() override {
        for (int number = 1; number <= otherDevices; ++number) {
            QVERIFY(m_rig.backend().signInDevice(email, password, QStringLiteral("e2e-desk-%1").arg(number),
                                                 QStringLiteral("Компьютер %1").arg(number)));
        }
        // Desktop entries of the profile's own, so the application list is long wherever it runs.
        const QDir applications(m_rig.profile(profileName).directory() + QStringLiteral("/data/applications"));
        QVERIFY(QDir().mkpath(applications.path()));
        for (int number = 1; number <= installedApplications; ++number) {
            QFile entry(applications.filePath(QStringLiteral("org.example.tool%1.desktop").arg(number)));
            QVERIFY(entry.open(QIODevice::WriteOnly));
            entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Инструмент %1\nExec=true\n")
                            .arg(number, 2, 10, QLatin1Char('0'))
                            .toUtf8());
        }
        QString error;
        QVERIFY2(launchSignedIn(profileName, email, &error) != nullptr, qPrintable(error));
        m_signedIn = true;
    }

private Q_SLOTS:
    void contentStaysInsideTheList_data() {
        QTest::addColumn<Screen>("screen");
        QTest::addColumn<QString>("list");
        // What stays put around the list.
        QTest::addColumn<QStringList>("fixed");
        const QStringList navigation{"navItem0", "navItem1", "navItem2", "navItem3"};
        QTest::newRow("locations") << Screen::Locations << "serverList"
                                   << (QStringList{"automaticRow", "refreshButton"} + navigation);
        QTest::newRow("settings") << Screen::Settings << "settingsList" << navigation;
        QTest::newRow("exclusions editor") << Screen::Exclusions << "settingsList" << navigation;
        QTest::newRow("devices") << Screen::Devices << "deviceList"
                                 << (QStringList{"refreshButton", "limitLine", "addDeviceButton"} + navigation);
        QTest::newRow("app picker") << Screen::AppPicker << "appList"
                                    << QStringList{"doneButton", "searchField"};
    }

    void contentStaysInsideTheList() {
        REQUIRE_STEP(m_signedIn);
        QFETCH(Screen, screen);
        QFETCH(QString, list);
        QFETCH(QStringList, fixed);
        AutomationClient &ui = m_rig.app(profileName)->ui();
        const QString failure = open(ui, screen);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        for (const bool towardsEnd : {true, false}) {
            E2E_OK(ui.scrollToEdge(list, towardsEnd));
            const QString stray = strayItem(ui, list, fixed);
            QVERIFY2(stray.isEmpty(),
                     qPrintable((towardsEnd ? QStringLiteral("at the end: ") : QStringLiteral("at the start: ")) + stray));
        }
        if (screen == Screen::AppPicker) {
            E2E_OK(ui.clickName("doneButton"));
            E2E_OK(ui.waitNoPopup());
        }
    }

    // With the list at its end, rows lie beneath the automatic row; a tap there picks it.
    void tapOnTheAutomaticRowReachesIt() {
        REQUIRE_STEP(m_signedIn);
        AutomationClient &ui = m_rig.app(profileName)->ui();
        // A server first, so that only the automatic row's own tap brings the automatic choice back.
        QString failure = open(ui, Screen::Locations);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.clickName("row_NL_vless"));
        failure = connectAndDisconnect(ui);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitNamedText("locationTitle", "Нидерланды", 3000));

        failure = open(ui, Screen::Locations);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.scrollToEdge("serverList", true));
        E2E_OK(ui.clickName("automaticRow"));
        failure = connectAndDisconnect(ui);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // Disconnected, the card names the choice rather than the server it led to.
        E2E_OK(ui.waitNamedText("locationTitle", "Автоматически", 3000));
    }

private:
    // After a row's tap: home, connected, then disconnected by the power button.
    static QString connectAndDisconnect(AutomationClient &ui) {
        for (const auto &[step, answer] :
             {std::pair{"home", ui.waitRoute("/")},
              std::pair{"connected", ui.waitNamedText("statusWord", "CONNECTED", 15000)},
              std::pair{"power", ui.clickName("powerButton")},
              std::pair{"disconnected", ui.waitNamedText("statusWord", "DISCONNECTED", 10000)}}) {
            if (!answer.value("ok").toBool()) {
                return QString::fromLatin1(step) + QStringLiteral(" → ") + describe(answer);
            }
        }
        return {};
    }

    // Brings `screen` up with its list filled.
    static QString open(AutomationClient &ui, Screen screen) {
        const auto failed = [](const QString &step, const QJsonObject &answer) {
            return answer.value("ok").toBool() ? QString() : step + QStringLiteral(" → ") + describe(answer);
        };
        QString failure;
        switch (screen) {
        case Screen::Locations:
            failure = openTab(ui, 1);
            return failure.isEmpty() ? failed("server list", ui.waitName("row_NL_vless", 15000)) : failure;
        case Screen::Devices:
            failure = openTab(ui, 2);
            return failure.isEmpty() ? failed("device list", ui.waitContains(QStringLiteral("Компьютер"), 10000))
                                     : failure;
        case Screen::Settings:
            return openTab(ui, 3);
        case Screen::Exclusions:
        case Screen::AppPicker:
            break;
        }
        // The exclusions card open, with its personal list, whose buttons open the app picker.
        failure = openTab(ui, 3);
        if (!failure.isEmpty()) {
            return failure;
        }
        // Either may still be open from an earlier visit. The app button shows whole just under
        // the opened personal list.
        if (!ui.waitName("myListTile", 500).value("ok").toBool()) {
            failure = failed("exclusions card", ui.clickName("exclusionsCard"));
        }
        if (failure.isEmpty()) {
            failure = failed("personal list shown", ui.waitName("myListTile"));
        }
        if (failure.isEmpty()) {
            failure = failed("personal list whole", ui.scrollTo("settingsList", "myListTile"));
        }
        if (failure.isEmpty() && !ui.waitName("addAppButton", 500).value("ok").toBool()) {
            failure = failed("personal list", ui.clickText("Мои исключения"));
        }
        if (failure.isEmpty()) {
            failure = failed("app button", ui.waitName("addAppButton"));
        }
        if (!failure.isEmpty() || screen == Screen::Exclusions) {
            return failure;
        }
        failure = failed("app picker", ui.clickName("addAppButton"));
        return failure.isEmpty() ? failed("application list", ui.waitName("app_org.example.tool1.desktop", 10000))
                                 : failure;
    }

    bool m_signedIn = false;
};

QTEST_GUILESS_MAIN(TestJourneyScrolling)
#include "test_journey_scrolling.moc"
