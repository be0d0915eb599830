/*
 * Wraps OpenSSL for random bytes, identifiers, one-time codes, SHA-256 digests and salted PBKDF2
 * password hashes. randomBytes feeds the token, UUID, code and salt makers, and an OpenSSL failure
 * is raised as std::runtime_error instead of being returned. hashPassword and verifyPassword share
 * the pbkdf2 helper and the dollar-separated text format, so the two must change together.
 */
#include "crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <QStringList>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace velmoran::backend {

namespace {

constexpr int saltBytes = 16;
constexpr int hashBytes = 32;
const QString passwordScheme = QStringLiteral("pbkdf2_sha256");

// Derives a 32-byte PBKDF2-HMAC-SHA256 key from the password and salt, and throws when OpenSSL
// reports failure.
QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt, int iterations)
{
    QByteArray out(hashBytes, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()),
                                     int(salt.size()), iterations, EVP_sha256(), hashBytes,
                                     reinterpret_cast<unsigned char *>(out.data()));
    if (ok != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace

QByteArray Crypto::randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw std::runtime_error("no random bytes available");
    return bytes;
}

QString Crypto::newToken()
{
    return QString::fromLatin1(randomBytes(32).toHex());
}

QString Crypto::newUuid()
{
    QByteArray b = randomBytes(16);
    // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, then prints the 32
    // hex digits in groups of 8-4-4-4-12.
    b[6] = char((b[6] & 0x0f) | 0x40);
    b[8] = char((b[8] & 0x3f) | 0x80);
    const QString hex = QString::fromLatin1(b.toHex());
    return hex.mid(0, 8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4)
        + QLatin1Char('-') + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20, 12);
}

QString Crypto::sixDigitCode()
{
    // Rejection sampling keeps every code equally likely.
    constexpr std::uint32_t range = 1000000;
    // The limit is 4294967295 minus 967295, that is 4294000000, a whole multiple of a million.
    // Each remainder therefore comes from exactly 4294 accepted values, and draws at or above the
    // limit are thrown away and drawn again.
    constexpr std::uint32_t limit = UINT32_MAX - (UINT32_MAX % range);
    for (;;) {
        const QByteArray b = randomBytes(4);
        std::uint32_t value = 0;
        // The four bytes are read in host byte order; the order does not matter, because the bytes
        // are random.
        std::memcpy(&value, b.constData(), sizeof value);
        if (value < limit)
            return QStringLiteral("%1").arg(value % range, 6, 10, QLatin1Char('0'));
    }
}

QString Crypto::sha256Hex(const QByteArray &data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), digest);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), SHA256_DIGEST_LENGTH).toHex());
}

QString Crypto::hashPassword(const QString &password, int iterations)
{
    const QByteArray salt = randomBytes(saltBytes);
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, iterations);
    return QStringList{passwordScheme, QString::number(iterations),
                       QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex())}
        .join(QLatin1Char('$'));
}

bool Crypto::verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    // Text that is not in the four-part format verifies as false instead of throwing.
    if (parts.size() != 4 || parts[0] != passwordScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    // A stored hash of the wrong length is rejected before the costly derivation runs.
    if (expected.size() != hashBytes)
        return false;
    const QByteArray actual = pbkdf2(password.toUtf8(), salt, iterations);
    // Compares all 32 bytes in constant time, so the time taken does not depend on where the
    // hashes differ.
    return CRYPTO_memcmp(actual.constData(), expected.constData(), hashBytes) == 0;
}

bool Crypto::sameText(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // Texts whose UTF-8 lengths differ return false at once; only texts of equal length are
    // compared in constant time.
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

} // namespace velmoran::backend
