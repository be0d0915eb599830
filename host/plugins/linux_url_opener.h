#pragma once

#include "core/platform/url_opener.h"

#include <QDesktopServices>

namespace velmoran {

// The desktop's handler for the link (xdg-open and friends, through Qt).
class LinuxUrlOpener final : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override { return url.isValid() && QDesktopServices::openUrl(url); }
};

} // namespace velmoran
