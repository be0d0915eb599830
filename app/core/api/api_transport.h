#pragma once

#include "core/api/api_request.h"
#include "core/api/api_result.h"
#include "core/api/api_timings.h"
#include "core/api/unauthorized_counter.h"
#include "core/utils/result.h"

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <memory>

class QNetworkReply;
class QNetworkRequest;

namespace velmoran {

// The HTTP side of the backend client: API base, default and credential headers, the
// connect time-out, the answer size bound, failure kinds and the count of 401 answers.
class ApiTransport final : public QObject {
    Q_OBJECT

public:
    ApiTransport(QString apiBase, ApiCredentials credentials, ApiTimings timings,
                 QObject *parent = nullptr);
    ~ApiTransport() override;

    [[nodiscard]] QCoro::Task<ApiResult<ApiAnswer>> send(ApiRequest request);

    [[nodiscard]] UnauthorizedCounter &unauthorizedCounter() noexcept { return m_counter; }
    // Started, not awaited, on every third 401 answer in a row.
    void setUnauthorizedSessionCallback(std::function<QCoro::Task<>()> callback);

    // Aborts every request in flight; each fails as cancelled.
    void cancelAll();

    [[nodiscard]] const ApiTimings &timings() const noexcept { return m_timings; }
    [[nodiscard]] const ApiCredentials &credentials() const noexcept { return m_credentials; }

private:
    struct InFlight;

    [[nodiscard]] QCoro::Task<ApiResult<ApiAnswer>> exchange(ApiRequest request,
                                                             std::shared_ptr<InFlight> inFlight);
    [[nodiscard]] QCoro::Task<QList<std::pair<QByteArray, QByteArray>>> credentialHeaders();
    [[nodiscard]] QNetworkReply *issue(const ApiRequest &request,
                                       const QList<std::pair<QByteArray, QByteArray>> &credentials);
    void watch(QNetworkReply *reply, const std::shared_ptr<InFlight> &inFlight);
    [[nodiscard]] ApiResult<ApiAnswer> classify(QNetworkReply *reply, const InFlight &inFlight) const;
    void account(const ApiResult<ApiAnswer> &result);

    QString m_apiBase;
    QUrl m_origin;
    bool m_baseAccepted = false;
    ApiCredentials m_credentials;
    ApiTimings m_timings;
    QNetworkAccessManager m_network;
    UnauthorizedCounter m_counter;
    std::function<QCoro::Task<>()> m_unauthorizedCallback;
    QSet<QNetworkReply *> m_replies;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velmoran
