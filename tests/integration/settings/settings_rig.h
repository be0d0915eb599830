/*
 * Wires a complete settings environment on memory stores: the session notifier, backend client and
 * plans holder share one storage and preferences, and context() hands the settings screens raw
 * pointers to these members plus callbacks that record browser opens and VPN disconnects. Because
 * those pointers and the lambdas capture the rig, a SettingsContext must not outlive the rig it
 * came from. signIn puts the session straight into the signed-in state without a login request.
 */
#pragma once

// One installation of App for the settings screens, talking to `baseUrl`: its own stores, backend
// client, session and the two settings holders. The browser is a recorder that can refuse; the
// clipboard is the application's real one.

#include "await_task.h"

#include "core/api/api_client.h"
#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "core/services/auth_notifier.h"
#include "core/services/subscription_reminders.h"
#include "core/storage/memory_preferences_store.h"
#include "core/storage/memory_secure_store.h"
#include "core/storage/storage_service.h"
#include "features/settings/kill_switch_provider.h"
#include "features/settings/plans_provider.h"
#include "features/settings/settings_context.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTcpServer>
#include <QUrl>

namespace velmoran::testing {

// Blocks until the void task finishes by spinning an event loop, so rig steps complete before the
// test asserts.
inline void await(QCoro::Task<> task) {
    QCoro::waitFor(std::move(task));
}

struct SettingsRig {
    // Member order matters: preferences and storage exist before api and auth use them, and appEnd
    // is declared before channel takes its address.
    explicit SettingsRig(const QString &baseUrl)
        : storage(std::make_unique<MemorySecureStore>(), preferences),
          api(baseUrl + "/api",
              ApiCredentials{[this] { return storage.getToken(); },
                             [this] { return storage.getDeviceId(); },
                             [] { return QStringLiteral("Test Device"); }},
              ApiTimings{.connectTimeout = std::chrono::milliseconds(1000)}),
          channel("com.velmoran/vpn", &appEnd),
          auth(api, storage, preferences, channel, reminders, timings()), plans(api),
          oauth(QStringLiteral("424242001"), QStringLiteral("http://127.0.0.1:9/auth"),
                baseUrl + QStringLiteral("/auth/callback")) {
        BinaryMessenger::link(appEnd, hostEnd);
    }

    // Only the deletion bound is shortened so sign-out tests stay quick; all other timings keep
    // their defaults.
    static Timings timings() {
        Timings shrunk;
        shrunk.logoutDeleteLimit = std::chrono::milliseconds(400);
        return shrunk;
    }

    [[nodiscard]] SettingsContext context() {
        SettingsContext context;
        context.api = &api;
        context.auth = &auth;
        context.preferences = &preferences;
        context.killSwitch = &killSwitch;
        context.plans = &plans;
        // Counts calls instead of touching a VPN, so tests can check a disconnect was requested.
        context.disconnectVpn = [this]() -> QCoro::Task<> {
            ++disconnects;
            co_return;
        };
        // Records every URL and reports browserWorks; set it to false to make the screen see a
        // refusal.
        context.openUrl = [this](const QUrl &url) {
            opened.append(url);
            return browserWorks;
        };
        // Writes to the real clipboard, so the test process needs a QGuiApplication.
        context.copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); };
        context.telegram = oauth;
        context.accountUrl = QStringLiteral("http://127.0.0.1:9/login");
        context.privacyUrl = QStringLiteral("http://127.0.0.1:9/privacy");
        context.termsUrl = QStringLiteral("http://127.0.0.1:9/terms");
        return context;
    }

    // Signs in from a ready sign-in result, as the e-mail code screen does.
    void signIn(const QVariantMap &user, const QVariant &subscription) {
        // The token is saved first, so API calls after signIn carry it; the save result is not
        // checked.
        const auto saved = awaitTask(storage.saveToken(QStringLiteral("session-token")));
        Q_UNUSED(saved);
        await(auth.loginFromResponse(QVariantMap{{"token", "session-token"},
                                                 {"user", user},
                                                 {"subscription", subscription}}));
    }

    MemoryPreferencesStore preferences;
    StorageService storage;
    ApiClient api;
    BinaryMessenger appEnd;
    BinaryMessenger hostEnd;
    MethodChannel channel;
    NoReminders reminders;
    AuthNotifier auth;
    KillSwitchProvider killSwitch;
    PlansProvider plans;
    TelegramOAuth oauth;
    QList<QUrl> opened;
    bool browserWorks = true;
    int disconnects = 0;
};

// telegramId is added only when a valid value is passed, so the default user has no Telegram link.
inline QVariantMap testUser(const QVariant &telegramId = QVariant()) {
    QVariantMap user{{"id", "u1"},
                     {"email", "anna@example.org"},
                     {"vlessUuid", "0b5b4a36-0000-4000-8000-000000000001"},
                     {"emailVerified", true}};
    if (telegramId.isValid()) {
        user.insert("telegramId", telegramId);
    }
    return user;
}

// The end date and a devices limit of 5 are fixed; only activity, days left and plan name vary.
inline QVariantMap testSubscription(bool active, qint64 daysLeft, const QString &plan = "Premium") {
    return QVariantMap{{"isActive", active},
                       {"endDate", "2031-01-01T00:00:00Z"},
                       {"planName", plan},
                       {"daysLeft", daysLeft},
                       {"devicesLimit", qint64(5)}};
}

// A loopback port with nothing behind it: the connection is refused at once.
inline QString closedPortUrl() {
    // Letting the system choose the port and closing it at once leaves a port that refuses
    // connections, so network failures show up without a wait.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

} // namespace velmoran::testing
