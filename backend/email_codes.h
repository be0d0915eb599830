#pragma once

#include <QString>

#include <optional>

namespace velmoran::backend {

class Database;
struct Options;

enum class CodePurpose { SignIn, BindEmail };

enum class CodeCheck {
    Valid,
    Wrong,   // a try was used up
    Invalid, // none issued, used, expired or out of tries
};

// One-time six-digit e-mail codes: valid for a while, a few tries, single use. Only a salted
// hash is stored; the code itself goes to the outbox.
class EmailCodes final {
public:
    EmailCodes(Database &db, const Options &options) : m_db(db), m_options(options) {}

    // Issues a new code for the address (replacing an older one) and returns it.
    [[nodiscard]] QString issue(const QString &email, CodePurpose purpose,
                                const std::optional<QString> &userId = std::nullopt);
    // Checks a code without using it up; a wrong code costs one try.
    [[nodiscard]] CodeCheck check(const QString &email, CodePurpose purpose, const QString &code,
                                  const std::optional<QString> &userId = std::nullopt);
    void consume(const QString &email, CodePurpose purpose);

    [[nodiscard]] static QString message(CodeCheck result);

private:
    Database &m_db;
    const Options &m_options;
};

} // namespace velmoran::backend
