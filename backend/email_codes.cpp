/*
 * Issues, checks and consumes one-time e-mail codes, stored as salted SHA-256 hashes under the
 * normalized address and purpose. issue writes a fresh row over any earlier one for that pair.
 * check only counts wrong tries and never uses a code up, so consume must be called separately to
 * mark a code used.
 */
#include "email_codes.h"

#include "clock.h"
#include "crypto.h"
#include "database.h"
#include "options.h"
#include "user_store.h"

namespace velmoran::backend {

namespace {

QString purposeName(CodePurpose purpose)
{
    // Any purpose other than SignIn is stored as "bind".
    return purpose == CodePurpose::SignIn ? QStringLiteral("sign-in") : QStringLiteral("bind");
}

QString codeHash(const QString &salt, const QString &code)
{
    // Salt and code are joined with a colon, so the same code under two salts hashes differently.
    return Crypto::sha256Hex(salt + QLatin1Char(':') + code);
}

} // namespace

QString EmailCodes::issue(const QString &email, CodePurpose purpose,
                          const std::optional<QString> &userId)
{
    const QString code = Crypto::sixDigitCode();
    // Sixteen random bytes become 32 hex characters, fresh on every issue.
    const QString salt = QString::fromLatin1(Crypto::randomBytes(16).toHex());
    // The new row starts with zero tries and unused, so a new code restores the full try count.
    m_db.run("INSERT OR REPLACE INTO email_codes (email, purpose, user_id, salt, code_hash, "
             "expires_at, tries, used) VALUES (?, ?, ?, ?, ?, ?, 0, 0)",
             normalizedEmail(email), purposeName(purpose), userId, salt, codeHash(salt, code),
             Clock::now() + m_options.codeTtl);
    return code;
}

CodeCheck EmailCodes::check(const QString &email, CodePurpose purpose, const QString &code,
                            const std::optional<QString> &userId)
{
    const QString address = normalizedEmail(email);
    Statement row = m_db.query("SELECT user_id, salt, code_hash, expires_at, tries, used "
                               "FROM email_codes WHERE email = ? AND purpose = ?",
                               address, purposeName(purpose));
    if (!row.next())
        return CodeCheck::Invalid;
    // All four must hold: unused, not expired, fewer tries than the limit, and the same user,
    // which is absent on both sides for sign-in. With codeTries 3, after three wrong tries even
    // the right code is Invalid.
    const bool usable = row.integer(5) == 0 && row.integer(3) > Clock::now()
        && row.integer(4) < m_options.codeTries && row.optionalText(0) == userId;
    if (!usable)
        return CodeCheck::Invalid;
    // The expected hash is rebuilt from the stored salt and the code that was sent.
    if (Crypto::sameText(codeHash(row.text(1), code), row.text(2)))
        return CodeCheck::Valid;
    // Only a wrong code costs a try; Invalid results leave the row untouched.
    m_db.run("UPDATE email_codes SET tries = tries + 1 WHERE email = ? AND purpose = ?", address,
             purposeName(purpose));
    return CodeCheck::Wrong;
}

void EmailCodes::consume(const QString &email, CodePurpose purpose)
{
    m_db.run("UPDATE email_codes SET used = 1 WHERE email = ? AND purpose = ?",
             normalizedEmail(email), purposeName(purpose));
}

QString EmailCodes::message(CodeCheck result)
{
    return result == CodeCheck::Wrong
        ? QStringLiteral("Неверный код")
        : QStringLiteral("Код недействителен или истёк. Запросите новый код");
}

} // namespace velmoran::backend
