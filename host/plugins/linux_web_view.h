#pragma once

#include "core/platform/web_view.h"

#include <QDesktopServices>

namespace velmoran {

// No embedded browser on this platform: web pages go to the user's browser.
class LinuxWebView final : public WebView {
public:
    bool open(const QUrl &url) override {
        const QString scheme = url.scheme().toLower();
        return (scheme == QStringLiteral("https") || scheme == QStringLiteral("http")) &&
               QDesktopServices::openUrl(url);
    }
};

} // namespace velmoran
