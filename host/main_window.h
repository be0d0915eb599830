#pragma once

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
    ~MainWindow() override;

    [[nodiscard]] ViewController *viewController() const noexcept { return m_viewController.get(); }

private:
    void placeOnScreen();

    std::unique_ptr<ViewController> m_viewController;
};

} // namespace velmoran
