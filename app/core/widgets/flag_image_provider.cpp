/*
 * Renders a bundled SVG flag into a square image and cuts it to a disc or a rounded square,
 * serving ids of the form "<code>/<shape>" to Qt Quick image requests.
 */
#include "core/widgets/flag_image_provider.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>

namespace velmoran {
namespace {
constexpr int defaultSide = 44;
}

FlagImageProvider::FlagImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage FlagImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize) {
    // section() gives an empty string for a missing part, so an id without a slash has an empty
    // shape and takes the rounded branch with radius 0, which gives square corners.
    const QString code = id.section(QLatin1Char('/'), 0, 0).toLower();
    const QString shape = id.section(QLatin1Char('/'), 1, 1);
    // Only a bundled file name can be asked for: letters, digits and dashes.
    static const QRegularExpression validCode(QStringLiteral("^[a-z0-9-]{1,16}$"));
    if (!validCode.match(code).hasMatch()) {
        return {};
    }
    QSvgRenderer renderer(QStringLiteral(":/velmoran/flags/%1.svg").arg(code));
    if (!renderer.isValid()) {
        return {};
    }
    // Only the requested width counts; the image is always square, so a request of 88x40 gives
    // 88x88.
    const int side = requestedSize.width() > 0 ? requestedSize.width() : defaultSide;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    if (shape == QStringLiteral("round")) {
        clip.addEllipse(QRectF(0, 0, side, side));
    } else {
        // The radius is written for a 44 px side and scales with it: shape "8" at side 88 gives 16
        // px corners; text that is not a number reads as 0.
        const qreal radius = shape.toDouble() * side / defaultSide;
        clip.addRoundedRect(QRectF(0, 0, side, side), radius, radius);
    }
    painter.setClipPath(clip);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.end();
    // The caller may pass no size pointer; when it does, it learns the size actually drawn.
    if (size != nullptr) {
        *size = image.size();
    }
    return image;
}

} // namespace velmoran
