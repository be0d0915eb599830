#pragma once

#include <QJsonValue>
#include <QString>

namespace httplib {
struct Response;
}

namespace velmoran::backend {

// What a handler answers: {"data": …} on success, {"error": "…"} on failure, or a redirect.
struct Reply final {
    int status = 200;
    QJsonValue data;
    QString error;
    QString location;

    [[nodiscard]] static Reply ok(const QJsonValue &data) { return Reply{200, data, {}, {}}; }
    [[nodiscard]] static Reply failure(int status, const QString &error)
    {
        return Reply{status, {}, error, {}};
    }
    [[nodiscard]] static Reply redirect(const QString &location)
    {
        return Reply{302, {}, {}, location};
    }

    void writeTo(httplib::Response &response) const;
};

} // namespace velmoran::backend
