/*
 * Works out where the automation interface should listen. requested() finds the HOST:PORT text on
 * the command line or in the environment, parse() turns it into a loopback address and a port, and
 * withoutSwitch() removes the switch from the arguments. Parse failures come back as an
 * INVALID_AUTOMATION_ADDRESS error that quotes the text.
 */
#include "automation_address.h"

namespace velmoran {

namespace {

Error invalid(const QString &text, const QString &why) {
    return Error{QStringLiteral("INVALID_AUTOMATION_ADDRESS"),
                 QStringLiteral("automation address \"%1\": %2").arg(text, why), {}};
}

QString inlineValue(const QString &argument) {
    const QString prefix = QString::fromLatin1(AutomationAddress::argument) + QLatin1Char('=');
    return argument.startsWith(prefix) ? argument.mid(prefix.size()) : QString();
}

} // namespace

Result<AutomationAddress> AutomationAddress::parse(const QString &text) {
    // The host and port are split at the last colon, so IPv6 works: "[::1]:8080" gives host
    // "[::1]" and port "8080"; a colon at index 0, or no colon at all, fails.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return invalid(text, QStringLiteral("expected HOST:PORT"));
    }
    QString hostText = text.left(colon);
    if (hostText.startsWith(QLatin1Char('[')) && hostText.endsWith(QLatin1Char(']'))) {
        // Brackets are removed only as a pair, so "[::1" is left as it is and then fails as an
        // address.
        hostText = hostText.mid(1, hostText.size() - 2);
    }
    bool numeric = false;
    // toUInt rejects empty text and a minus sign; "0" is accepted and asks for a free port.
    const uint port = text.mid(colon + 1).toUInt(&numeric);
    if (!numeric || port > 65535) {
        return invalid(text, QStringLiteral("bad port"));
    }
    // Only "localhost" is looked up by name; any other name gives a null address and is refused.
    const QHostAddress host = hostText == QLatin1String("localhost")
                                  ? QHostAddress(QHostAddress::LocalHost)
                                  : QHostAddress(hostText);
    if (host.isNull()) {
        return invalid(text, QStringLiteral("the host must be a numeric address"));
    }
    if (!host.isLoopback()) {
        return invalid(text, QStringLiteral("only loopback addresses are allowed"));
    }
    return AutomationAddress{host, quint16(port)};
}

std::optional<QString> AutomationAddress::requested(const QStringList &arguments,
                                                    const QProcessEnvironment &environment) {
    // Index 0, the program path, is skipped. A bare switch takes the next argument even when that
    // argument is another switch, and a bare switch at the very end yields an empty string rather
    // than nothing.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String(argument)) {
            return i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
        }
        // "--automation=" with nothing after it does not match, and the scan goes on.
        if (const QString value = inlineValue(arguments.at(i)); !value.isEmpty()) {
            return value;
        }
    }
    const QString value = environment.value(QString::fromLatin1(variable));
    if (!value.isEmpty()) {
        return value;
    }
    return std::nullopt;
}

QStringList AutomationAddress::withoutSwitch(const QStringList &arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        // The value that follows a bare switch is dropped along with it, as in requested(); the
        // program path at index 0 is always kept.
        if (i > 0 && arguments.at(i) == QLatin1String(argument)) {
            ++i; // and its value
            continue;
        }
        if (i > 0 && !inlineValue(arguments.at(i)).isEmpty()) {
            continue;
        }
        kept << arguments.at(i);
    }
    return kept;
}

} // namespace velmoran
