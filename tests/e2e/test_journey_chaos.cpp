// A backend that misbehaves: a proxy between velmoran and the stand-in backend answers late,
// resets the connection mid-answer, sends too much, too little, HTML, JSON of the wrong shape,
// 401 or 500, path by path. Every screen must end in its own failure state (or its cached
// fallback), the program must keep answering, and only a real 401 may end the session.
#include "chaos_proxy.h"
#include "journey_steps.h"
#include "journey_test.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace velmoran::e2e;
using velmoran::testing::ChaosProxy;
using Mode = ChaosProxy::Mode;

namespace {

const QString email = QStringLiteral("storm@example.org");
const QString password = QStringLiteral("e2e-storm-password");
const QString profileName = QStringLiteral("storm");
const QString otherDevice = QStringLiteral("Рабочий ноутбук");
const QString promoCode = QStringLiteral("VELMORAN30");

// The client's limits on waiting: the configuration 3 s, the profile 5 s, sending a code and
// connecting 10 s. Other calls wait as long as it takes; a hold just past 10 s covers them all.
constexpr int configHoldMs = 3500;
constexpr int profileHoldMs = 5500;
constexpr int longHoldMs = 10500;

const QString connectionProblem = QStringLiteral("Проверьте подключение к интернету и повторите");
const QString sendFailed = QStringLiteral("Ошибка отправки кода. Попробуйте снова");
const QString wrongCode = QStringLiteral("Неверный код");
const QString unauthorizedText = QStringLiteral("Сессия недействительна");
const QString serverErrorText = QStringLiteral("Внутренняя ошибка сервера");
const QString syncNetwork = QStringLiteral("Проверьте подключение к сети и повторите");
const QString syncFailed = QStringLiteral("Ошибка обновления подписки");
const QString syncDone = QStringLiteral("Подписка обновлена");
const QString shareFailed = QStringLiteral("Ошибка генерации кода");

QJsonArray accounts() {
    return {QJsonObject{{"email", email}, {"password", password}, {"plan", "premium"}, {"days", 30}}};
}

// What the screen ends on for one misbehaviour; `expected` empty means the call succeeds.
struct Row final {
    Mode mode;
    QString expected;
};

QString rowName(const Row &row) {
    return ChaosProxy::modeName(row.mode);
}

} // namespace

class TestJourneyChaos final : public JourneyTest {
    Q_OBJECT

public:
    TestJourneyChaos() : JourneyTest(QStringLiteral("chaos"), profileName, accounts()) {}

protected:
    void prepare() override {
        QVERIFY(m_rig.backend().signInDevice(email, password, "e2e-storm-laptop", otherDevice));
        m_proxy = std::make_unique<ChaosProxy>(QUrl(m_rig.backend().url()));
        QString error;
        QVERIFY2(m_proxy->start(&error), qPrintable(error));
    }

private:
    [[nodiscard]] AppProcess *launchThroughProxy(QString *error) {
        return m_rig.launch(profileName, error, {{"VELMORAN_BACKEND_URL", m_proxy->url()}});
    }

    // Until the proxy has taken a request for `prefix` after the first `since` ones.
    [[nodiscard]] QString awaitRequest(const QString &prefix, qsizetype since,
                                       const QByteArray &method = {}, int timeoutMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            for (const ChaosProxy::Seen &seen : m_proxy->seenSince(since)) {
                if (seen.target.startsWith(prefix) && (method.isEmpty() || seen.method == method)) {
                    return {};
                }
            }
            QThread::msleep(20);
        }
        return QStringLiteral("no request for ") + prefix + QStringLiteral(" reached the backend");
    }

    // Waits for `condition` in one-second slices; between them the program has to answer at
    // once, so a program stuck on a held request fails here rather than merely being slow.
    [[nodiscard]] QString awaitAnswering(AutomationClient &ui, QJsonObject condition, int timeoutMs) {
        condition.insert("cmd", "wait");
        condition.insert("timeoutMs", 1000);
        QElapsedTimer clock;
        clock.start();
        QJsonObject last;
        do {
            last = ui.request(condition, 3000);
            if (last.value("ok").toBool()) {
                return {};
            }
            const QJsonObject route = ui.request({{"cmd", "route"}}, 2000);
            if (!route.value("ok").toBool()) {
                return QStringLiteral("the program stopped answering: ") + describe(route);
            }
        } while (clock.elapsed() < timeoutMs);
        return QStringLiteral("not reached: ") + describe(last);
    }

    // Every request since `since` that carried a session carried the one signed in with, and
    // at least one did.
    [[nodiscard]] QString sessionKeptSince(qsizetype since) const {
        int carried = 0;
        for (const ChaosProxy::Seen &seen : m_proxy->seenSince(since)) {
            if (seen.authorization.isEmpty()) {
                continue;
            }
            if (seen.authorization != m_bearer) {
                return QStringLiteral("%1 went out with another session").arg(seen.target);
            }
            ++carried;
        }
        return carried > 0 ? QString() : QStringLiteral("no request carried the session");
    }

    // A step's requests all kept the session, and it still works afterwards.
    [[nodiscard]] QString sessionIntact(qsizetype since, AutomationClient &ui) {
        const QString failure = sessionKeptSince(since);
        return failure.isEmpty() ? sessionStillWorks(ui) : failure;
    }

    // With the backend behaving again, the devices list is asked for with the session signed
    // in with, and the backend still takes that session.
    [[nodiscard]] QString sessionStillWorks(AutomationClient &ui) {
        m_proxy->passAll();
        const qsizetype mark = m_proxy->seenCount();
        QString failure = openTab(ui, 2);
        if (!failure.isEmpty()) {
            return failure;
        }
        const QJsonObject clicked = ui.clickName("refreshButton");
        if (!clicked.value("ok").toBool()) {
            return describe(clicked);
        }
        failure = awaitRequest("/api/devices", mark, "GET");
        if (failure.isEmpty()) {
            failure = awaitAnswering(ui, {{"objectName", "deviceName"}}, 10000);
        }
        if (failure.isEmpty()) {
            failure = sessionKeptSince(mark);
        }
        if (!failure.isEmpty()) {
            return failure;
        }
        const QString token = QString::fromUtf8(m_bearer.mid(int(qstrlen("Bearer "))));
        const auto devices = m_rig.backend().call("GET", "/devices", {}, token);
        return devices && devices->value("data").isArray()
                   ? QString()
                   : QStringLiteral("the backend no longer takes the session");
    }

    void rememberSession(qsizetype since) {
        for (const ChaosProxy::Seen &seen : m_proxy->seenSince(since)) {
            if (!seen.authorization.isEmpty()) {
                m_bearer = seen.authorization;
            }
        }
    }

private Q_SLOTS:
    // Sending the code and checking it, each through every misbehaviour; the held check of the
    // code finally signs in.
    void signInShowsEachFaultAndFinallySignsIn() {
        QString error;
        AppProcess *app = launchThroughProxy(&error);
        QVERIFY2(app != nullptr, qPrintable(error));
        AutomationClient &ui = app->ui();
        E2E_OK(ui.waitRoute("/login", 15000));
        E2E_OK(ui.clickName("emailField"));
        E2E_OK(ui.type(email));

        const QList<Row> sendRows = {
            {Mode::Reset, connectionProblem},   {Mode::Truncate, connectionProblem},
            {Mode::Oversize, sendFailed},       {Mode::NotJson, {}},
            {Mode::WrongShape, {}},             {Mode::Unauthorized, sendFailed},
            {Mode::ServerError, sendFailed},    {Mode::Delay, connectionProblem},
        };
        for (const Row &row : sendRows) {
            m_proxy->setMode("/api/auth/send-code", row.mode, {}, longHoldMs);
            const qsizetype mark = m_proxy->seenCount();
            E2E_OK(ui.clickName("getCodeButton"));
            QString failure = awaitRequest("/api/auth/send-code", mark);
            QVERIFY2(failure.isEmpty(), qPrintable(rowName(row) + ": " + failure));
            // The error text is cleared before the request goes out: what shows now is this row's.
            failure = row.expected.isEmpty()
                          ? awaitAnswering(ui, {{"objectName", "sentToLine"},
                                                {"text", "Код отправлен на " + email}}, 5000)
                          : awaitAnswering(ui, {{"objectName", "errorText"}, {"text", row.expected}},
                                           row.mode == Mode::Delay ? longHoldMs + 5000 : 5000);
            QVERIFY2(failure.isEmpty(), qPrintable(rowName(row) + ": " + failure));
            QCOMPARE(ui.location(), QString("/login"));
            if (row.mode == Mode::Delay) {
                // The held request still reaches the backend, which mails a code of its own: it
                // has to land before the next code is asked for, or it would replace that one.
                QThread::msleep(longHoldMs - 10000 + 700);
            }
            if (row.expected.isEmpty()) {
                E2E_OK(ui.clickName("changeEmail"));
                E2E_OK(ui.waitName("getCodeButton", 3000));
            }
        }

        m_proxy->passAll();
        E2E_OK(ui.clickName("getCodeButton"));
        E2E_OK(ui.waitNamedText("sentToLine", "Код отправлен на " + email, 10000));
        const std::optional<QString> code = m_rig.backend().outboxCode(email);
        QVERIFY(code.has_value());

        const QList<Row> verifyRows = {
            {Mode::Reset, wrongCode},       {Mode::Truncate, wrongCode},
            {Mode::Oversize, wrongCode},    {Mode::NotJson, wrongCode},
            {Mode::WrongShape, wrongCode},  {Mode::Unauthorized, unauthorizedText},
            {Mode::ServerError, serverErrorText},
        };
        bool typed = false;
        for (const Row &row : verifyRows) {
            m_proxy->setMode("/api/auth/verify-code", row.mode);
            const qsizetype mark = m_proxy->seenCount();
            // Six characters check the code at once; after that the arrow checks it again.
            E2E_OK(typed ? ui.clickName("arrowButton") : ui.type(*code));
            typed = true;
            QString failure = awaitRequest("/api/auth/verify-code", mark);
            QVERIFY2(failure.isEmpty(), qPrintable(rowName(row) + ": " + failure));
            failure = awaitAnswering(ui, {{"objectName", "errorText"}, {"text", row.expected}}, 5000);
            QVERIFY2(failure.isEmpty(), qPrintable(rowName(row) + ": " + failure));
            QCOMPARE(ui.location(), QString("/login"));
        }

        // Held past every limit, the real answer still signs in: checking a code has no limit.
        m_proxy->setMode("/api/auth/verify-code", Mode::Delay, {}, longHoldMs);
        const qsizetype mark = m_proxy->seenCount();
        E2E_OK(ui.clickName("arrowButton"));
        QString failure = awaitRequest("/api/auth/verify-code", mark);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = awaitAnswering(ui, {{"route", "/"}}, longHoldMs + 10000);
        QVERIFY2(failure.isEmpty(), qPrintable("delay: " + failure));
        m_proxy->passAll();
        failure = dismissWelcome(ui);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // The first call that needs the session tells which one it is.
        failure = openTab(ui, 2);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.clickName("refreshButton"));
        failure = awaitRequest("/api/devices", mark, "GET");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        rememberSession(mark);
        QVERIFY2(!m_bearer.isEmpty(), "no request carried a session after signing in");
        failure = sessionStillWorks(ui);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_signedIn = true;
    }

    // Whatever the configuration request meets, the cached configuration starts the tunnel, and
    // the cache stays good for the next attempt.
    void connectFallsBackToTheCachedConfiguration() {
        REQUIRE_STEP(m_signedIn);
        AutomationClient &ui = this->ui();
        QString failure = openTab(ui, 0);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        AppProfile &profile = m_rig.profile(profileName);
        // One attempt while the backend behaves fills the cache.
        E2E_OK(ui.clickName("powerButton"));
        E2E_OK(ui.waitNamedText("statusWord", "CONNECTED", 15000));
        const QString goodConfig = profile.tunnelOptions().value("config").toString();
        QVERIFY(goodConfig.contains("outbounds"));
        E2E_OK(ui.clickName("powerButton"));
        E2E_OK(ui.waitNamedText("statusWord", "DISCONNECTED", 10000));

        // The wrong shape comes first: every later row needs the cache it must not spoil.
        const QList<Row> rows = {{Mode::WrongShape, {}}, {Mode::Reset, {}},  {Mode::Truncate, {}},
                                 {Mode::Oversize, {}},   {Mode::NotJson, {}}, {Mode::Unauthorized, {}},
                                 {Mode::ServerError, {}}, {Mode::Delay, {}}};
        const qsizetype start = m_proxy->seenCount();
        for (const Row &row : rows) {
            m_proxy->setMode("/api/config", row.mode, {}, configHoldMs,
                             R"({"data":{"config":"unexpected","serverInfo":{"id":"de-fra-1"}}})");
            const qsizetype mark = m_proxy->seenCount();
            E2E_OK(ui.clickName("powerButton"));
            failure = awaitRequest("/api/config", mark);
            QVERIFY2(failure.isEmpty(), qPrintable(rowName(row) + ": " + failure));
            failure = awaitAnswering(ui, {{"objectName", "statusWord"}, {"text", "CONNECTED"}}, 15000);
            QVERIFY2(failure.isEmpty(), qPrintable(rowName(row) + ": " + failure));
            QCOMPARE(profile.tunnelOptions().value("config").toString(), goodConfig);
            E2E_OK(ui.clickName("powerButton"));
            E2E_OK(ui.waitNamedText("statusWord", "DISCONNECTED", 10000));
        }
        QCOMPARE(ui.location(), QString("/"));
        failure = sessionIntact(start, ui);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_connected = true;
    }

    // Re-reading the subscription and redeeming a code: each fault has its message, the card
    // keeps what it showed, and the session stays.
    void settingsReportEachFault() {
        REQUIRE_STEP(m_connected);
        AutomationClient &ui = this->ui();
        QString failure = openTab(ui, 3);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitNamedText("subscriptionTitle", "Premium", 10000));
        E2E_OK(ui.clickName("promoField"));
        E2E_OK(ui.type(promoCode));

        // Consecutive rows differ in the sync message, so an earlier bar cannot pass for this one.
        struct SettingsRow final {
            Mode mode;
            QString sync;
            QString promo;
        };
        const QList<SettingsRow> rows = {
            {Mode::Reset, syncNetwork, "Ошибка"},
            {Mode::Oversize, syncFailed, "Ошибка"},
            {Mode::Truncate, syncNetwork, "Ошибка"},
            {Mode::ServerError, syncFailed, serverErrorText},
            {Mode::NotJson, syncDone, "Ошибка"},
            {Mode::Unauthorized, syncFailed, unauthorizedText},
            {Mode::WrongShape, syncDone, "Ошибка"},
        };
        const qsizetype start = m_proxy->seenCount();
        for (const SettingsRow &row : rows) {
            const QString name = ChaosProxy::modeName(row.mode);
            m_proxy->passAll();
            m_proxy->setMode("/api/auth/sync-bot-subscription", row.mode);
            m_proxy->setMode("/api/promo/apply", row.mode);
            // Two 401s in a row are not yet a revoked session: the profile behaves in that row.
            if (row.mode != Mode::Unauthorized) {
                m_proxy->setMode("/api/auth/profile", row.mode);
            }
            qsizetype mark = m_proxy->seenCount();
            E2E_OK(ui.clickName("syncButton"));
            failure = awaitRequest("/api/auth/sync-bot-subscription", mark);
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            failure = awaitAnswering(ui, {{"objectName", "messageBar"}, {"text", row.sync}}, 5000);
            QVERIFY2(failure.isEmpty(), qPrintable(name + " sync: " + failure));
            E2E_OK(ui.waitNameGone("syncRing", 5000));

            mark = m_proxy->seenCount();
            E2E_OK(ui.clickName("promoApply"));
            failure = awaitRequest("/api/promo/apply", mark);
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            failure = awaitAnswering(ui, {{"objectName", "promoError"}, {"text", row.promo}}, 5000);
            QVERIFY2(failure.isEmpty(), qPrintable(name + " promo: " + failure));
            E2E_OK(ui.waitNameGone("promoRing", 5000));
            QCOMPARE(ui.textOf("promoSuccess"), QString());
            QCOMPARE(ui.textOf("subscriptionTitle"), QString("Premium"));
            QCOMPARE(ui.location(), QString("/settings"));
        }

        // Held past every limit, the real answers still arrive and are shown.
        m_proxy->passAll();
        m_proxy->setMode("/api/auth/sync-bot-subscription", Mode::Delay, {}, longHoldMs);
        // The bar of the last row says the same: it has to be gone first.
        E2E_OK(ui.waitNameGone("messageBar", 6000));
        E2E_OK(ui.clickName("syncButton"));
        failure = awaitAnswering(ui, {{"objectName", "messageBar"}, {"text", syncDone}}, longHoldMs + 10000);
        QVERIFY2(failure.isEmpty(), qPrintable("delay sync: " + failure));
        m_proxy->setMode("/api/promo/apply", Mode::Delay, {}, longHoldMs);
        E2E_OK(ui.clickName("promoApply"));
        failure = awaitAnswering(ui, {{"objectName", "promoSuccess"},
                                      {"text", "+30 дней добавлено к подписке!"}}, longHoldMs + 10000);
        QVERIFY2(failure.isEmpty(), qPrintable("delay promo: " + failure));
        QCOMPARE(ui.textOf("promoError"), QString());

        failure = sessionIntact(start, ui);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_settingsDone = true;
    }

    // The device list fails into its offline state and comes back; a failed removal leaves the
    // list as it was; a held one still removes.
    void devicesShowTheFailureStateAndKeepTheList() {
        REQUIRE_STEP(m_settingsDone);
        AutomationClient &ui = this->ui();
        QString failure = openTab(ui, 2);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QList<Mode> modes = {Mode::Reset,      Mode::Truncate,     Mode::Oversize,
                                   Mode::NotJson,    Mode::WrongShape,   Mode::Unauthorized,
                                   Mode::ServerError};
        const qsizetype start = m_proxy->seenCount();
        for (const Mode mode : modes) {
            const QString name = ChaosProxy::modeName(mode);
            m_proxy->passAll();
            E2E_OK(ui.clickName(ui.waitName("retryButton", 100).value("ok").toBool() ? "retryButton"
                                                                                     : "refreshButton"));
            failure = awaitAnswering(ui, {{"objectName", "deviceName"}, {"text", otherDevice}}, 10000);
            QVERIFY2(failure.isEmpty(), qPrintable(name + " before: " + failure));

            m_proxy->setMode("/api/devices", mode, "GET");
            const qsizetype mark = m_proxy->seenCount();
            E2E_OK(ui.clickName("refreshButton"));
            failure = awaitRequest("/api/devices", mark, "GET");
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            failure = awaitAnswering(ui, {{"objectName", "failureState"}}, 5000);
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            E2E_OK(ui.waitText("Нет подключения к сети", 1000));
            E2E_OK(ui.waitText("Список устройств загрузится после появления сети", 1000));
            E2E_OK(ui.waitName("retryButton", 1000));
            QCOMPARE(ui.location(), QString("/devices"));
        }

        m_proxy->passAll();
        E2E_OK(ui.clickName("retryButton"));
        failure = awaitAnswering(ui, {{"objectName", "deviceName"}, {"text", otherDevice}}, 10000);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        // A refresh held past every limit keeps the list on screen, with no spinner, until it ends.
        m_proxy->setMode("/api/devices", Mode::Delay, "GET", longHoldMs);
        qsizetype mark = m_proxy->seenCount();
        E2E_OK(ui.clickName("refreshButton"));
        failure = awaitRequest("/api/devices", mark, "GET");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitNamedText("deviceName", otherDevice, 1000));
        QVERIFY(!ui.waitName("loadingRing", 500).value("ok").toBool());
        QVERIFY(!ui.waitName("failureState", 500).value("ok").toBool());
        m_proxy->passAll();

        // Removal: find the other device's card by the name its dialog asks about.
        const auto confirmRemoval = [&ui]() -> QString {
            for (int index = 0; index < 2; ++index) {
                const QJsonObject clicked =
                    ui.request({{"cmd", "click"}, {"objectName", "deleteButton"}, {"index", index}});
                if (!clicked.value("ok").toBool()) {
                    return describe(clicked);
                }
                if (ui.waitNamedText("dialogText", otherDevice + " будет удалено из списка.", 2000)
                        .value("ok")
                        .toBool()) {
                    const QJsonObject accepted = ui.clickName("acceptButton");
                    return accepted.value("ok").toBool() ? QString() : describe(accepted);
                }
                (void)ui.clickName("rejectButton");
                (void)ui.waitNoPopup(3000);
            }
            return QStringLiteral("no card of ") + otherDevice;
        };
        for (const Mode mode : modes) {
            const QString name = ChaosProxy::modeName(mode);
            m_proxy->setMode("/api/devices/", mode, "DELETE");
            mark = m_proxy->seenCount();
            failure = confirmRemoval();
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            failure = awaitRequest("/api/devices/", mark, "DELETE");
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            E2E_OK(ui.waitNoPopup(3000));
            // Not reported, and the backend still holds the device: the list shows it.
            QThread::msleep(300);
            E2E_OK(ui.waitNamedText("deviceName", otherDevice, 3000));
            QVERIFY2(!ui.waitName("messageBar", 0).value("ok").toBool(), qPrintable(name));
            QCOMPARE(ui.location(), QString("/devices"));
        }
        m_proxy->setMode("/api/devices/", Mode::Delay, "DELETE", longHoldMs);
        mark = m_proxy->seenCount();
        failure = confirmRemoval();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = awaitRequest("/api/devices/", mark, "DELETE");
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        failure = awaitAnswering(ui, {{"objectName", "limitLine"}, {"text", "Можно добавить 5. Добавлено: 1"}},
                                 longHoldMs + 10000);
        QVERIFY2(failure.isEmpty(), qPrintable("delayed removal: " + failure));
        QVERIFY(!ui.waitNamedText("deviceName", otherDevice, 0).value("ok").toBool());

        failure = sessionIntact(start, ui);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_devicesDone = true;
    }

    // The share sheet shows its one error text for every fault; a held request ends in a code.
    void shareSheetShowsItsError() {
        REQUIRE_STEP(m_devicesDone);
        AutomationClient &ui = this->ui();
        QString failure = openTab(ui, 2);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.clickName("addDeviceButton"));
        E2E_OK(ui.waitName("showQrOption", 5000));
        const QList<Mode> modes = {Mode::Reset,      Mode::Truncate,     Mode::Oversize,
                                   Mode::NotJson,    Mode::WrongShape,   Mode::Unauthorized,
                                   Mode::ServerError};
        const qsizetype start = m_proxy->seenCount();
        for (const Mode mode : modes) {
            const QString name = ChaosProxy::modeName(mode);
            m_proxy->setMode("/api/auth/share", mode);
            const qsizetype mark = m_proxy->seenCount();
            E2E_OK(ui.clickName("showQrOption"));
            failure = awaitRequest("/api/auth/share", mark);
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            failure = awaitAnswering(ui, {{"objectName", "errorText"}, {"text", shareFailed}}, 5000);
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            QVERIFY(!ui.waitName("qrCode", 0).value("ok").toBool());
            E2E_OK(ui.clickName("backButton"));
            E2E_OK(ui.waitName("showQrOption", 3000));
        }
        m_proxy->setMode("/api/auth/share", Mode::Delay, {}, longHoldMs);
        const qsizetype mark = m_proxy->seenCount();
        E2E_OK(ui.clickName("showQrOption"));
        failure = awaitRequest("/api/auth/share", mark);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        E2E_OK(ui.waitName("loadingArea", 1000));
        failure = awaitAnswering(ui, {{"objectName", "qrCode"}}, longHoldMs + 10000);
        QVERIFY2(failure.isEmpty(), qPrintable("delay: " + failure));
        QVERIFY(ui.textOf("qrCode").startsWith("velmoran://join?token="));
        E2E_OK(ui.clickName("backButton"));
        E2E_OK(ui.waitName("closeButton", 3000));
        E2E_OK(ui.clickName("closeButton"));
        E2E_OK(ui.waitNoPopup(3000));

        failure = sessionKeptSince(start);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        m_shareDone = true;
    }

    // Started against each fault, the program signs in from its cached profile and keeps its
    // token; only 401s, three in a row, end the session.
    void startFallsBackToTheCachedProfile() {
        REQUIRE_STEP(m_shareDone);
        const QList<Mode> modes = {Mode::Reset,      Mode::Truncate,    Mode::Oversize,
                                   Mode::NotJson,    Mode::WrongShape,  Mode::ServerError,
                                   Mode::Delay};
        QString error;
        for (const Mode mode : modes) {
            const QString name = ChaosProxy::modeName(mode);
            QVERIFY2(m_rig.quit(profileName, &error), qPrintable(name + ": " + error));
            m_proxy->passAll();
            const int hold = mode == Mode::Delay ? profileHoldMs : 0;
            m_proxy->setMode("/api/auth/profile", mode, {}, hold);
            m_proxy->setMode("/api/servers", mode, {}, hold);
            const qsizetype mark = m_proxy->seenCount();
            AppProcess *app = launchThroughProxy(&error);
            QVERIFY2(app != nullptr, qPrintable(name + ": " + error));
            AutomationClient &ui = app->ui();
            QString failure = awaitAnswering(ui, {{"route", "/"}}, 20000);
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            failure = awaitAnswering(ui, {{"objectName", "planName"}, {"text", "Premium"}}, 5000);
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            failure = awaitRequest("/api/auth/profile", mark);
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            failure = sessionKeptSince(mark);
            QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            if (mode != Mode::Delay) {
                failure = openTab(ui, 1);
                QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
                failure = awaitAnswering(ui, {{"objectName", "offlineNotice"}}, 10000);
                QVERIFY2(failure.isEmpty(), qPrintable(name + ": " + failure));
            }
            QCOMPARE(ui.location(), mode == Mode::Delay ? QString("/") : QString("/locations"));
        }
        // The last start ran against a slow profile: once the backend behaves, the stored token
        // still opens the account.
        QString failure = sessionStillWorks(ui());
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        // Every path 401: the third 401 in a row signs out, and the token is gone for good.
        QVERIFY2(m_rig.quit(profileName, &error), qPrintable(error));
        m_proxy->passAll();
        m_proxy->setMode("/api", Mode::Unauthorized);
        const qsizetype refused = m_proxy->seenCount();
        AppProcess *app = launchThroughProxy(&error);
        QVERIFY2(app != nullptr, qPrintable(error));
        AutomationClient &client = app->ui();
        // Requests of its own may already make three; else the locations list is asked again.
        for (int press = 0; press < 4 && client.location() != QString("/login"); ++press) {
            if (client.location() != QString("/locations")) {
                (void)openTab(client, 1);
            }
            (void)client.clickName("refreshButton");
            (void)client.waitRoute("/login", 2000);
        }
        failure = awaitAnswering(client, {{"route", "/login"}}, 10000);
        QVERIFY2(failure.isEmpty(), qPrintable("401 sign-out: " + failure));
        int unauthorized = 0;
        for (const ChaosProxy::Seen &seen : m_proxy->seenSince(refused)) {
            unauthorized += seen.mode == Mode::Unauthorized ? 1 : 0;
        }
        QVERIFY2(unauthorized >= 3, qPrintable(QString::number(unauthorized)));

        QVERIFY2(m_rig.quit(profileName, &error), qPrintable(error));
        m_proxy->passAll();
        const qsizetype mark = m_proxy->seenCount();
        app = launchThroughProxy(&error);
        QVERIFY2(app != nullptr, qPrintable(error));
        E2E_OK(app->ui().waitRoute("/login", 15000));
        for (const ChaosProxy::Seen &seen : m_proxy->seenSince(mark)) {
            QVERIFY2(seen.authorization.isEmpty(), qPrintable(seen.target));
        }
    }

private:
    std::unique_ptr<ChaosProxy> m_proxy;
    QByteArray m_bearer;
    bool m_signedIn = false;
    bool m_connected = false;
    bool m_settingsDone = false;
    bool m_devicesDone = false;
    bool m_shareDone = false;
};

QTEST_GUILESS_MAIN(TestJourneyChaos)
#include "test_journey_chaos.moc"
