/*
 * Speaks the app's automation protocol over one TCP connection: each request is one compact JSON
 * object on its own line, and each answer is one JSON line back. The helpers build requests for
 * clicks, typing, keys, waits and scrolls on top of request. Every failure, including client-side
 * timeouts, comes back as an object with "ok" false, so callers only need to check "ok" and can
 * print the object with describe.
 */
#include "automation_client.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QThread>

namespace velmoran::e2e {

bool AutomationClient::connectTo(quint16 port, int timeoutMs) {
    m_socket.connectToHost(QHostAddress::LocalHost, port);
    return m_socket.waitForConnected(timeoutMs);
}

bool AutomationClient::isConnected() const {
    return m_socket.state() == QAbstractSocket::ConnectedState;
}

// Requests are strictly one at a time: the answer read here is assumed to belong to the request
// just written.
QJsonObject AutomationClient::request(const QJsonObject &request, int timeoutMs) {
    if (!isConnected()) {
        return {{"ok", false}, {"error", "NOT_CONNECTED"}};
    }
    m_socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
    QElapsedTimer clock;
    clock.start();
    // Each wait is bounded by the remaining time, but never less than 1 ms. The loop ends on a
    // complete line, on timeout, or when the connection drops.
    while (!m_socket.canReadLine() && clock.elapsed() < timeoutMs && isConnected()) {
        m_socket.waitForReadyRead(int(std::max<qint64>(1, timeoutMs - clock.elapsed())));
    }
    if (!m_socket.canReadLine()) {
        return {{"ok", false}, {"error", "NO_ANSWER"}, {"request", request}};
    }
    // A line that is not a JSON object parses to an empty object, which has no "ok" and so counts
    // as a failure.
    return QJsonDocument::fromJson(m_socket.readLine()).object();
}

QString AutomationClient::location() {
    return route().value("location").toString();
}

QJsonArray AutomationClient::items() {
    return request({{"cmd", "items"}}).value("items").toArray();
}

QJsonObject AutomationClient::clickName(const QString &objectName) {
    return request({{"cmd", "click"}, {"objectName", objectName}});
}

QJsonObject AutomationClient::clickText(const QString &text) {
    return request({{"cmd", "click"}, {"text", text}});
}

QJsonObject AutomationClient::type(const QString &text) {
    return request({{"cmd", "type"}, {"text", text}});
}

QJsonObject AutomationClient::key(const QString &key) {
    return request({{"cmd", "key"}, {"key", key}});
}

namespace {

QJsonObject waitRequest(QJsonObject condition, int timeoutMs) {
    condition.insert("cmd", "wait");
    condition.insert("timeoutMs", timeoutMs);
    return condition;
}

// The client waits this much longer than the wait it asks the app to perform, so the app's own
// timeout answer arrives before the client gives up with NO_ANSWER.
constexpr int answerSlackMs = 5000;

} // namespace

// The wait request is sent with timeoutMs, and the client allows timeoutMs plus the slack; for
// example, 10000 ms becomes 15000 ms.
QJsonObject AutomationClient::waitText(const QString &text, int timeoutMs) {
    return request(waitRequest({{"text", text}}, timeoutMs), timeoutMs + answerSlackMs);
}

QJsonObject AutomationClient::waitContains(const QString &text, int timeoutMs) {
    return request(waitRequest({{"contains", text}}, timeoutMs), timeoutMs + answerSlackMs);
}

QJsonObject AutomationClient::waitName(const QString &objectName, int timeoutMs) {
    return request(waitRequest({{"objectName", objectName}}, timeoutMs), timeoutMs + answerSlackMs);
}

QJsonObject AutomationClient::waitNameGone(const QString &objectName, int timeoutMs) {
    return request(waitRequest({{"objectName", objectName}, {"gone", true}}, timeoutMs),
                   timeoutMs + answerSlackMs);
}

QJsonObject AutomationClient::waitTextGone(const QString &text, int timeoutMs) {
    return request(waitRequest({{"text", text}, {"gone", true}}, timeoutMs), timeoutMs + answerSlackMs);
}

QJsonObject AutomationClient::waitNoPopup(int timeoutMs) {
    return request(waitRequest({{"popups", 0}}, timeoutMs), timeoutMs + answerSlackMs);
}

QJsonObject AutomationClient::waitRoute(const QString &route, int timeoutMs) {
    return request(waitRequest({{"route", route}}, timeoutMs), timeoutMs + answerSlackMs);
}

QJsonObject AutomationClient::waitNamedText(const QString &objectName, const QString &text,
                                            int timeoutMs) {
    return request(waitRequest({{"objectName", objectName}, {"text", text}}, timeoutMs),
                   timeoutMs + answerSlackMs);
}

// Looks for the item, and if it is not found whole, scrolls the list by 2 notches, repeating for
// up to maxTurns + 1 scrolls. Any failed scroll answer is returned as it is.
QJsonObject AutomationClient::scrollTo(const QString &listName, const QString &objectName,
                                       int maxTurns) {
    QJsonObject last;
    for (int turn = 0; turn <= maxTurns; ++turn) {
        for (const QJsonValue &value : items()) {
            const QJsonObject item = value.toObject();
            if (item.value("objectName").toString() != objectName || item.value("clipped").toBool()) {
                continue;
            }
            // Whole and still where it was a moment ago: the list has come to rest.
            QThread::msleep(300);
            for (const QJsonValue &again : items()) {
                const QJsonObject settled = again.toObject();
                if (settled.value("objectName").toString() == objectName &&
                    !settled.value("clipped").toBool() &&
                    settled.value("y").toDouble() == item.value("y").toDouble()) {
                    return {{"ok", true}, {"item", settled}};
                }
            }
        }
        last = request({{"cmd", "scroll"}, {"objectName", listName}, {"notches", 2}});
        if (!last.value("ok").toBool()) {
            return last;
        }
        QThread::msleep(150);
    }
    return {{"ok", false}, {"error", "NOT_REACHED"}, {"objectName", objectName}};
}

QJsonObject AutomationClient::itemsWithin(const QString &objectName) {
    return request({{"cmd", "items"}, {"within", objectName}});
}

QJsonObject AutomationClient::scrollToEdge(const QString &listName, bool towardsEnd, int maxTurns) {
    // Where everything inside the list lies; equal twice in a row once the list has stopped.
    const auto layout = [this, &listName] {
        QStringList places;
        for (const QJsonValue &value : itemsWithin(listName).value("items").toArray()) {
            const QJsonObject item = value.toObject();
            places << item.value("objectName").toString() + item.value("text").toString() +
                          QString::number(item.value("y").toDouble()) +
                          QString::number(item.value("height").toDouble());
        }
        return places;
    };
    QStringList before = layout();
    for (int turn = 0; turn < maxTurns; ++turn) {
        const QJsonObject turned =
            request({{"cmd", "scroll"}, {"objectName", listName}, {"notches", towardsEnd ? 5 : -5}});
        if (!turned.value("ok").toBool()) {
            return turned;
        }
        QThread::msleep(400);
        const QStringList after = layout();
        // A scroll that leaves the layout unchanged means the list is already at the requested
        // edge.
        if (after == before) {
            return {{"ok", true}};
        }
        before = after;
    }
    return {{"ok", false}, {"error", "NOT_REACHED"}, {"objectName", listName}};
}

QString AutomationClient::textOf(const QString &objectName) {
    // Returns the text of the first item with this name, or an empty string when none is found or
    // the request fails.
    for (const QJsonValue &value : items()) {
        if (value.toObject().value("objectName").toString() == objectName) {
            return value.toObject().value("text").toString();
        }
    }
    return {};
}

bool AutomationClient::screenshot(const QString &path) {
    const QJsonObject answer = request({{"cmd", "screenshot"}});
    if (!answer.value("ok").toBool()) {
        return false;
    }
    QFile file(path);
    // Fails when the app reports an error, when the file cannot be opened, or when the decoded PNG
    // is empty.
    return file.open(QIODevice::WriteOnly) &&
           file.write(QByteArray::fromBase64(answer.value("png").toString().toLatin1())) > 0;
}

QString describe(const QJsonObject &answer) {
    // Answers can carry large payloads such as base64 screenshots, so the text is cut to 2000
    // characters to keep error messages short.
    return QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)).left(2000);
}

} // namespace velmoran::e2e
