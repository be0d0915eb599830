#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <variant>
#include <vector>

namespace velmoran::backend {

// The command line of velmoran-devbackend. Durations are in seconds; tests shorten them.
struct Options final {
    QString listenHost = QStringLiteral("127.0.0.1");
    int listenPort = 0;
    QString databasePath;
    QString seedPath; // empty: the built-in default seed
    std::vector<std::pair<QString, QString>> servedFiles; // URL path, file
    bool listenServers = false;
    QString enginePath = defaultEnginePath(); // sing-box, for --listen-servers
    QString placeholderDomain = QStringLiteral("noemail.velmoran.app");
    int codeTtl = 10 * 60;
    int codeTries = 5;
    int shareTtl = 5 * 60;
    int qrTtl = 120;
    int telegramStateTtl = 10 * 60;
    int passwordIterations = 600000;
    int delayMs = 0; // every answer waits this long, as a distant service's would

    static constexpr int maxDelayMs = 600000;

    // Parses the arguments after the program name; the text is a usage error.
    [[nodiscard]] static std::variant<Options, QString> parse(const QStringList &arguments);
    [[nodiscard]] static QString usage();
    [[nodiscard]] static QString defaultEnginePath();
};

} // namespace velmoran::backend
