/*
 * Writes a Reply into the HTTP response. A non-empty location yields the status with a Location
 * header and a short HTML page; otherwise the body is compact JSON.
 */
#include "reply.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace velmoran::backend {

void Reply::writeTo(httplib::Response &response) const
{
    response.status = status;
    if (!location.isEmpty()) {
        response.set_header("Location", location.toStdString());
        response.set_content("<!doctype html><p>Вернитесь в приложение Velmoran.</p>",
                             "text/html; charset=utf-8");
        return;
    }
    // A non-empty error wins, so data is dropped whenever both are set.
    const QJsonObject body = error.isEmpty()
        ? QJsonObject{{QStringLiteral("data"), data}}
        : QJsonObject{{QStringLiteral("error"), error}};
    response.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json; charset=utf-8");
}

} // namespace velmoran::backend
