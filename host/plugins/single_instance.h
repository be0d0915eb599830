#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace velmoran {

// One running velmoran per user. The first instance listens on a local socket that only its
// user can reach; a later one hands its link over (or asks for the window) and leaves.
class SingleInstance final : public QObject {
    Q_OBJECT

public:
    // Longest link accepted from a peer.
    static constexpr qsizetype maxMessageBytes = 16 * 1024;

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    // $XDG_RUNTIME_DIR/velmoran.socket, or a per-user name in the temporary directory.
    [[nodiscard]] static QString socketPath();

    // True when a running instance took `link` (an empty link asks it to show its window): this
    // process should then exit. Otherwise this process becomes the running instance.
    [[nodiscard]] bool forwardOrListen(const QString &link);
    [[nodiscard]] bool isListening() const { return m_server && m_server->isListening(); }

Q_SIGNALS:
    void linkReceived(const QString &link);
    void activationRequested();

private:
    [[nodiscard]] static bool forward(const QString &link);
    void listen();
    void accept();

    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace velmoran
