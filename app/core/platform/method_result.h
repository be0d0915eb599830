#pragma once

#include <QString>
#include <QVariant>

namespace velmoran {

// A method call as it crosses the bridge.
struct MethodCall final {
    QString method;
    QVariant arguments;
};

// The one reply to a method call: a success with a value, an error, or "not implemented".
class MethodResult final {
public:
    enum class Kind { Success, Error, NotImplemented };

    [[nodiscard]] static MethodResult success(QVariant value = {});
    [[nodiscard]] static MethodResult error(QString code, QString message = {},
                                            QVariant details = {});
    [[nodiscard]] static MethodResult notImplemented();

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    [[nodiscard]] bool isSuccess() const noexcept { return m_kind == Kind::Success; }
    [[nodiscard]] bool isError() const noexcept { return m_kind == Kind::Error; }
    [[nodiscard]] bool isNotImplemented() const noexcept { return m_kind == Kind::NotImplemented; }
    [[nodiscard]] const QVariant &value() const noexcept { return m_value; }
    [[nodiscard]] const QString &code() const noexcept { return m_code; }
    [[nodiscard]] const QString &message() const noexcept { return m_message; }
    [[nodiscard]] const QVariant &details() const noexcept { return m_details; }

private:
    Kind m_kind = Kind::NotImplemented;
    QVariant m_value;
    QString m_code;
    QString m_message;
    QVariant m_details;
};

} // namespace velmoran
