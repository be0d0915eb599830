#pragma once

#include "core/utils/timings.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

class AppContainer;
class DeepLinkSource;

// Receives every link handed to the application (the one it started with and those that arrive
// later, from other programs or a second `velmoran`), waits until the session and the window can
// act on it, and turns it into a sign-in, a navigation or a connection.
class DeepLinkService final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(DeepLinks)
    QML_SINGLETON

public:
    // How many times a link waits for the session, and for the window.
    static constexpr int authWaits = 30;
    static constexpr int mountWaits = 20;

    // The application state a link acts on, handed over by the root.
    struct Targets {
        std::function<bool()> sessionLoading;
        std::function<QCoro::Task<bool>(QString)> loginWithToken;
        std::function<QCoro::Task<>()> refreshProfile;
        std::function<QCoro::Task<>()> connectFromControlCenter;
        std::function<void(QString)> go;
        // The screen now shown, for the log.
        std::function<QString()> screen;
    };

    // The root's user interface.
    struct Context {
        // Whether the root shows a screen.
        std::function<bool()> mounted;
        // Runs the callback once the user interface has drawn its next frame.
        std::function<void(QObject *receiver, std::function<void()> callback)> afterNextFrame;
    };

    using SourceGetter = std::function<DeepLinkSource *()>;

    enum class Kind { Auth, Join, QrLogin, BindTelegramDone, CcConnect, Referral };
    struct Action {
        Kind kind;
        QString token; // empty for the kinds without one
        friend bool operator==(const Action &, const Action &) = default;
    };

    DeepLinkService(Targets targets, Context context, SourceGetter source, QString storeHost,
                    Timings timings, QObject *parent = nullptr);
    ~DeepLinkService() override;

    // The service of this run, wired to the container's holders, the host's link plug-in and
    // the window.
    [[nodiscard]] static std::unique_ptr<DeepLinkService> forContainer(AppContainer &container);
    [[nodiscard]] static DeepLinkService *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    // What a link asks for; nothing for links this application does not act on.
    [[nodiscard]] static std::optional<Action> parse(const QString &link, const QString &storeHost);
    [[nodiscard]] static QString kindName(Kind kind);

    // Takes hold of the link source on the next turn of the event loop (the host registers its
    // plug-ins after the root starts) and hands it every link. Later calls do nothing.
    void init();
    // Waits for the session and the window, then acts on the link.
    [[nodiscard]] QCoro::Task<> handleDeepLink(QString link);

Q_SIGNALS:
    // A short message for the root to show; `success` draws it on green.
    void snackBarRequested(const QString &text, bool success);

private:
    void attach();
    void dispatch(const QString &link);
    [[nodiscard]] QCoro::Task<> waitForAuth();
    [[nodiscard]] QCoro::Task<> waitForMount();
    [[nodiscard]] QCoro::Task<> act(Action action);
    void goAfterFrame(QString location, Kind kind);
    void logScreen(Kind kind) const;

    Targets m_targets;
    Context m_context;
    SourceGetter m_source;
    QString m_storeHost;
    Timings m_timings;
    bool m_initialised = false;
};

} // namespace velmoran
