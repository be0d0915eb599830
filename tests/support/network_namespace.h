#pragma once

#include <QString>
#include <QStringList>

namespace velmoran::tests {

// A named network namespace (`ip netns add`), removed again with the object. Everything the
// tests and benchmarks build lives in namespaces like this one; nothing outside is touched.
class NetworkNamespace final {
public:
    explicit NetworkNamespace(QString name);
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace &) = delete;
    NetworkNamespace &operator=(const NetworkNamespace &) = delete;

    [[nodiscard]] bool exists() const { return m_fd >= 0; }
    [[nodiscard]] const QString &name() const { return m_name; }
    [[nodiscard]] int descriptor() const { return m_fd; }

    // `ip -n NAME ARGS...`; true on success. The arguments go to ip as they are, no shell.
    [[nodiscard]] bool ip(const QStringList &arguments, QString *output = nullptr) const;
    // What decides where the namespace's packets go: its rules and every routing table.
    [[nodiscard]] QString routing() const;
    // `ip netns exec NAME` followed by the command, for programs the caller starts itself.
    [[nodiscard]] QStringList execPrefix() const;

    // Runs a program and waits for it; true when it exits with 0.
    [[nodiscard]] static bool run(const QString &program, const QStringList &arguments,
                                  QString *output = nullptr, int timeoutMs = 10000);

private:
    QString m_name;
    int m_fd = -1;
};

// Moves the calling thread into a namespace until the scope ends. Sockets made meanwhile, and
// processes started from this thread, belong to that namespace for good.
class NamespaceScope final {
public:
    explicit NamespaceScope(const NetworkNamespace &target);
    ~NamespaceScope();
    NamespaceScope(const NamespaceScope &) = delete;
    NamespaceScope &operator=(const NamespaceScope &) = delete;

    [[nodiscard]] bool entered() const { return m_entered; }

private:
    int m_home = -1;
    bool m_entered = false;
};

} // namespace velmoran::tests
