#pragma once

#include "core/platform/plugin_registry.h"
#include "plugins/generated_plugin_registrant.h"

#include <QQuickView>

#include <memory>

namespace velmoran {

class ViewController;

// The one window: 390 x 780, centred on the primary screen's available area, fixed size.
class MainWindow final : public QQuickView {
    Q_OBJECT

public:
    static constexpr int width = 390;
    static constexpr int height = 780;

    explicit MainWindow(QWindow *parent = nullptr);
    explicit MainWindow(const LaunchContext &launch, QWindow *parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] ViewController *viewController() const noexcept { return m_viewController.get(); }
    [[nodiscard]] const PluginRegistry &plugins() const noexcept { return m_plugins; }

private:
    void placeOnScreen();

    PluginRegistry m_plugins; // outlives App, which may hold its plug-ins
    std::unique_ptr<ViewController> m_viewController;
};

} // namespace velmoran
