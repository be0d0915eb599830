/*
 * Parses a request body into a JSON object and reads typed fields from it, throwing ApiError 400
 * with text that names the field. parse accepts only an object or a blank body. text, exactText
 * and optionalText differ in whether blanks are trimmed and whether absence is an error, and
 * object returns a nested JsonBody for further reads.
 */
#include "json_body.h"

#include "api_error.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace velmoran::backend {

namespace {

ApiError missing(const QString &key)
{
    return ApiError(400, QStringLiteral("Отсутствует поле \"%1\"").arg(key));
}

ApiError wrongKind(const QString &key, const QString &kind)
{
    return ApiError(400, QStringLiteral("Поле \"%1\" должно быть %2").arg(key, kind));
}

} // namespace

JsonBody JsonBody::parse(const std::string &body)
{
    // A body of only spaces, tabs or line breaks counts as empty, so every required field then
    // reports missing.
    if (body.find_first_not_of(" \t\r\n") == std::string::npos)
        return JsonBody(QJsonObject());
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(body), &error);
    // Every syntax error gets the same message, and the parser's offset is not passed on.
    if (error.error != QJsonParseError::NoError)
        throw ApiError(400, QStringLiteral("Некорректный JSON"));
    // Valid JSON that is not an object, such as [1,2] or "x", is refused.
    if (!document.isObject())
        throw ApiError(400, QStringLiteral("Тело запроса должно быть JSON-объектом"));
    return JsonBody(document.object());
}

QString JsonBody::text(const QString &key, int maxLength) const
{
    const std::optional<QString> value = optionalText(key, maxLength);
    // Built on optionalText, so emptiness is judged after trimming: "   " is reported as missing.
    if (!value || value->isEmpty())
        throw missing(key);
    return *value;
}

QString JsonBody::exactText(const QString &key, int maxLength) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        throw missing(key);
    if (!value.isString())
        throw wrongKind(key, QStringLiteral("строкой"));
    const QString text = value.toString();
    // No trimming here, so " secret " keeps its spaces and the length counts them; only the exact
    // empty string counts as missing.
    if (text.isEmpty())
        throw missing(key);
    if (text.size() > maxLength)
        throw ApiError(400, QStringLiteral("Поле \"%1\" слишком длинное").arg(key));
    return text;
}

std::optional<QString> JsonBody::optionalText(const QString &key, int maxLength) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw wrongKind(key, QStringLiteral("строкой"));
    const QString trimmed = value.toString().trimmed();
    // The limit applies to the trimmed text, so surrounding blanks never count against it.
    if (trimmed.size() > maxLength)
        throw ApiError(400, QStringLiteral("Поле \"%1\" слишком длинное").arg(key));
    return trimmed;
}

JsonBody JsonBody::object(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull())
        throw missing(key);
    if (!value.isObject())
        throw wrongKind(key, QStringLiteral("объектом"));
    return JsonBody(value.toObject());
}

} // namespace velmoran::backend
