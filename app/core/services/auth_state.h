/*
 * Declares the immutable session record AuthState and the Change that copyWith applies to it. The
 * record is a Q_GADGET, so QML reads its fields as properties, and Q_DECLARE_METATYPE lets it
 * travel in a QVariant, as the state property of AuthNotifier does.
 */
#pragma once

#include "core/models/subscription.h"
#include "core/models/user.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace velmoran {

// Who is signed in. Immutable; every change makes a new record.
class AuthState final {
    // Every property is CONSTANT because a record never changes; QML sees a new value only when a
    // whole new record replaces it.
    Q_GADGET
    Q_PROPERTY(bool signedIn READ signedIn CONSTANT)
    Q_PROPERTY(QVariant user READ userVariant CONSTANT)
    Q_PROPERTY(bool hasSubscription READ hasSubscription CONSTANT)
    Q_PROPERTY(QVariant subscription READ subscriptionVariant CONSTANT)
    Q_PROPERTY(bool isLoading READ isLoading CONSTANT)
    Q_PROPERTY(QString error READ errorOrEmpty CONSTANT)

public:
    // The fields a change sets; an absent user, subscription or loading flag keeps the old
    // value, while an absent error clears it.
    struct Change {
        std::optional<User> user;
        std::optional<Subscription> subscription;
        std::optional<bool> isLoading;
        std::optional<QString> error;
    };

    // A default record is signed out: no user, no subscription, not loading, no error.
    AuthState() = default;

    [[nodiscard]] static AuthState starting();
    [[nodiscard]] static AuthState signedOutState();

    [[nodiscard]] AuthState copyWith(const Change &change) const;

    [[nodiscard]] const std::optional<User> &user() const noexcept { return m_user; }
    [[nodiscard]] const std::optional<Subscription> &subscription() const noexcept {
        return m_subscription;
    }
    [[nodiscard]] bool isLoading() const noexcept { return m_isLoading; }
    [[nodiscard]] const std::optional<QString> &error() const noexcept { return m_error; }
    // Signed in means a user is present; a subscription alone does not count.
    [[nodiscard]] bool signedIn() const noexcept { return m_user.has_value(); }
    [[nodiscard]] bool hasSubscription() const noexcept { return m_subscription.has_value(); }

private:
    [[nodiscard]] QVariant userVariant() const;
    [[nodiscard]] QVariant subscriptionVariant() const;
    // No error and an empty error both read as an empty string in QML.
    [[nodiscard]] QString errorOrEmpty() const { return m_error.value_or(QString()); }

    std::optional<User> m_user;
    std::optional<Subscription> m_subscription;
    bool m_isLoading = false;
    std::optional<QString> m_error;
};

} // namespace velmoran

Q_DECLARE_METATYPE(velmoran::AuthState)
