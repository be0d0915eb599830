#pragma once

#include <QUrl>

namespace velmoran {

// Opens a link with the desktop's handler for it (web pages in the browser).
class UrlOpener {
public:
    static constexpr const char *pluginName = "url_opener";

    virtual ~UrlOpener() = default;
    // Whether a handler took the link.
    virtual bool openUrl(const QUrl &url) = 0;
};

} // namespace velmoran
