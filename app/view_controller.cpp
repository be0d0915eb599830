/*
 * Owns App's container for the host's view, mounts App into that view on construction and exposes
 * the container's host messenger.
 */
#include "view_controller.h"

#include "main.h"

namespace velmoran {

ViewController::ViewController(QQuickView &view) : m_container(std::make_unique<AppContainer>()) {
    runApp(view, *m_container);
}

ViewController::~ViewController() = default;

BinaryMessenger &ViewController::binaryMessenger() noexcept {
    return m_container->hostMessenger();
}

} // namespace velmoran
