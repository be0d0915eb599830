/*
 * Turns the program's arguments into an Options value or a one-line usage error. A table maps each
 * option that takes a value to a parser, which writes into the Options and returns whether the
 * value was acceptable. parse walks the arguments in order, handles the bare flag --listen-servers
 * itself and hands every other name the argument that follows it. A repeated option overwrites the
 * earlier value, except --serve-file, which appends. The required --listen and --db are checked
 * only after the loop.
 */
#include "options.h"

#include <functional>
#include <map>

namespace velmoran::backend {

namespace {

bool parseListen(const QString &value, Options &options)
{
    // Splitting at the last colon lets the host hold colons: "[::1]:8080" gives host "[::1]",
    // stripped to "::1", and port 8080. A colon at index 0, or no colon at all, means there is no
    // host.
    const int colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = value.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = value.mid(colon + 1).toInt(&ok);
    // Port 0 passes. An empty port text, trailing junk after the port, or "[]" as the host fails.
    if (!ok || port < 0 || port > 65535 || host.isEmpty())
        return false;
    options.listenHost = host;
    options.listenPort = port;
    return true;
}

bool parseServedFile(const QString &value, Options &options)
{
    const int equals = value.indexOf(QLatin1Char('='));
    // The path must start with '/' and have at least one more character before the first '=', and
    // a file must follow. So "/=x" and "/a=" fail, while "/app.js=build/app.js" gives ("/app.js",
    // "build/app.js"); any later '=' signs stay in the file part.
    if (equals <= 1 || !value.startsWith(QLatin1Char('/')) || equals == value.size() - 1)
        return false;
    options.servedFiles.emplace_back(value.left(equals), value.mid(equals + 1));
    return true;
}

bool parsePositive(const QString &value, int &target)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    // toInt reports junk and overflow through ok, so "0", "-5", "1e3" and "99999999999" all fail.
    if (!ok || number < 1)
        return false;
    target = number;
    return true;
}

// Digits only: a sign, blanks or a unit are usage errors, not silently read.
bool parseDelay(const QString &value, int &target)
{
    // A limit of six digits keeps toInt in range before the cap is applied: "600000" passes,
    // "600001" fails the cap and "1000000" fails the length.
    if (value.isEmpty() || value.size() > 6)
        return false;
    for (const QChar c : value) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // Only digits remain at this point, so this conversion cannot fail.
    const int number = value.toInt();
    if (number > Options::maxDelayMs)
        return false;
    target = number;
    return true;
}

using ValueParser = std::function<bool(const QString &, Options &)>;

std::map<QString, ValueParser> valueOptions()
{
    // The text lambdas assign before they validate. A rejected value is still written, but parse
    // then returns only the error text, so that value never reaches a caller. --engine must be an
    // absolute path.
    return {
        {QStringLiteral("--listen"), parseListen},
        {QStringLiteral("--db"),
         [](const QString &v, Options &o) { o.databasePath = v; return !v.isEmpty(); }},
        {QStringLiteral("--seed"),
         [](const QString &v, Options &o) { o.seedPath = v; return !v.isEmpty(); }},
        {QStringLiteral("--serve-file"), parseServedFile},
        {QStringLiteral("--engine"),
         [](const QString &v, Options &o) { o.enginePath = v; return v.startsWith(QLatin1Char('/')); }},
        {QStringLiteral("--placeholder-domain"),
         [](const QString &v, Options &o) { o.placeholderDomain = v; return !v.isEmpty(); }},
        {QStringLiteral("--code-ttl"),
         [](const QString &v, Options &o) { return parsePositive(v, o.codeTtl); }},
        {QStringLiteral("--share-ttl"),
         [](const QString &v, Options &o) { return parsePositive(v, o.shareTtl); }},
        {QStringLiteral("--qr-ttl"),
         [](const QString &v, Options &o) { return parsePositive(v, o.qrTtl); }},
        {QStringLiteral("--telegram-ttl"),
         [](const QString &v, Options &o) { return parsePositive(v, o.telegramStateTtl); }},
        {QStringLiteral("--password-iterations"),
         [](const QString &v, Options &o) { return parsePositive(v, o.passwordIterations); }},
        {QStringLiteral("--delay-ms"),
         [](const QString &v, Options &o) { return parseDelay(v, o.delayMs); }},
    };
}

} // namespace

std::variant<Options, QString> Options::parse(const QStringList &arguments)
{
    Options options;
    const auto parsers = valueOptions();
    bool listenGiven = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &name = arguments[i];
        if (name == QLatin1String("--listen-servers")) {
            options.listenServers = true;
            continue;
        }
        const auto parser = parsers.find(name);
        if (parser == parsers.end())
            return QStringLiteral("unknown option %1").arg(name);
        // A value-taking name given as the last argument has nothing to consume.
        if (i + 1 >= arguments.size())
            return QStringLiteral("%1 needs a value").arg(name);
        const QString &value = arguments[++i];
        if (!parser->second(value, options))
            return QStringLiteral("bad value for %1: %2").arg(name, value);
        // Whether --listen appeared is tracked by name because the fields cannot show it:
        // listenHost has a default and port 0 is accepted.
        listenGiven = listenGiven || name == QLatin1String("--listen");
    }
    if (!listenGiven)
        return QStringLiteral("--listen is required");
    if (options.databasePath.isEmpty())
        return QStringLiteral("--db is required");
    return options;
}

QString Options::defaultEnginePath()
{
    // The text comes from the VELMORAN_SERVER_ENGINE macro, fixed when the program is built.
    return QStringLiteral(VELMORAN_SERVER_ENGINE);
}

QString Options::usage()
{
    return QStringLiteral(
        "usage: velmoran-devbackend --listen HOST:PORT --db FILE [--seed FILE]\n"
        "       [--serve-file URLPATH=FILE]... [--listen-servers [--engine PATH]]\n"
        "       [--placeholder-domain DOMAIN]\n"
        "       [--code-ttl S] [--share-ttl S] [--qr-ttl S] [--telegram-ttl S]\n"
        "       [--password-iterations N] [--delay-ms N]\n");
}

} // namespace velmoran::backend
