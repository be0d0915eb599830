#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QTcpSocket>

namespace velmoran::e2e {

// Drives one running velmoran through its automation interface: one request, one answer line.
// Every call is bounded; a missing answer comes back as {"ok": false, "error": "NO_ANSWER"}.
class AutomationClient final {
public:
    static constexpr int defaultWaitMs = 10000;

    [[nodiscard]] bool connectTo(quint16 port, int timeoutMs = 5000);
    [[nodiscard]] bool isConnected() const;

    [[nodiscard]] QJsonObject request(const QJsonObject &request, int timeoutMs = 10000);

    [[nodiscard]] QJsonObject route() { return request({{"cmd", "route"}}); }
    [[nodiscard]] QString location();
    [[nodiscard]] QJsonArray items();
    [[nodiscard]] QJsonObject clickName(const QString &objectName);
    [[nodiscard]] QJsonObject clickText(const QString &text);
    [[nodiscard]] QJsonObject type(const QString &text);
    [[nodiscard]] QJsonObject key(const QString &key);
    [[nodiscard]] QJsonObject waitText(const QString &text, int timeoutMs = defaultWaitMs);
    [[nodiscard]] QJsonObject waitContains(const QString &text, int timeoutMs = defaultWaitMs);
    [[nodiscard]] QJsonObject waitName(const QString &objectName, int timeoutMs = defaultWaitMs);
    [[nodiscard]] QJsonObject waitNameGone(const QString &objectName, int timeoutMs = defaultWaitMs);
    [[nodiscard]] QJsonObject waitTextGone(const QString &text, int timeoutMs = defaultWaitMs);
    // Until no dialog or sheet is on screen, fading ones included.
    [[nodiscard]] QJsonObject waitNoPopup(int timeoutMs = defaultWaitMs);
    [[nodiscard]] QJsonObject waitRoute(const QString &route, int timeoutMs = defaultWaitMs);
    // Waits until the item named `objectName` shows `text`.
    [[nodiscard]] QJsonObject waitNamedText(const QString &objectName, const QString &text,
                                            int timeoutMs = defaultWaitMs);
    // Turns the wheel over `listName` until the item `objectName` shows whole and stays put.
    [[nodiscard]] QJsonObject scrollTo(const QString &listName, const QString &objectName,
                                       int maxTurns = 12);
    // The item named `objectName` as "scope" and the items shown inside it, each cut to what
    // clipping leaves of it.
    [[nodiscard]] QJsonObject itemsWithin(const QString &objectName);
    // Turns the wheel over `listName` towards its end (`towardsEnd`) or its start until what it
    // shows stops moving.
    [[nodiscard]] QJsonObject scrollToEdge(const QString &listName, bool towardsEnd, int maxTurns = 30);
    // The text the named item shows; empty when it is not shown.
    [[nodiscard]] QString textOf(const QString &objectName);
    [[nodiscard]] bool screenshot(const QString &path);
    [[nodiscard]] QJsonObject close() { return request({{"cmd", "close"}}); }

private:
    QTcpSocket m_socket;
};

// A one-line account of an answer for test messages.
[[nodiscard]] QString describe(const QJsonObject &answer);

} // namespace velmoran::e2e

// Fails the test, with the answer, unless the automation call succeeded.
#define E2E_OK(call)                                                                         \
    do {                                                                                     \
        const QJsonObject e2eAnswer_ = (call);                                               \
        QVERIFY2(e2eAnswer_.value("ok").toBool(),                                            \
                 qPrintable(QStringLiteral(#call " → ") + velmoran::e2e::describe(e2eAnswer_))); \
    } while (false)
