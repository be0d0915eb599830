/*
 * Serves one automation client over a TCP socket. Bytes are buffered until a newline, each
 * complete line is queued, and queued lines run one at a time as JSON commands. Each command's
 * reply goes back as one compact JSON line. Most commands are answered at once by run, which turns
 * SceneReader results and the route callback into reply objects. A "wait" instead sets m_waiting,
 * which stops runNext from taking further lines. A 50 ms timer then re-checks its condition until
 * it holds or the deadline passes, and pollWait answers and resumes the queue.
 */
#include "automation_connection.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velmoran {

namespace {

// Milliseconds between re-checks of a pending wait, so a wait's answer can lag the moment its
// condition turns true by up to about this long.
constexpr int waitPollMs = 50;

// Every error reply has this shape: "ok" false, a code for programs to test and a message for
// people to read.
QJsonObject failure(const QString &code, const QString &message) {
    return QJsonObject{{"ok", false}, {"error", code}, {"message", message}};
}

// Only the code and message of an Error reach the client; its third field is dropped.
QJsonObject failure(const Error &error) {
    return failure(error.code, error.message);
}

// The geometry is already in window coordinates and cut to the visible part. "placeholder" appears
// only when the item has non-empty placeholder text, so clients must treat that key as optional.
QJsonObject itemJson(const VisibleItem &item) {
    QJsonObject json{{"type", item.type},
                     {"objectName", item.objectName},
                     {"text", item.text},
                     {"x", item.geometry.x()},
                     {"y", item.geometry.y()},
                     {"width", item.geometry.width()},
                     {"height", item.geometry.height()},
                     {"clipped", item.clipped},
                     {"enabled", item.enabled},
                     {"focused", item.focused}};
    if (!item.placeholder.isEmpty()) {
        json.insert("placeholder", item.placeholder);
    }
    return json;
}

// Absent selector fields become empty strings, which ItemQuery treats as unconstrained. "index" is
// taken only when it is a JSON number, so {"index":"2"} leaves it unset and find falls back to the
// last match.
ItemQuery queryOf(const QJsonObject &request) {
    ItemQuery query{request.value("objectName").toString(), request.value("text").toString(),
                    request.value("contains").toString(), std::nullopt};
    if (request.value("index").isDouble()) {
        query.index = request.value("index").toInt();
    }
    return query;
}

} // namespace

// Reparenting makes the socket a child, so it is deleted with the connection. The disconnected
// signal schedules deleteLater on the connection itself, which is how each connection ends. The
// first readRequests call handles bytes that arrived before readyRead was connected.
AutomationConnection::AutomationConnection(QTcpSocket *socket, SceneReader &inspector,
                                           AutomationServer::RouteReader route, QObject *parent)
    : QObject(parent), m_socket(socket), m_inspector(inspector), m_route(std::move(route)) {
    socket->setParent(this);
    m_waitPoll.setInterval(waitPollMs);
    connect(&m_waitPoll, &QTimer::timeout, this, &AutomationConnection::pollWait);
    connect(socket, &QTcpSocket::readyRead, this, &AutomationConnection::readRequests);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    readRequests();
}

// Lines are queued rather than run at once so that a wait in progress can hold the lines behind
// it. A trailing partial line stays in m_buffer until more bytes arrive.
void AutomationConnection::readRequests() {
    if (m_socket == nullptr) {
        return;
    }
    m_buffer += m_socket->readAll();
    // For example, a buffer holding "a\nb\nc" queues "a" and "b" and keeps "c".
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        m_pending << m_buffer.left(end);
        m_buffer.remove(0, end + 1);
    }
    // The limit applies only to the unterminated remainder left after complete lines are split
    // off. Exceeding 64 KiB sends TOO_LONG, without an id, and closes the socket; lines already
    // queued are not run from here.
    if (m_buffer.size() > maxRequestBytes) {
        answer(failure(QStringLiteral("TOO_LONG"), QStringLiteral("request line too long")));
        m_socket->disconnectFromHost();
        return;
    }
    runNext();
}

// Stops at the first wait left pending or once the socket is gone. pollWait calls this again after
// that wait is answered.
void AutomationConnection::runNext() {
    while (!m_waiting && !m_pending.isEmpty() && m_socket != nullptr) {
        runRequest(m_pending.takeFirst());
    }
}

// Blank lines, including a bare "\r", are skipped with no reply at all.
void AutomationConnection::runRequest(const QByteArray &line) {
    if (line.trimmed().isEmpty()) {
        return;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Unparsable input and non-object JSON get BAD_REQUEST without an id, since none can be read
    // from them.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        answer(failure(QStringLiteral("BAD_REQUEST"), QStringLiteral("expected one JSON object")));
        return;
    }
    const QJsonObject request = document.object();
    // Wait is routed apart from run because its reply comes later, from pollWait, which attaches
    // the id itself.
    if (request.value("cmd").toString() == QLatin1String("wait")) {
        startWait(request);
        return;
    }
    QJsonObject reply = run(request);
    // The id is echoed verbatim, whatever its JSON type.
    if (request.contains("id")) {
        reply.insert("id", request.value("id"));
    }
    answer(reply);
}

// Dispatches on "cmd". An absent or non-string cmd becomes an empty string and ends in
// UNKNOWN_COMMAND. Each branch returns a complete reply except the id, which runRequest adds.
QJsonObject AutomationConnection::run(const QJsonObject &request) {
    const QString command = request.value("cmd").toString();
    if (command == QLatin1String("route")) {
        // Without a route reader the reply is just {"ok":true}; otherwise "ok" is added to the
        // reader's object.
        QJsonObject reply = m_route ? m_route() : QJsonObject();
        reply.insert("ok", true);
        return reply;
    }
    if (command == QLatin1String("items")) {
        // With "within" the reply carries the scope and its items but no "popups" count.
        if (request.contains("within")) {
            return itemsWithinReply(request.value("within").toString());
        }
        QJsonObject reply = itemsReply();
        reply.insert("popups", m_inspector.openPopups());
        return reply;
    }
    if (command == QLatin1String("click")) {
        const ItemQuery query = queryOf(request);
        // "index" alone does not count as a selector.
        if (query.isEmpty()) {
            return failure(QStringLiteral("BAD_REQUEST"), QStringLiteral("click needs objectName, text or contains"));
        }
        const Result<VisibleItem> clicked = m_inspector.click(query);
        if (!clicked) {
            return failure(clicked.error());
        }
        return QJsonObject{{"ok", true}, {"item", itemJson(*clicked)}};
    }
    if (command == QLatin1String("scroll")) {
        // An empty query is not refused here, yet it still ends in NOT_FOUND, because
        // ItemQuery::matches never matches when every selector is empty. "notches" defaults to 1
        // when absent or not a number.
        const Result<VisibleItem> scrolled =
            m_inspector.scroll(queryOf(request), request.value("notches").toInt(1));
        return scrolled ? QJsonObject{{"ok", true}, {"item", itemJson(*scrolled)}}
                        : failure(scrolled.error());
    }
    if (command == QLatin1String("type")) {
        // "into" names the type of whatever holds the focus after typing.
        const Result<QString> typed = m_inspector.typeText(request.value("text").toString());
        return typed ? QJsonObject{{"ok", true}, {"into", *typed}} : failure(typed.error());
    }
    if (command == QLatin1String("key")) {
        const Result<QString> pressed = m_inspector.pressKey(request.value("key").toString());
        return pressed ? QJsonObject{{"ok", true}} : failure(pressed.error());
    }
    if (command == QLatin1String("screenshot")) {
        const Result<QByteArray> png = m_inspector.screenshotPng();
        if (!png) {
            return failure(png.error());
        }
        // Base64 output is plain ASCII, so reading it as Latin-1 keeps every byte.
        return QJsonObject{{"ok", true}, {"png", QString::fromLatin1(png->toBase64())}};
    }
    if (command == QLatin1String("close")) {
        // After the answer has left: closing may end the process.
        QTimer::singleShot(0, this, [this] { m_inspector.closeWindow(); });
        return QJsonObject{{"ok", true}};
    }
    // The unrecognised command is quoted back as given.
    return failure(QStringLiteral("UNKNOWN_COMMAND"),
                   QStringLiteral("unknown command \"%1\"").arg(command));
}

// The "route" and "popups" keys count as conditions even though queryOf ignores them. A refused
// wait is answered at once with its id, and because m_waiting stays false the queue carries on.
void AutomationConnection::startWait(const QJsonObject &request) {
    if (queryOf(request).isEmpty() && !request.contains("route") && !request.contains("popups")) {
        QJsonObject reply = failure(QStringLiteral("BAD_REQUEST"),
                                    QStringLiteral("wait needs objectName, text, contains, route or popups"));
        if (request.contains("id")) {
            reply.insert("id", request.value("id"));
        }
        answer(reply);
        return;
    }
    // An absent or non-numeric timeoutMs gives 5000. The value is clamped to 0..120000, so 500000
    // becomes 120000, and 0 or a negative value means a single check.
    const int timeout =
        std::clamp(request.value("timeoutMs").toInt(defaultWaitMs), 0, maxWaitMs);
    m_waiting = true;
    m_waitRequest = request;
    m_waitDeadline = QDeadlineTimer(timeout);
    // One synchronous check answers a condition that already holds without ever starting the
    // timer. If it resolves here, pollWait's runNext drains the rest of the queue from inside this
    // call.
    pollWait();
    if (m_waiting) {
        m_waitPoll.start();
    }
}

// Runs as the timer slot and as the first check. It returns quietly while the condition is false
// and time remains. Otherwise it stops the timer and clears m_waiting before answering, so runNext
// may proceed.
void AutomationConnection::pollWait() {
    const bool holds = conditionHolds(m_waitRequest);
    // When the condition holds just as the deadline passes, the reply is still ok.
    if (!holds && !m_waitDeadline.hasExpired()) {
        return;
    }
    m_waitPoll.stop();
    m_waiting = false;
    QJsonObject reply;
    if (holds) {
        reply = QJsonObject{{"ok", true}};
    } else {
        // Enough to tell from the test's log what was on screen instead.
        reply = failure(QStringLiteral("TIMEOUT"), QStringLiteral("the condition did not hold in time"));
        // The timeout reply lists the non-empty texts of all visible items, in scene order, and
        // the current route "location". That location is null when there is no route reader.
        QJsonArray texts;
        for (const VisibleItem &item : m_inspector.visibleItems()) {
            if (!item.text.isEmpty()) {
                texts.append(item.text);
            }
        }
        reply.insert("texts", texts);
        reply.insert("route", m_route ? m_route().value("location") : QJsonValue());
    }
    if (m_waitRequest.contains("id")) {
        reply.insert("id", m_waitRequest.value("id"));
    }
    answer(reply);
    // Resumes the lines held behind this wait.
    runNext();
}

// Exactly one condition is tested, in the priority popups, then route, then item query; other keys
// in the same request are ignored. "gone": true inverts it, so {"text":"Saving","gone":true} holds
// once no visible item's trimmed text is "Saving".
bool AutomationConnection::conditionHolds(const QJsonObject &request) const {
    bool present = false;
    if (request.contains("popups")) {
        // "popups": n holds while exactly n dialogs or sheets are on screen.
        present = m_inspector.openPopups() == request.value("popups").toInt();
    } else if (request.contains("route")) {
        const QJsonObject route = m_route ? m_route() : QJsonObject();
        present = route.value("matched").toString() == request.value("route").toString();
    } else {
        // find honours "index", so a wait with index 2 holds only while at least three items
        // match.
        present = m_inspector.find(queryOf(request)).has_value();
    }
    return request.value("gone").toBool() ? !present : present;
}

// Items appear in scene order, as visibleItems returns them.
QJsonObject AutomationConnection::itemsReply() const {
    QJsonArray items;
    for (const VisibleItem &item : m_inspector.visibleItems()) {
        items.append(itemJson(item));
    }
    return QJsonObject{{"ok", true}, {"items", items}};
}

// The scope is chosen by objectName only. find and visibleItemsWithin each rescan the scene, and a
// failure in either gives NOT_FOUND. The scope item is reported separately and is not among
// "items".
QJsonObject AutomationConnection::itemsWithinReply(const QString &scopeName) const {
    const ItemQuery scope{scopeName, {}, {}, std::nullopt};
    if (scope.isEmpty()) {
        return failure(QStringLiteral("BAD_REQUEST"), QStringLiteral("within needs an objectName"));
    }
    const std::optional<VisibleItem> outer = m_inspector.find(scope);
    const Result<std::vector<VisibleItem>> inside = m_inspector.visibleItemsWithin(scope);
    if (!outer.has_value() || !inside) {
        return failure(QStringLiteral("NOT_FOUND"), QStringLiteral("no such visible item"));
    }
    QJsonArray items;
    for (const VisibleItem &item : *inside) {
        items.append(itemJson(item));
    }
    return QJsonObject{{"ok", true}, {"scope", itemJson(*outer)}, {"items", items}};
}

// Replies are silently dropped once the socket is gone. flush hands the bytes to the OS now rather
// than on a later event-loop pass, which matters for "close", whose window closing may end the
// process.
void AutomationConnection::answer(QJsonObject reply) {
    if (m_socket == nullptr) {
        return;
    }
    m_socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
    m_socket->flush();
}

} // namespace velmoran
