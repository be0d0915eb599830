#pragma once

#include <QObject>
#include <QString>

namespace velmoran {

// Links handed to the application: the one it was started with, and those that arrive while it
// runs.
class DeepLinkSource : public QObject {
    Q_OBJECT

public:
    static constexpr const char *pluginName = "deep_links";

    using QObject::QObject;

    // Empty when the application was started without a link.
    [[nodiscard]] virtual QString initialLink() const = 0;

Q_SIGNALS:
    void linkReceived(const QString &link);
};

} // namespace velmoran
