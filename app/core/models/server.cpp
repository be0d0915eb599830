/*
 * Decodes a server location from JSON and derives display values from it: a hysteria2 check on the
 * protocol and a flag emoji from the country code.
 */
#include "core/models/server.h"

#include "core/models/json_fields.h"

namespace velmoran {

Result<Server> Server::fromJson(const QVariantMap &json) {
    JsonFields fields(json);
    Server server;
    server.m_id = fields.requiredText(QStringLiteral("id"));
    server.m_name = fields.requiredText(QStringLiteral("name"));
    server.m_country = fields.requiredText(QStringLiteral("country"));
    server.m_countryCode = fields.requiredText(QStringLiteral("countryCode"));
    server.m_city = fields.requiredText(QStringLiteral("city"));
    server.m_ip = fields.optionalText(QStringLiteral("ip"));
    server.m_port = fields.optionalInteger(QStringLiteral("port"));
    server.m_pingMs = fields.optionalInteger(QStringLiteral("pingMs"));
    // An absent isReachable counts as reachable.
    server.m_isReachable = fields.flagOr(QStringLiteral("isReachable"), true);
    server.m_protocol = fields.optionalText(QStringLiteral("protocol"));
    if (fields.error()) {
        return *fields.error();
    }
    return server;
}

bool Server::isHysteria2() const {
    // Exact, case-sensitive match; a missing protocol is not hysteria2.
    return m_protocol.has_value() && *m_protocol == QStringLiteral("hysteria2");
}

QString Server::flagEmoji() const {
    constexpr char32_t regionalIndicatorShift = 127397;
    QString flag;
    for (const QChar unit : m_countryCode.toUpper()) {
        // Adding the shift moves an ASCII capital letter onto its regional-indicator symbol: 'D'
        // (68) becomes U+1F1E9 and 'E' (69) becomes U+1F1EA, and a pair of these renders as one
        // flag.
        const char32_t symbol = char32_t(unit.unicode()) + regionalIndicatorShift;
        flag += QString::fromUcs4(&symbol, 1);
    }
    return flag;
}

} // namespace velmoran
