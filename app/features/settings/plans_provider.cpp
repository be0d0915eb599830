/*
 * Fetches the plan list through the API client at most once per provider. ensureLoaded moves Idle
 * to Loading and starts the coroutine, which ends in Ready or Failed and then emits changed.
 */
#include "plans_provider.h"

#include "core/api/api_client.h"
#include "core/models/record_list.h"
#include "core/services/while_alive.h"

namespace velmoran {

PlansProvider::PlansProvider(ApiClient &api, QObject *parent) : QObject(parent), m_api(api) {}

void PlansProvider::ensureLoaded() {
    // Every phase but Idle returns here, so a failed load is not retried by later calls.
    if (m_phase != Phase::Idle) {
        return;
    }
    m_phase = Phase::Loading;
    ++m_requests;
    auto fetching = fetch();
    Q_UNUSED(fetching);
}

QCoro::Task<> PlansProvider::fetch() {
    auto request = whileAlive(this, m_api.getPlans());
    const ApiResult<QVariantList> answer = co_await request;
    if (!answer.ok()) {
        m_phase = Phase::Failed;
        m_failure = answer.failure().message;
        Q_EMIT changed();
        co_return;
    }
    Result<QList<Plan>> plans = recordsFromJson<Plan>(QVariant(answer.value()));
    if (plans.ok()) {
        m_plans = std::move(plans).value();
        m_phase = Phase::Ready;
    } else {
        m_phase = Phase::Failed;
        m_failure = plans.error().message;
    }
    Q_EMIT changed();
}

} // namespace velmoran
