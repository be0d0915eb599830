#pragma once

#include <QQuickImageProvider>

namespace velmoran {

// Flags already cut to their shape, drawn from the bundled SVGs off the UI thread:
// "image://flags/<code>/round" for a disc, "image://flags/<code>/<radius>" for rounded corners
// (radius in pixels at the default 44 px size). Cutting here spares every list row a shader
// effect of its own.
class FlagImageProvider final : public QQuickImageProvider {
public:
    FlagImageProvider();

    [[nodiscard]] QImage requestImage(const QString &id, QSize *size,
                                      const QSize &requestedSize) override;
};

} // namespace velmoran
