#pragma once

#include <QByteArray>
#include <QStringList>

namespace velmoran::backend {

// A self-signed certificate and its private key, made at start for the stand-in's servers. The
// client trusts exactly this certificate through its configuration; nothing turns verification off.
class TlsIdentity final {
public:
    // A fresh P-256 key and a certificate naming every valid host name of `names`.
    [[nodiscard]] static TlsIdentity generate(const QStringList &names);

    [[nodiscard]] const QByteArray &certificatePem() const { return m_certificatePem; }
    [[nodiscard]] const QByteArray &keyPem() const { return m_keyPem; }

    // Letters, digits, '-' and '.', as a DNS name in a certificate may hold.
    [[nodiscard]] static bool isHostName(const QString &name);

private:
    QByteArray m_certificatePem;
    QByteArray m_keyPem;
};

} // namespace velmoran::backend
