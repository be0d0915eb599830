/*
 * Runs the development backend binary as a child process on a loopback port the OS picks, and
 * talks HTTP to it for integration tests. start launches it with a database and a log inside the
 * object's temporary directory, then reads the port from the first line the process writes to
 * standard output. Every request helper builds its client from that stored port, so calls only
 * reach the backend after a successful start. get, post and del wrap request, adding a bearer
 * token and compact JSON bodies, and the sign-in helpers chain send-code, the dev outbox lookup
 * and verify-code. stop, which the destructor also runs, ends the process and clears the port, but
 * the directory and database remain, so a later start reuses them.
 */
#include "backend_fixture.h"

#include <httplib.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <csignal>

namespace velmoran::tests {

BackendProcess::BackendProcess() = default;

BackendProcess::~BackendProcess()
{
    // Stopping here means the child process cannot outlive the fixture that started it.
    stop();
}

QString BackendProcess::testSeed()
{
    return QStringLiteral(VELMORAN_BACKEND_TEST_SEED);
}

bool BackendProcess::start(const QStringList &extra, const QString &seed)
{
    // Any previous child is stopped first; m_dir is untouched, so the same database file carries
    // over to the new process.
    stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QStringLiteral(VELMORAN_DEVBACKEND_PATH));
    // Port 0 makes the OS choose a free port, so the real number is only known from the listening
    // line parsed below.
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                          QStringLiteral("--db"), databasePath(),
                          QStringLiteral("--password-iterations"), QStringLiteral("1000")};
    // An empty seed adds no --seed flag, which is how defaultSeedServers gets the backend's own
    // data.
    if (!seed.isEmpty())
        arguments << QStringLiteral("--seed") << seed;
    m_process->setArguments(arguments + extra);
    // Standard error is appended, not truncated, so log() shows the output of every run that used
    // this directory.
    m_process->setStandardErrorFile(m_dir.filePath(QStringLiteral("backend.log")),
                                    QIODevice::Append);
    m_process->start();
    if (!m_process->waitForStarted(5000))
        return false;
    // The whole of standard output read so far must be exactly this one line with its newline; any
    // extra text makes the match fail.
    static const QRegularExpression line(
        QStringLiteral("^listening on http://127\\.0\\.0\\.1:(\\d+)\\n$"));
    QByteArray output;
    // The loop reads until a newline arrives or 10 s pass in total; each wait gets only the time
    // left, so several partial reads cannot stretch the limit.
    const QDeadlineTimer deadline(10000);
    while (!output.contains('\n') && !deadline.hasExpired()) {
        // This returns false on timeout or when the process exits, and the loop then stops with
        // whatever output it has.
        if (!m_process->waitForReadyRead(int(deadline.remainingTime())))
            break;
        output += m_process->readAllStandardOutput();
    }
    // The text is kept even when it does not match, so a failing test can print it through
    // listeningLine().
    m_listeningLine = QString::fromUtf8(output);
    const auto match = line.match(m_listeningLine);
    if (!match.hasMatch())
        return false;
    m_port = match.captured(1).toInt();
    return true;
}

void BackendProcess::stop(bool hard)
{
    // Without a process there is nothing to stop, so a second call does nothing.
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), hard ? SIGKILL : SIGTERM);
        // If the process has not exited after 5 s, QProcess::kill follows, with 2 s more to wait.
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(2000);
        }
    }
    m_process.reset();
    // After stop, port() returns 0 and baseUrl() ends in ":0".
    m_port = 0;
}

QString BackendProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString BackendProcess::databasePath() const
{
    return m_dir.filePath(QStringLiteral("backend.db"));
}

QString BackendProcess::log() const
{
    QFile file(m_dir.filePath(QStringLiteral("backend.log")));
    // This returns an empty string when the log file does not exist yet, for example before the
    // first start.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

Answer BackendProcess::request(const std::string &method, const std::string &path,
                               const std::string &body, const Headers &headers) const
{
    // A new client is built for each call, using the port from the last start.
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(15, 0);
    httplib::Request request;
    request.method = method;
    request.path = path;
    // Headers is a multimap, so repeated names are all sent.
    for (const auto &[name, value] : headers)
        request.headers.emplace(name, value);
    // A POST, PUT or DELETE always carries a JSON Content-Type, even with an empty body.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "DELETE") {
        request.body = body;
        request.headers.emplace("Content-Type", "application/json");
    }
    const httplib::Result result = client.send(request);
    Answer answer;
    // A transport failure such as a refused connection or a timeout leaves status 0 and every
    // field empty.
    if (!result)
        return answer;
    answer.status = result->status;
    answer.raw = result->body;
    answer.location = result->get_header_value("Location");
    // A body that is not JSON or is not an object decodes to an empty object; raw still holds the
    // exact bytes, which servesFiles compares.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(result->body));
    answer.body = document.object();
    return answer;
}

namespace {

Headers withToken(Headers headers, const QString &token)
{
    // An empty token adds no Authorization header, which gives an unauthenticated request.
    if (!token.isEmpty())
        headers.emplace("Authorization", "Bearer " + token.toStdString());
    return headers;
}

std::string compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace

Answer BackendProcess::get(const std::string &path, const QString &token,
                           const Headers &headers) const
{
    return request("GET", path, {}, withToken(headers, token));
}

Answer BackendProcess::post(const std::string &path, const QJsonObject &body,
                            const QString &token, const Headers &headers) const
{
    // An empty QJsonObject is still sent as "{}".
    return request("POST", path, compact(body), withToken(headers, token));
}

Answer BackendProcess::del(const std::string &path, const QJsonObject &body,
                           const QString &token) const
{
    // Unlike post, an empty object sends an empty body rather than "{}".
    return request("DELETE", path, body.isEmpty() ? std::string() : compact(body),
                   withToken({}, token));
}

QString BackendProcess::outboxCode(const QString &email) const
{
    // Percent-encoding keeps characters such as "@" or "+" in the address intact in the query. A
    // missing "code" yields an empty string.
    const Answer answer = get("/dev/outbox?email=" + percentEncoded(email));
    return answer.dataObject().value(QStringLiteral("code")).toString();
}

Answer BackendProcess::signInWithCode(const QString &email, const QString &deviceId,
                                      const QString &deviceName)
{
    const Answer sent = post("/api/auth/send-code", {{QStringLiteral("email"), email}});
    // A failed send-code answer is returned unchanged, so the caller sees its status and error.
    if (sent.status != 200)
        return sent;
    // outboxCode runs between the two posts and reads the code the send-code call just put into
    // the outbox.
    return post("/api/auth/verify-code", {{QStringLiteral("email"), email},
                                          {QStringLiteral("code"), outboxCode(email)},
                                          {QStringLiteral("device"), device(deviceId, deviceName)}});
}

QString BackendProcess::tokenFor(const QString &email, const QString &deviceId)
{
    // If any step fails, the token key is missing and the result is an empty string.
    return signInWithCode(email, deviceId).dataObject().value(QStringLiteral("token")).toString();
}

QJsonObject device(const QString &deviceId, const QString &name, const QString &platform)
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("platform"), platform},
                       {QStringLiteral("deviceId"), deviceId}};
}

Headers deviceHeaders(const QString &deviceId, const QString &name)
{
    // Unlike device(), the platform here is fixed to "macos".
    return Headers{{"X-Device-Id", deviceId.toStdString()},
                   {"X-Device-Name", name.toStdString()},
                   {"X-Device-Platform", "macos"}};
}

std::string percentEncoded(const QString &text)
{
    return QUrl::toPercentEncoding(text).toStdString();
}

} // namespace velmoran::tests
