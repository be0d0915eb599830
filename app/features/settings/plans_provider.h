#pragma once

#include "core/models/plan.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <optional>

namespace velmoran {

class ApiClient;

// `plansProvider`: the plan list, fetched once the first time a screen asks and kept for the run.
class PlansProvider final : public QObject {
    Q_OBJECT

public:
    enum class Phase { Idle, Loading, Failed, Ready };

    explicit PlansProvider(ApiClient &api, QObject *parent = nullptr);

    [[nodiscard]] Phase phase() const noexcept { return m_phase; }
    [[nodiscard]] const QList<Plan> &plans() const noexcept { return m_plans; }
    [[nodiscard]] const QString &failure() const noexcept { return m_failure; }
    [[nodiscard]] int requestCount() const noexcept { return m_requests; }

    // Starts the one request when none was started yet.
    void ensureLoaded();

Q_SIGNALS:
    void changed();

private:
    [[nodiscard]] QCoro::Task<> fetch();

    ApiClient &m_api;
    Phase m_phase = Phase::Idle;
    QList<Plan> m_plans;
    QString m_failure;
    int m_requests = 0;
};

} // namespace velmoran
