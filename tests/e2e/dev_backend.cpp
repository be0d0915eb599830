/*
 * Runs the backend executable as a child process and talks to it over HTTP. start() builds the
 * command line, sends stderr to backend.log and reads stdout until the "listening on" line gives
 * m_url and m_port. call(), outboxCode() and signInDevice() build their URLs from m_url, so they
 * need a successful start() first; stop(), pause() and resume() act on the same QProcess.
 */
#include "dev_backend.h"

#include <csignal>
#include <sys/types.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>

namespace velmoran::e2e {

namespace {

constexpr int startLimitMs = 10000;
constexpr int requestLimitMs = 5000;

} // namespace

DevBackend::DevBackend(QString directory, QString seed)
    : m_directory(std::move(directory)), m_seed(std::move(seed)) {}

DevBackend::~DevBackend() {
    stop();
}

QString DevBackend::logPath() const {
    return QDir(m_directory).filePath(QStringLiteral("backend.log"));
}

bool DevBackend::start(QString *error) {
    // The rule-set file is written only when it is absent, so a restart keeps the same file. If it
    // cannot be opened, start() goes on without it.
    QDir().mkpath(m_directory);
    const QDir directory(m_directory);
    QFile rules(directory.filePath(QStringLiteral("geoip-ru.srs")));
    if (!rules.exists() && rules.open(QIODevice::WriteOnly)) {
        rules.write("stand-in rule set\n");
        rules.close();
    }
    QStringList arguments{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(m_port),
                          QStringLiteral("--db"), directory.filePath(QStringLiteral("backend.sqlite")),
                          QStringLiteral("--listen-servers"), QStringLiteral("--password-iterations"),
                          QStringLiteral("1000"), QStringLiteral("--serve-file"),
                          QStringLiteral("/geoip-ru.srs=") + rules.fileName()};
    if (!m_seed.isEmpty()) {
        arguments << QStringLiteral("--seed") << m_seed;
    }
    m_process.setStandardErrorFile(logPath(), QIODevice::Append);
    m_process.start(QStringLiteral(VELMORAN_DEVBACKEND), arguments);
    // Callers must pass `error`: each failure path writes to it without a null check.
    if (!m_process.waitForStarted(startLimitMs)) {
        *error = QStringLiteral("backend did not start: ") + m_process.errorString();
        return false;
    }
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < startLimitMs && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(100);
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = listening.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_url = match.captured(1);
            m_port = quint16(QUrl(m_url).port());
            return true;
        }
    }
    *error = QStringLiteral("backend did not report its address; see ") + logPath();
    return false;
}

bool DevBackend::restart(QString *error) {
    stop();
    return start(error);
}

void DevBackend::stop() {
    if (m_process.state() == QProcess::NotRunning) {
        return;
    }
    resume(); // a frozen process would not take its SIGTERM
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void DevBackend::pause() {
    // processId() is 0 when no process runs, so the signal is only sent while one does.
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
    }
}

void DevBackend::resume() {
    if (m_process.state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
    }
}

std::optional<QJsonObject> DevBackend::call(const QByteArray &method, const QString &path,
                                            const QJsonObject &body, const QString &token) {
    // A fresh manager is made per call. The reply is awaited in a local event loop that quits on
    // finished() or after requestLimitMs, whichever comes first.
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(m_url + QStringLiteral("/api") + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("X-Device-Id", "e2e-harness");
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    }
    const QByteArray payload = body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson();
    QNetworkReply *reply = network.sendCustomRequest(request, method, payload);
    QEventLoop loop;
    QTimer::singleShot(requestLimitMs, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // A reply still running at the limit is aborted, which leaves an error set, so a timeout also
    // yields nullopt.
    if (!reply->isFinished()) {
        reply->abort();
    }
    const QByteArray answer = reply->readAll();
    // Any network error or HTTP error status gives nullopt, even when the body holds JSON. A
    // successful body that is not a JSON object gives an empty object.
    const bool ok = reply->error() == QNetworkReply::NoError;
    reply->deleteLater();
    if (!ok) {
        return std::nullopt;
    }
    return QJsonDocument::fromJson(answer).object();
}

std::optional<QString> DevBackend::outboxCode(const QString &email) {
    QNetworkAccessManager network;
    QUrl url(m_url + QStringLiteral("/dev/outbox"));
    url.setQuery(QUrlQuery{{QStringLiteral("email"), email}});
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    QEventLoop loop;
    QTimer::singleShot(requestLimitMs, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    // Timeouts, errors and non-JSON replies all end here as a missing code, which gives nullopt.
    const QString code = answer.value("data").toObject().value("code").toString();
    if (code.isEmpty()) {
        return std::nullopt;
    }
    return code;
}

bool DevBackend::signInDevice(const QString &email, const QString &password,
                              const QString &deviceId, const QString &name) {
    // The device always reports the platform "windows". Success means only that the answer's data
    // holds a token.
    const QJsonObject device{{"deviceId", deviceId}, {"name", name}, {"platform", "windows"}};
    const auto answer = call("POST", QStringLiteral("/auth/login"),
                             {{"email", email}, {"password", password}, {"device", device}});
    return answer.has_value() && answer->value("data").toObject().contains("token");
}

} // namespace velmoran::e2e
