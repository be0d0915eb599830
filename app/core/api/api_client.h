#pragma once

#include "core/api/api_request.h"
#include "core/api/api_result.h"
#include "core/api/api_timings.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace velmoran {

class ApiTransport;

// The application's one client of the backend's REST interface (`apiClient`). Each operation
// sends one request and hands back the whole answer object, its "data" member, or nothing;
// callers build records and read errors. Every operation takes an optional limit on waiting.
class ApiClient final : public QObject {
    Q_OBJECT

public:
    using TimeLimit = std::optional<std::chrono::milliseconds>;

    ApiClient(QString apiBase, ApiCredentials credentials, ApiTimings timings = {},
              QObject *parent = nullptr);
    ~ApiClient() override;

    // While raised, 401 answers neither count towards nor reset the forced sign-out.
    void setSuppress401(bool suppress);
    [[nodiscard]] bool suppress401() const;
    [[nodiscard]] int consecutive401Count() const;
    // Installed once by the session state; started, never awaited.
    void setUnauthorizedSessionCallback(std::function<QCoro::Task<>()> callback);
    void cancelAll();
    [[nodiscard]] const ApiTimings &timings() const;

    // Account and session.
    [[nodiscard]] QCoro::Task<ApiDone> sendEmailCode(QString email, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> verifyEmailCode(
        QString email, QString code, QString deviceId, QString deviceName, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> login(
        QString email, QString password, QString deviceId, QString deviceName, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> registerAccount(
        QString email, QString password, QString name, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> getProfile(TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiDone> registerDevice(QString deviceId, QString deviceName,
                                                      TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiDone> heartbeat(QString deviceId, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> getDevicesPreview(QString email, QString code,
                                                                        TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiDone> deleteDevicePreview(QString email, QString code,
                                                           QString deviceId, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiDone> bindEmailSendCode(QString email, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiDone> bindEmailVerify(QString email, QString code,
                                                       TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QString>> getTelegramBindToken(TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiDone> syncBotSubscription(TimeLimit limit = {});

    // Sharing and QR sign-in.
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> generateShareToken(TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> joinWithShareToken(
        QString token, QString deviceId, QString deviceName, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> createQrSession(TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> getQrStatus(QString token, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> confirmQr(QString token, TimeLimit limit = {});

    // Servers, configuration and devices.
    [[nodiscard]] QCoro::Task<ApiResult<QVariantList>> getServers(TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> getConfig(
        QStringList excludedDomains, QStringList excludedPackages, bool killSwitch,
        std::optional<QString> serverId, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantList>> getDevices(TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiDone> removeDevice(QString id, TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantList>> getPlans(TimeLimit limit = {});
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> applyPromoCode(QString code, TimeLimit limit = {});

    // Readings that callers share: the preview's "devices" (missing means none) and the QR
    // session's "ttl" in seconds (missing means 120).
    [[nodiscard]] static QVariantList previewDevices(const QVariantMap &data);
    [[nodiscard]] static int qrSessionTtl(const QVariantMap &data);

    // The query of the configuration request; empty when no member applies.
    [[nodiscard]] static QString configQuery(const QStringList &excludedDomains,
                                             const QStringList &excludedPackages, bool killSwitch,
                                             const std::optional<QString> &serverId);

private:
    [[nodiscard]] QCoro::Task<ApiResult<ApiAnswer>> call(ApiRequest request);
    [[nodiscard]] QCoro::Task<ApiDone> callForNothing(ApiRequest request);
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> callForObject(ApiRequest request);
    [[nodiscard]] QCoro::Task<ApiResult<QVariantMap>> callForDataObject(ApiRequest request);
    [[nodiscard]] QCoro::Task<ApiResult<QVariantList>> callForDataList(ApiRequest request);

    std::unique_ptr<ApiTransport> m_transport;
};

} // namespace velmoran
