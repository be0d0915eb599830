#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <chrono>

namespace velmoran {

class MethodChannel;

// Keeps the GeoIP "ru" rule-set file fresh in the container the tunnel extension reads. The file
// is only ever replaced whole: a download goes to a temporary file beside it and is renamed over
// it once complete, so a failed or refused download leaves the old file as it was.
class GeoipDownloader final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *fileName = "geoip-ru.srs";
    static constexpr int freshDays = 7;
    static constexpr qint64 maxBytes = 16 * 1024 * 1024;

    // `stallLimit`: a download that receives nothing for this long fails.
    GeoipDownloader(MethodChannel &vpnChannel, QString url, std::chrono::milliseconds stallLimit,
                    QObject *parent = nullptr);

    // Never fails outward: every failure ends as a log line.
    [[nodiscard]] QCoro::Task<> downloadGeoipIfNeeded();

private:
    [[nodiscard]] QCoro::Task<QString> download(QString path);

    MethodChannel &m_vpnChannel;
    QString m_url;
    std::chrono::milliseconds m_stallLimit;
    QNetworkAccessManager m_network;
};

} // namespace velmoran
