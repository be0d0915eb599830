#pragma once

#include "core/platform/deep_link_source.h"

namespace velmoran {

class SingleInstance;

// Links from the command line of the first instance and, through the single-instance socket,
// from every later `velmoran <link>`.
class LinuxDeepLinks final : public DeepLinkSource {
    Q_OBJECT

public:
    LinuxDeepLinks(QString initialLink, SingleInstance *instance, QObject *parent = nullptr);

    [[nodiscard]] QString initialLink() const override { return m_initialLink; }

    // The link among the program's arguments: the first one that is not an option.
    [[nodiscard]] static QString linkFromArguments(const QStringList &arguments);

private:
    QString m_initialLink;
};

} // namespace velmoran
