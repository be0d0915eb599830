/*
 * Keeps the geoip-ru.srs rule set in the platform container no older than freshDays. It asks the
 * platform channel for the container path and checks the file's age, downloading only when the
 * file is missing or stale. download streams the reply into a QSaveFile through three reply
 * handlers that share one Transfer: the declared size, each chunk and the finish. The file is
 * committed only when nothing failed. Every outcome ends as a debug log line.
 */
#include "core/services/geoip_downloader.h"

#include "core/platform/method_channel.h"
#include "core/utils/callback_awaiter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <memory>

namespace velmoran {
namespace {

Q_LOGGING_CATEGORY(lcGeoip, "velmoran.geoip")

// The download of one reply into the file it replaces.
struct Transfer final {
    // Held by a unique_ptr so download can close the save file at a chosen point, even while
    // handlers still hold the shared Transfer.
    std::unique_ptr<QSaveFile> file;
    qint64 received = 0;
    QString failure; // the first failure; empty while all is well
};

// Only the first reason is kept. abort makes the reply finish, and a later call, such as take
// running again at finish, must not replace that reason.
void fail(Transfer &transfer, QNetworkReply *reply, const QString &why) {
    if (transfer.failure.isEmpty()) {
        transfer.failure = why;
    }
    reply->abort();
}

QString tooLarge() {
    return QStringLiteral("the rule set is larger than %1 bytes").arg(GeoipDownloader::maxBytes);
}

// After a failure, later data is ignored, so nothing more goes into a file that will not be
// committed. The limit is checked on the running total before writing: with 16777000 bytes
// received, a 300-byte chunk brings it to 16777300, over 16777216, so that chunk is not written.
void take(Transfer &transfer, QNetworkReply *reply) {
    if (!transfer.failure.isEmpty()) {
        return;
    }
    const QByteArray chunk = reply->readAll();
    transfer.received += chunk.size();
    if (transfer.received > GeoipDownloader::maxBytes) {
        fail(transfer, reply, tooLarge());
        return;
    }
    if (transfer.file->write(chunk) != chunk.size()) {
        fail(transfer, reply, transfer.file->errorString());
    }
}

// The reply's verdict once it has finished: empty when its body may replace the file.
QString verdict(const Transfer &transfer, QNetworkReply *reply) {
    // Our own reason comes first, because after abort the reply reports only a cancellation.
    if (!transfer.failure.isEmpty()) {
        return transfer.failure;
    }
    if (reply->error() != QNetworkReply::NoError) {
        return reply->errorString();
    }
    // A reply with no status attribute reads as 0 and fails as "HTTP status 0". Statuses such as
    // 304 or 404 are refused too.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299) {
        return QStringLiteral("HTTP status %1").arg(status);
    }
    return {};
}

} // namespace

GeoipDownloader::GeoipDownloader(MethodChannel &vpnChannel, QString url,
                                 std::chrono::milliseconds stallLimit, QObject *parent)
    : QObject(parent), m_vpnChannel(vpnChannel), m_url(std::move(url)), m_stallLimit(stallLimit) {}

QCoro::Task<> GeoipDownloader::downloadGeoipIfNeeded() {
    auto call = m_vpnChannel.invokeMethod(QStringLiteral("getContainerPath"));
    const MethodResult answer = co_await call;
    // An error answer logs its code and message; any other unsuccessful answer is logged as not
    // implemented.
    if (!answer.isSuccess()) {
        const QString why = answer.isError() ? answer.code() + QStringLiteral(": ") + answer.message()
                                             : QStringLiteral("getContainerPath is not implemented");
        qCDebug(lcGeoip).noquote() << QStringLiteral("geoip download failed: ") + why;
        co_return;
    }
    if (answer.value().typeId() != QMetaType::QString || answer.value().toString().isEmpty()) {
        co_return; // no container: nothing to keep fresh
    }
    const QString path = answer.value().toString() + QLatin1Char('/') + QLatin1String(fileName);
    const QFileInfo info(path);
    if (info.exists()) {
        // Age comes from the modification time, and integer division floors it: 6 days 23 hours
        // counts as 6 and is fresh. A time in the future gives a negative age, which also counts
        // as fresh.
        const qint64 seconds = info.lastModified().secsTo(QDateTime::currentDateTime());
        const qint64 days = seconds / (24 * 60 * 60);
        if (days < freshDays) {
            qCDebug(lcGeoip).noquote() << QStringLiteral("geoip-ru.srs is fresh (%1 days old)").arg(days);
            co_return;
        }
        qCDebug(lcGeoip).noquote()
            << QStringLiteral("geoip-ru.srs is stale (%1 days old), updating...").arg(days);
    }
    qCDebug(lcGeoip).noquote() << "Downloading geoip-ru.srs...";
    auto fetching = download(path);
    const QString failure = co_await fetching;
    if (failure.isEmpty()) {
        qCDebug(lcGeoip).noquote() << "geoip-ru.srs updated";
    } else {
        qCDebug(lcGeoip).noquote() << QStringLiteral("geoip download failed: ") + failure;
    }
}

QCoro::Task<QString> GeoipDownloader::download(QString path) {
    // Shared by the coroutine and the three reply handlers; each handler keeps it alive while it
    // can still fire.
    auto transfer = std::make_shared<Transfer>();
    transfer->file = std::make_unique<QSaveFile>(path);
    // Failing to open the file ends the download before any request is sent.
    if (!transfer->file->open(QIODevice::WriteOnly)) {
        co_return transfer->file->errorString();
    }
    QNetworkRequest request{QUrl(m_url)};
    request.setTransferTimeout(int(m_stallLimit.count()));
    QNetworkReply *reply = m_network.get(request);
    // Connecting with this as context drops the handlers if the downloader is destroyed first.
    CallbackAwaiter<QString> finished([this, reply, transfer](auto complete) {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [reply, transfer] {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            // A declared length over the limit aborts before any body arrives. Without the header,
            // take's running count enforces the limit.
            if (length.isValid() && length.toLongLong() > maxBytes) {
                fail(*transfer, reply, tooLarge());
            }
        });
        QObject::connect(reply, &QIODevice::readyRead, this,
                         [reply, transfer] { take(*transfer, reply); });
        QObject::connect(reply, &QNetworkReply::finished, this, [reply, transfer, complete] {
            // take runs once more to drain data still buffered when the reply finished.
            take(*transfer, reply);
            const QString why = verdict(*transfer, reply);
            // The reply is deleted later because this runs inside its own signal.
            reply->deleteLater();
            complete(why);
        });
    });
    QString failure = co_await finished;
    // Commit runs only on an empty verdict, and a failed rename becomes the failure.
    if (failure.isEmpty() && !transfer->file->commit()) {
        failure = transfer->file->errorString();
    }
    // Without a commit the temporary file is removed and the old rule set stays untouched.
    transfer->file.reset();
    co_return failure;
}

} // namespace velmoran
