#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace velmoran {

// Where the user is: the route table, navigation that always replaces the location, and the
// sign-in redirect run on every navigation and every session change.
class Router final : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppRouter)
    QML_SINGLETON
    Q_PROPERTY(QString location READ location NOTIFY locationChanged)
    Q_PROPERTY(QString matchedLocation READ matchedLocation NOTIFY locationChanged)
    Q_PROPERTY(QString screen READ screen NOTIFY locationChanged)
    Q_PROPERTY(QVariantMap params READ params NOTIFY locationChanged)
    Q_PROPERTY(bool inShell READ inShell NOTIFY locationChanged)

public:
    // What the redirect needs to know of the session.
    struct Session {
        bool isLoading = true;
        bool signedIn = false;
    };
    using SessionReader = std::function<Session()>;

    struct Match {
        QString screen; // empty when no route matches
        QVariantMap params;
        bool inShell = false;
    };

    explicit Router(SessionReader session, const QString &launchLocation = QStringLiteral("/"),
                    QObject *parent = nullptr);

    [[nodiscard]] static Router *create(QQmlEngine *qmlEngine, QJSEngine *jsEngine);

    [[nodiscard]] const QString &location() const noexcept { return m_location; }
    [[nodiscard]] const QString &matchedLocation() const noexcept { return m_matchedLocation; }
    [[nodiscard]] const QString &screen() const noexcept { return m_match.screen; }
    [[nodiscard]] const QVariantMap &params() const noexcept { return m_match.params; }
    [[nodiscard]] bool inShell() const noexcept { return m_match.inShell; }

    // Replaces the current location (after the redirect).
    Q_INVOKABLE void go(const QString &location);
    // Runs the redirect again for the current location; the session listener calls it.
    void refresh();

    [[nodiscard]] static bool isAuthRoute(const QString &location);
    [[nodiscard]] static std::optional<QString> redirect(const QString &location, Session session);
    [[nodiscard]] static Match match(const QString &path);
    // The location without query or fragment.
    [[nodiscard]] static QString pathOf(const QString &location);

Q_SIGNALS:
    void locationChanged();

private:
    void settle(QString location);

    SessionReader m_session;
    QString m_location;
    QString m_matchedLocation;
    Match m_match;
};

} // namespace velmoran
