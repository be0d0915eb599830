/*
 * Shared sign-in and navigation steps built on AutomationClient answers. failed() turns a failed
 * answer into "step → description". signIn() chains enterEmailCode(), the home route and
 * dismissWelcome(), so it expects the login screen on entry.
 */
#include "journey_steps.h"

namespace velmoran::e2e {

namespace {

QString failed(const QString &step, const QJsonObject &answer) {
    return step + QStringLiteral(" → ") + describe(answer);
}

} // namespace

QString enterEmailCode(AutomationClient &ui, DevBackend &backend, const QString &email) {
    // All four calls are made, in order, while the list is built, before any answer is checked.
    // The loop then reports the first failed one.
    for (const QJsonObject &answer : {ui.waitRoute(QStringLiteral("/login"), 15000),
                                      ui.clickName(QStringLiteral("emailField")),
                                      ui.type(email),
                                      ui.clickName(QStringLiteral("getCodeButton"))}) {
        if (!answer.value("ok").toBool()) {
            return failed(QStringLiteral("asking for a code"), answer);
        }
    }
    const QJsonObject sent = ui.waitNamedText(QStringLiteral("sentToLine"),
                                              QStringLiteral("Код отправлен на ") + email);
    if (!sent.value("ok").toBool()) {
        return failed(QStringLiteral("code sent"), sent);
    }
    // The code is read from the outbox only after the screen confirms it was sent.
    const std::optional<QString> code = backend.outboxCode(email);
    if (!code.has_value()) {
        return QStringLiteral("no code in the outbox for ") + email;
    }
    // The code field takes the focus by itself; six characters check the code at once.
    const QJsonObject typed = ui.type(*code);
    return typed.value("ok").toBool() ? QString() : failed(QStringLiteral("typing the code"), typed);
}

QString signIn(AutomationClient &ui, DevBackend &backend, const QString &email) {
    const QString failure = enterEmailCode(ui, backend, email);
    if (!failure.isEmpty()) {
        return failure;
    }
    const QJsonObject home = ui.waitRoute(QStringLiteral("/"), 10000);
    if (!home.value("ok").toBool()) {
        return failed(QStringLiteral("home after sign-in"), home);
    }
    return dismissWelcome(ui);
}

QString openTab(AutomationClient &ui, int index) {
    // `index` must be 0 to 3, since it picks both the button name and the route. For example, 2
    // clicks navItem2 and waits for "/devices".
    static const char *const routes[] = {"/", "/locations", "/devices", "/settings"};
    const QJsonObject clicked = ui.clickName(QStringLiteral("navItem%1").arg(index));
    if (!clicked.value("ok").toBool()) {
        return failed(QStringLiteral("tab %1").arg(index), clicked);
    }
    const QJsonObject shown = ui.waitRoute(QString::fromLatin1(routes[index]), 5000);
    return shown.value("ok").toBool() ? QString() : failed(QStringLiteral("tab %1 shown").arg(index), shown);
}

QString dismissWelcome(AutomationClient &ui) {
    // The dialog follows the home screen by 0.8 s.
    if (!ui.waitName(QStringLiteral("welcomeThanks"), 4000).value("ok").toBool()) {
        return {};
    }
    const QJsonObject closed = ui.clickName(QStringLiteral("welcomeThanks"));
    if (!closed.value("ok").toBool()) {
        return failed(QStringLiteral("closing the welcome"), closed);
    }
    // Waiting until no popup remains at all also covers the dialog's fade-out.
    const QJsonObject gone = ui.waitNoPopup(3000);
    return gone.value("ok").toBool() ? QString() : failed(QStringLiteral("welcome gone"), gone);
}

} // namespace velmoran::e2e
