/*
 * Makes a fresh P-256 key and a self-signed certificate for it at run time and returns both as PEM
 * text. generate creates the key, and selfSigned fills in and signs the certificate.
 * alternativeNames turns the accepted host names into the certificate's subject alternative names.
 * A failed OpenSSL step throws through require, and the unique_ptr aliases free the key,
 * certificate, name list and memory buffers.
 */
#include "tls_identity.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace velmoran::backend {

namespace {

// Turns an OpenSSL free function given as a template argument into a unique_ptr deleter.
template <auto Free> struct Deleter {
    template <typename T> void operator()(T *pointer) const { Free(pointer); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509_free>>;
using Names = std::unique_ptr<GENERAL_NAMES, Deleter<GENERAL_NAMES_free>>;
using Memory = std::unique_ptr<BIO, Deleter<BIO_free>>;

// 30 days: 30 × 24 × 3600 = 2,592,000 seconds.
constexpr long validSeconds = 30L * 24 * 3600;

void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("cannot make the servers' certificate: ") + what);
}

QByteArray drain(BIO *bio)
{
    char *data = nullptr;
    // The pointer refers into the buffer the BIO owns; the QByteArray copies it before the BIO is
    // freed.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// Built entry by entry rather than from a "DNS:a,DNS:b" text, so no name can add entries.
Names alternativeNames(const QStringList &names)
{
    Names list(sk_GENERAL_NAME_new_null());
    require(list != nullptr, "names");
    for (const QString &name : names) {
        if (!TlsIdentity::isHostName(name))
            continue;
        const QByteArray ascii = name.toLatin1();
        GENERAL_NAME *entry = GENERAL_NAME_new();
        ASN1_IA5STRING *text = ASN1_IA5STRING_new();
        require(entry && text && ASN1_STRING_set(text, ascii.constData(), int(ascii.size())) == 1,
                "a name");
        // The entry takes ownership of the string and the list takes the entry, so freeing the
        // list frees both.
        GENERAL_NAME_set0_value(entry, GEN_DNS, text);
        sk_GENERAL_NAME_push(list.get(), entry);
    }
    return list;
}

Certificate selfSigned(EVP_PKEY *key, const QStringList &names)
{
    Certificate certificate(X509_new());
    require(certificate != nullptr, "allocation");
    X509 *x = certificate.get();
    require(X509_set_version(x, X509_VERSION_3) == 1, "version");
    unsigned char serial[16];
    require(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clearing the top bit keeps the 16-byte serial positive in DER, with no extra leading zero
    // byte.
    serial[0] &= 0x7f;
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    require(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x)), "serial");
    BN_free(number);
    // Valid from one hour ago, so a peer whose clock runs somewhat behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), validSeconds);
    X509_NAME *subject = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Velmoran stand-in servers"),
                               -1, -1, 0);
    // Self-signed: issuer and subject are the same name.
    require(X509_set_issuer_name(x, subject) == 1, "issuer");
    require(X509_set_pubkey(x, key) == 1, "key");
    const Names alternatives = alternativeNames(names);
    require(X509_add1_ext_i2d(x, NID_subject_alt_name, alternatives.get(), 0, 0) == 1, "names");
    require(X509_sign(x, key, EVP_sha256()) > 0, "signature");
    return certificate;
}

} // namespace

bool TlsIdentity::isHostName(const QString &name)
{
    // Checks the length, the first character and the character set: "host-1.example" passes, while
    // "-host", ".host" and "hôst" do not.
    if (name.isEmpty() || name.size() > 253 || name.startsWith(QLatin1Char('.'))
        || name.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : name) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
            || c == QLatin1Char('.');
        if (!allowed)
            return false;
    }
    return true;
}

TlsIdentity TlsIdentity::generate(const QStringList &names)
{
    const Key key(EVP_EC_gen("P-256"));
    require(key != nullptr, "key");
    const Certificate certificate = selfSigned(key.get(), names);

    TlsIdentity identity;
    const Memory certificateText(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_X509(certificateText.get(), certificate.get()) == 1, "PEM");
    identity.m_certificatePem = drain(certificateText.get());
    const Memory keyText(BIO_new(BIO_s_mem()));
    // Written without a cipher or passphrase, so the key PEM is unencrypted.
    require(PEM_write_bio_PrivateKey(keyText.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                     nullptr) == 1,
            "PEM");
    identity.m_keyPem = drain(keyText.get());
    return identity;
}

} // namespace velmoran::backend
