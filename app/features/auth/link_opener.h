#pragma once

#include <QUrl>

namespace velmoran {

// Opens a web page in the desktop's browser through the host's URL opener plug-in.
class LinkOpener final {
public:
    LinkOpener() = delete;

    // False when no opener is registered or it did not take the link.
    [[nodiscard]] static bool open(const QUrl &url);
};

} // namespace velmoran
