/*
 * Builds successive immutable VpnState records and exposes their optional fields to QML as
 * QVariants, where an absent value becomes an invalid QVariant.
 */
#include "core/services/vpn_state.h"

namespace velmoran {

// An empty optional keeps the old server or time, so copyWith can never clear them; only a fresh
// VpnState starts without them.
VpnState VpnState::copyWith(const Change &change) const {
    VpnState next;
    next.m_status = change.status.value_or(m_status);
    next.m_connectedServer = change.connectedServer ? change.connectedServer : m_connectedServer;
    next.m_connectedAt = change.connectedAt ? change.connectedAt : m_connectedAt;
    next.m_error = change.error;
    next.m_switchNotice = change.switchNotice;
    return next;
}

QVariant VpnState::serverVariant() const {
    return m_connectedServer ? QVariant::fromValue(*m_connectedServer) : QVariant();
}

QVariant VpnState::connectedAtVariant() const {
    return m_connectedAt ? QVariant(*m_connectedAt) : QVariant();
}

} // namespace velmoran
