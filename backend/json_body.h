#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>

namespace velmoran::backend {

// A request's JSON object with typed, checked access. Every refusal is an ApiError 400 whose text
// names the member, so a client learns what was wrong with what it sent.
class JsonBody final {
public:
    // An empty body reads as an empty object; anything else must be a JSON object.
    [[nodiscard]] static JsonBody parse(const std::string &body);
    explicit JsonBody(QJsonObject object) : m_object(std::move(object)) {}

    // A required, non-empty text of at most `maxLength` characters, surrounding blanks removed.
    [[nodiscard]] QString text(const QString &key, int maxLength = 256) const;
    // A required, non-empty text taken exactly as sent (passwords).
    [[nodiscard]] QString exactText(const QString &key, int maxLength = 256) const;
    // An optional text (missing or null gives nothing); a present value must be a text.
    [[nodiscard]] std::optional<QString> optionalText(const QString &key, int maxLength = 256) const;
    [[nodiscard]] JsonBody object(const QString &key) const;

private:
    QJsonObject m_object;
};

} // namespace velmoran::backend
