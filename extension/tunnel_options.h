#pragma once

#include <QByteArray>
#include <string>

namespace velmoran {

// The start options the host writes: {"config": "<sing-box configuration as JSON text>",
// "serverIp": "1.2.3.4"}. They carry the account's credentials, so no part of them is echoed
// into messages except the server address, and that only once it reads as an address.
class TunnelOptions final {
public:
    // Reads and checks the file; on failure error() says why in one line.
    [[nodiscard]] static TunnelOptions read(const std::string &path);

    [[nodiscard]] bool ok() const { return m_error.empty(); }
    [[nodiscard]] const std::string &error() const { return m_error; }
    [[nodiscard]] const QByteArray &configText() const { return m_configText; }
    // Empty when the host sent none.
    [[nodiscard]] const std::string &serverIp() const { return m_serverIp; }

private:
    [[nodiscard]] static TunnelOptions failure(std::string error);

    QByteArray m_configText;
    std::string m_serverIp;
    std::string m_error;
};

} // namespace velmoran
