#pragma once

#include <QUrl>

namespace velmoran {

// Shows a web page to the user. On this platform the page opens in the external browser.
class WebView {
public:
    static constexpr const char *pluginName = "web_view";

    virtual ~WebView() = default;
    // Whether the page was handed to something that shows it.
    virtual bool open(const QUrl &url) = 0;
};

} // namespace velmoran
