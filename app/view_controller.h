#pragma once

#include "app_container.h"

#include <memory>

class QQuickView;

namespace velmoran {

// What the host holds to run App in its window: the container with App's state, and the host
// end of the bridge.
class ViewController final {
public:
    explicit ViewController(QQuickView &view);
    ~ViewController();
    ViewController(const ViewController &) = delete;
    ViewController &operator=(const ViewController &) = delete;

    [[nodiscard]] BinaryMessenger &binaryMessenger() noexcept;
    [[nodiscard]] AppContainer &container() noexcept { return *m_container; }

private:
    std::unique_ptr<AppContainer> m_container;
};

} // namespace velmoran
