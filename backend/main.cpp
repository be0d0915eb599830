// velmoran-devbackend: the stand-in for the service's backend that tests and the demo talk to.

#include "auth_routes.h"
#include "catalog_routes.h"
#include "database.h"
#include "dev_routes.h"
#include "device_routes.h"
#include "http_service.h"
#include "log.h"
#include "options.h"
#include "outbox.h"
#include "seed_loader.h"
#include "server_engine.h"
#include "services.h"
#include "sharing_routes.h"

#include <QFile>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <thread>

using namespace velmoran::backend;

namespace {

// Reads seedPath, or the built-in Qt resource when none is given. An unreadable file throws, and
// main reports it and exits with 1.
QByteArray readSeed(const Options &options)
{
    const QString path = options.seedPath.isEmpty() ? QStringLiteral(":/seed/default.json")
                                                    : options.seedPath;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read seed " + path.toStdString());
    return file.readAll();
}

// Starts the real servers for every account known so far; a server whose port is taken moves,
// and the catalog tells clients where.
std::unique_ptr<ServerEngine> startServers(const Options &options, Services &services)
{
    // Servers and every account's UUIDs from allVlessUuids are read in one transaction before the
    // engine starts.
    const auto [servers, uuids] = services.db.transact([&] {
        return std::pair(services.catalog.servers(), services.users.allVlessUuids());
    });
    auto engine = std::make_unique<ServerEngine>(options.enginePath, servers);
    const auto started = engine->start(uuids);
    // A start failure arrives as a QString in the variant and ends the process through main's
    // catch.
    if (const auto *problem = std::get_if<QString>(&started))
        throw std::runtime_error(problem->toStdString());
    // The ports the engine actually took are written back, so the catalog reports them.
    services.db.transact([&] {
        for (const auto &[id, port] : std::get<0>(started))
            services.catalog.setPort(id, port);
        return true;
    });
    return engine;
}

QString displayHost(const QString &host)
{
    // IPv6 literals are bracketed for the URL, so "::1" prints as "[::1]".
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

int serve(const Options &options, const sigset_t &stopSignals)
{
    Database db(options.databasePath);
    // The seed is applied before any route exists, so the first request already sees it.
    SeedLoader(db, options).apply(readSeed(options));

    Outbox outbox;
    Services services(db, options, outbox);
    std::unique_ptr<ServerEngine> serverEngine;
    if (options.listenServers) {
        serverEngine = startServers(options, services);
        // Services keeps a plain pointer, and serverEngine lives until serve returns, past the end
        // of run.
        services.serverEngine = serverEngine.get();
    }

    HttpService http;
    if (options.delayMs > 0)
        http.setAnswerDelay(std::chrono::milliseconds(options.delayMs));
    AuthRoutes auth(services);
    DeviceRoutes devices(services);
    SharingRoutes sharing(services);
    CatalogRoutes catalog(services);
    DevRoutes dev(services);
    // Routes are installed before bind, because bind adds catch-all fallbacks that would otherwise
    // match first.
    auth.install(http);
    devices.install(http);
    sharing.install(http);
    catalog.install(http);
    dev.install(http);

    const int port = http.bind(options.listenHost, options.listenPort);
    if (port < 0) {
        Log::line(QStringLiteral("cannot listen on %1:%2").arg(options.listenHost).arg(options.listenPort));
        return 1;
    }
    // Printed only after bind succeeds, with the port actually bound, which differs from the
    // option when 0 was given.
    std::printf("listening on http://%s:%d\n", displayHost(options.listenHost).toUtf8().constData(),
                port);
    std::fflush(stdout);

    std::atomic<bool> signalled = false;
    // Waits for SIGINT or SIGTERM, which main blocked in every thread, then stops the server so
    // run returns.
    std::thread stopper([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        signalled = true;
        http.stop();
    });
    const bool served = http.run();
    // When run ended on its own, the stopper is still waiting in sigwait; sending it SIGTERM wakes
    // it so that join does not hang.
    if (!signalled)
        pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    Log::line(QStringLiteral("stopped"));
    // Returns 1 when serving failed and 0 after a normal stop.
    return served ? 0 : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // Stop signals are taken by one thread; every other thread inherits the block.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before any thread starts, so the sigwait in serve is the only receiver of these
    // signals.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writes to closed client sockets then fail with an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const auto parsed = Options::parse(arguments);
    if (const auto *problem = std::get_if<QString>(&parsed)) {
        std::fprintf(stderr, "velmoran-devbackend: %s\n%s", problem->toUtf8().constData(),
                     Options::usage().toUtf8().constData());
        // Exit code 2 marks bad arguments, apart from 1 for failures at run time.
        return 2;
    }
    try {
        return serve(std::get<Options>(parsed), stopSignals);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "velmoran-devbackend: %s\n", error.what());
        return 1;
    }
}
