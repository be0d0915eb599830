#pragma once

#include <QByteArray>
#include <string>

namespace velmoran {

// The sing-box configuration as the engine will get it. Only the tun inbound matters here: its
// interface is what "connected" is judged by, so it must be named; one left unnamed gets ours.
class TunnelConfiguration final {
public:
    static constexpr const char *kDefaultInterface = "velmoran0";

    [[nodiscard]] static TunnelConfiguration parse(const QByteArray &text);

    [[nodiscard]] bool ok() const { return m_error.empty(); }
    [[nodiscard]] const std::string &error() const { return m_error; }
    [[nodiscard]] const std::string &interfaceName() const { return m_interfaceName; }
    // True when the tun inbound had no name and kDefaultInterface was set.
    [[nodiscard]] bool interfaceAdded() const { return m_interfaceAdded; }
    // The engine routes the system's traffic into the interface itself ("auto_route").
    [[nodiscard]] bool autoRoute() const { return m_autoRoute; }
    // The text to hand the engine: the original when nothing changed.
    [[nodiscard]] const QByteArray &text() const { return m_text; }

private:
    [[nodiscard]] static TunnelConfiguration failure(std::string error);
    [[nodiscard]] static bool validInterfaceName(const std::string &name);

    QByteArray m_text;
    std::string m_interfaceName;
    bool m_interfaceAdded = false;
    bool m_autoRoute = false;
    std::string m_error;
};

} // namespace velmoran
