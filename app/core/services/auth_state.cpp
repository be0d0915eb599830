/*
 * Builds AuthState records: the two starting states, copies with a Change applied, and the
 * QVariant forms QML reads.
 */
#include "core/services/auth_state.h"

namespace velmoran {

AuthState AuthState::starting() {
    AuthState state;
    state.m_isLoading = true;
    return state;
}

AuthState AuthState::signedOutState() {
    return AuthState();
}

// The error is always taken from the change, so a change that sets only isLoading also clears an
// old error; user and subscription can be set here but never cleared, which takes a fresh record
// from signedOutState.
AuthState AuthState::copyWith(const Change &change) const {
    AuthState next = *this;
    if (change.user) {
        next.m_user = change.user;
    }
    if (change.subscription) {
        next.m_subscription = change.subscription;
    }
    if (change.isLoading) {
        next.m_isLoading = *change.isLoading;
    }
    next.m_error = change.error;
    return next;
}

QVariant AuthState::userVariant() const {
    return m_user ? QVariant::fromValue(*m_user) : QVariant();
}

QVariant AuthState::subscriptionVariant() const {
    return m_subscription ? QVariant::fromValue(*m_subscription) : QVariant();
}

} // namespace velmoran
