#pragma once

#include <QString>
#include <QVariant>

namespace velmoran {

// Compact JSON text of a decoded tree (maps, lists, texts, flags, integers, doubles, null), as
// JsonDecoder gives it. Written directly rather than through QJsonDocument, which copies every
// node of a large configuration twice before writing it. A double keeps a fraction ("5.0"), so
// the text decodes back to the same kinds.
class JsonWriter final {
public:
    [[nodiscard]] static QString write(const QVariant &value);

private:
    static void append(QString &out, const QVariant &value);
    static void appendText(QString &out, const QString &text);
    static void appendDouble(QString &out, double number);
};

} // namespace velmoran
