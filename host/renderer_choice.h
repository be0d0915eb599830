#pragma once

#include <QString>
#include <QStringList>

namespace velmoran {

// Which Qt Quick scene graph draws the window. Without a GPU, Mesa rasterises OpenGL on the CPU
// and every frame repaints the whole window: a pulsing dot costs a sixth of a core. Qt Quick's
// own software renderer repaints only what changed, so there it is the cheaper choice.
class RendererChoice final {
public:
    enum class Renderer { Default, Software };

    // `setting` is VELMORAN_RENDERER ("software", "gpu" or empty for the automatic choice);
    // `quickBackend` is QT_QUICK_BACKEND, a choice made for Qt itself that always wins;
    // `renderNodes` are the GPU render nodes present (/dev/dri/renderD*).
    [[nodiscard]] static Renderer choose(const QString &setting, const QString &quickBackend,
                                         bool softwareGlForced, const QStringList &renderNodes);
    [[nodiscard]] static QStringList renderNodes();
    // Reads the environment and the device nodes; call before the first window exists.
    static void apply();
};

} // namespace velmoran
