/*
 * Wires link handling to the running application and carries each link from its source to an
 * action. attach runs once, after init, connects the host's link source and also dispatches the
 * initial link. Each link then gets its own handleDeepLink coroutine, which polls until the
 * session stops loading and the window shows a screen, parses the link and acts on it through the
 * Targets callbacks. Navigations that must land on a drawn screen go through afterFrameOrFallback,
 * which fires on the next frame or after a fallback delay, whichever comes first.
 */
#include "core/services/deep_link_service.h"

#include "app_container.h"
#include "core/platform/deep_link_source.h"
#include "core/platform/plugin_registry.h"
#include "core/services/vpn_notifier.h"
#include "core/utils/deployment.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <qcorotimer.h>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcLinks, "velmoran.deeplinks")

// The window that shows App: the one top-level Quick window with content.
QQuickWindow *rootWindow() {
    // Returns the first top-level QQuickWindow whose content item has children, or nullptr when
    // none has.
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (quick != nullptr && quick->contentItem() != nullptr &&
            !quick->contentItem()->childItems().isEmpty()) {
            return quick;
        }
    }
    return nullptr;
}

// Mounted means App shows a screen, not that the window is on the desktop: a window closed to
// the tray still holds its screens, and the host brings it back for the link.
bool windowMounted() {
    return rootWindow() != nullptr;
}

// A hidden or minimised window draws no frame: the fallback moves on without one.
void afterFrameOrFallback(QObject *receiver, std::function<void()> callback,
                          std::chrono::milliseconds fallback) {
    // The shared flag makes the callback run once, whether the frame or the timer comes first; the
    // later one finds it set and does nothing.
    auto done = std::make_shared<bool>(false);
    auto once = [done, callback = std::move(callback)] {
        if (!std::exchange(*done, true)) {
            callback();
        }
    };
    if (QQuickWindow *window = rootWindow()) {
        QObject::connect(window, &QQuickWindow::frameSwapped, receiver, once, Qt::SingleShotConnection);
        // update asks the window for a frame, so frameSwapped can fire even when nothing else
        // changed.
        window->update();
    }
    // Both triggers use receiver as their context, so neither runs after receiver is destroyed.
    QTimer::singleShot(fallback, receiver, once);
}

} // namespace

DeepLinkService::DeepLinkService(Targets targets, Context context, SourceGetter source,
                                 QString storeHost, Timings timings, QObject *parent)
    : QObject(parent), m_targets(std::move(targets)), m_context(std::move(context)),
      m_source(std::move(source)), m_storeHost(std::move(storeHost)), m_timings(timings) {}

DeepLinkService::~DeepLinkService() = default;

std::unique_ptr<DeepLinkService> DeepLinkService::forContainer(AppContainer &container) {
    // The callbacks hold the container by reference, so it has to outlive the service.
    Targets targets{
        [&container] { return container.auth().state().isLoading(); },
        [&container](QString token) { return container.auth().loginWithToken(std::move(token)); },
        [&container] { return container.auth().refreshProfile(); },
        [&container] { return container.vpn().connectFromControlCenter(); },
        [&container](QString location) { container.router().go(location); },
        [&container] { return container.router().screen(); },
    };
    const auto fallback = container.timings().frameFallback;
    Context context{
        windowMounted,
        [fallback](QObject *receiver, std::function<void()> callback) {
            afterFrameOrFallback(receiver, std::move(callback), fallback);
        },
    };
    // The plug-in is looked up when attach calls this, not at construction, since the host
    // registers plug-ins later; a missing registry counts as no source.
    SourceGetter source = []() -> DeepLinkSource * {
        PluginRegistry *registry = PluginRegistry::current();
        return registry == nullptr
                   ? nullptr
                   : registry->find<DeepLinkSource>(QString::fromLatin1(DeepLinkSource::pluginName));
    };
    return std::make_unique<DeepLinkService>(std::move(targets), std::move(context), std::move(source),
                                             Deployment::current().storeHost, container.timings());
}

DeepLinkService *DeepLinkService::create(QQmlEngine *, QJSEngine *) {
    DeepLinkService *service = &AppContainer::instance().deepLinks();
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

void DeepLinkService::init() {
    if (m_initialised) {
        return;
    }
    m_initialised = true;
    // Zero delay still waits for the event loop's next turn.
    QTimer::singleShot(0, this, &DeepLinkService::attach);
}

void DeepLinkService::attach() {
    DeepLinkSource *source = m_source ? m_source() : nullptr;
    if (source == nullptr) {
        qCInfo(lcLinks) << "no link source: links are not received in this run";
        return;
    }
    connect(source, &DeepLinkSource::linkReceived, this, &DeepLinkService::dispatch);
    const QString initial = source->initialLink();
    // The link the application was started with goes through the same path as later ones.
    if (!initial.isEmpty()) {
        dispatch(initial);
    }
}

void DeepLinkService::dispatch(const QString &link) {
    // Each link waits and acts on its own.
    auto handling = handleDeepLink(link);
    Q_UNUSED(handling);
}

QCoro::Task<> DeepLinkService::waitForAuth() {
    // Polls at most authWaits times, one linkPoll apart, and stops early once loading ends; when
    // the limit runs out the link goes on anyway.
    for (int wait = 0; wait < authWaits && m_targets.sessionLoading(); ++wait) {
        auto sleeping = QCoro::sleepFor(m_timings.linkPoll);
        co_await sleeping;
    }
}

QCoro::Task<> DeepLinkService::waitForMount() {
    for (int wait = 0; wait < mountWaits && !m_context.mounted(); ++wait) {
        auto sleeping = QCoro::sleepFor(m_timings.linkPoll);
        co_await sleeping;
    }
}

QCoro::Task<> DeepLinkService::handleDeepLink(QString link) {
    // The service can be destroyed during any await; self turns null then, and every step after an
    // await checks it before touching members.
    QPointer<DeepLinkService> self(this);
    auto authWait = waitForAuth();
    co_await authWait;
    if (!self) {
        co_return;
    }
    auto mountWait = waitForMount();
    co_await mountWait;
    if (!self) {
        co_return;
    }
    // With mountWaits at 20, a window still without a screen after 20 polls drops the link.
    if (!m_context.mounted()) {
        qCInfo(lcLinks) << "link dropped: the window never showed";
        co_return;
    }
    // Links carry session and share tokens: only their kind goes to the log.
    const std::optional<Action> action = parse(link, m_storeHost);
    if (!action) {
        qCInfo(lcLinks) << "link ignored";
        co_return;
    }
    qCInfo(lcLinks).noquote() << "link:" << kindName(action->kind);
    auto acting = act(*action);
    co_await acting;
}

QCoro::Task<> DeepLinkService::act(Action action) {
    QPointer<DeepLinkService> self(this);
    switch (action.kind) {
    case Kind::Auth: {
        auto signingIn = m_targets.loginWithToken(action.token);
        const bool signedIn = co_await signingIn;
        // A failed sign-in goes nowhere: the redirect alone decides where the user lands.
        if (self && signedIn) {
            m_targets.go(QStringLiteral("/"));
            logScreen(action.kind);
        }
        break;
    }
    case Kind::Join:
    case Kind::Referral:
        // Join and referral links both open the join screen for their token, once a frame is
        // drawn.
        goAfterFrame(QStringLiteral("/join/") + action.token, action.kind);
        break;
    case Kind::QrLogin: {
        // A QR sign-in link waits qrLinkDelay before opening the confirmation screen with its
        // token.
        auto pause = QCoro::sleepFor(m_timings.qrLinkDelay);
        co_await pause;
        if (self) {
            m_targets.go(QStringLiteral("/qr-confirm/") + action.token);
            logScreen(action.kind);
        }
        break;
    }
    case Kind::BindTelegramDone: {
        auto refreshing = m_targets.refreshProfile();
        co_await refreshing;
        if (self) {
            m_targets.go(QStringLiteral("/settings"));
            logScreen(action.kind);
            // The success message waits for the next frame, so it appears over the settings screen
            // just opened.
            m_context.afterNextFrame(this, [this] {
                Q_EMIT snackBarRequested(QStringLiteral("Telegram успешно привязан!"), true);
            });
        }
        break;
    }
    case Kind::CcConnect: {
        // Control-center links only connect: no navigation and no screen log.
        auto connecting = m_targets.connectFromControlCenter();
        co_await connecting;
        break;
    }
    }
}

void DeepLinkService::goAfterFrame(QString location, Kind kind) {
    // this is both context and capture; if the service is destroyed first, the frame connection
    // and the fallback timer go with it and the lambda never runs.
    m_context.afterNextFrame(this, [this, location, kind] {
        m_targets.go(location);
        logScreen(kind);
    });
}

void DeepLinkService::logScreen(Kind kind) const {
    // Without a screen callback the log shows an empty screen name.
    const QString screen = m_targets.screen ? m_targets.screen() : QString();
    qCInfo(lcLinks).noquote() << "link" << kindName(kind) << "handled, screen now:" << screen;
}

} // namespace velmoran
