#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>

#include <utility>

class QSslConfiguration;
class QTcpServer;
class QTcpSocket;

namespace velmoran::testing {

// A small HTTP/1.1 server on 127.0.0.1 that records every request and answers from a script:
// queued replies in order, then the default reply. Replies can also hang, reset the connection
// or close it without an answer.
class ScriptServer final : public QObject {
    Q_OBJECT

public:
    enum class Behaviour { Answer, NeverAnswer, Reset, Close };

    struct Reply final {
        int status = 200;
        QByteArray body;
        Behaviour behaviour = Behaviour::Answer;
        int delayMs = 0;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };

    struct Request final {
        QByteArray method;
        QByteArray target; // as sent: path and query
        QByteArray path;
        QByteArray query;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;

        [[nodiscard]] bool hasHeader(const QByteArray &name) const {
            return headers.contains(name.toLower());
        }
        [[nodiscard]] QByteArray header(const QByteArray &name) const {
            return headers.value(name.toLower());
        }
    };

    explicit ScriptServer(QObject *parent = nullptr);
    ~ScriptServer() override;

    // With `tls`, connections are encrypted with its certificate and key.
    [[nodiscard]] bool listen(const QSslConfiguration *tls = nullptr);
    [[nodiscard]] quint16 port() const;
    // "http://127.0.0.1:PORT", or https when encrypted
    [[nodiscard]] QString baseUrl() const;

    static Reply json(int status, const QByteArray &body) { return Reply{status, body}; }
    static Reply behaving(Behaviour behaviour) { return Reply{200, {}, behaviour}; }

    void enqueue(Reply reply);
    void setDefaultReply(Reply reply);
    [[nodiscard]] const QList<Request> &requests() const noexcept { return m_requests; }
    void clear();

Q_SIGNALS:
    void requestReceived();

private:
    void accept();
    void readFrom(QTcpSocket *socket);
    [[nodiscard]] bool takeRequest(QByteArray &buffer, Request &request);
    void answer(QTcpSocket *socket, const Reply &reply);
    void reset(QTcpSocket *socket);

    QTcpServer *m_server = nullptr;
    bool m_tls = false;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QQueue<Reply> m_queue;
    Reply m_default{200, QByteArrayLiteral("{\"data\":{}}")};
    QList<Request> m_requests;
};

} // namespace velmoran::testing
