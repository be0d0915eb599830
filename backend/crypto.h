#pragma once

#include <QByteArray>
#include <QString>

namespace velmoran::backend {

// Randomness and hashing from OpenSSL: session tokens, codes, identifiers, password hashes.
class Crypto final {
public:
    [[nodiscard]] static QByteArray randomBytes(int count);
    // 256 random bits as 64 lower-case hex digits.
    [[nodiscard]] static QString newToken();
    // A random (version 4) UUID in its 36-character lower-case form.
    [[nodiscard]] static QString newUuid();
    // Six decimal digits, uniformly distributed.
    [[nodiscard]] static QString sixDigitCode();
    [[nodiscard]] static QString sha256Hex(const QByteArray &data);
    [[nodiscard]] static QString sha256Hex(const QString &text) { return sha256Hex(text.toUtf8()); }

    // "pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>"; the iteration count travels with the
    // hash so that changing the setting keeps older hashes valid.
    [[nodiscard]] static QString hashPassword(const QString &password, int iterations);
    [[nodiscard]] static bool verifyPassword(const QString &password, const QString &stored);
    // Constant-time comparison of two equally long texts.
    [[nodiscard]] static bool sameText(const QString &a, const QString &b);
};

} // namespace velmoran::backend
