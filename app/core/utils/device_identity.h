#pragma once

#include <QString>

namespace velmoran {

// The values this installation presents to the backend, apart from its name.
class DeviceIdentity final {
public:
    DeviceIdentity() = delete;

    // The platform text the backend knows this client by; its device list and icons rely on it.
    [[nodiscard]] static QString platform() { return QStringLiteral("macos"); }

    // A fresh random version-4 UUID in canonical lower-case form.
    [[nodiscard]] static QString newIdentifier();

    // True for 36 characters of lower-case hex groups 8-4-4-4-12 with version 4 and an RFC 4122
    // variant.
    [[nodiscard]] static bool isIdentifier(const QString &text);

    // Typographic dashes and quotes to ASCII, then every other UTF-16 code unit above U+007F to
    // "?", so the text may stand in a header value.
    [[nodiscard]] static QString sanitizeHeaderValue(const QString &text);
};

} // namespace velmoran
