#pragma once

class QQuickView;

namespace velmoran {

class AppContainer;

// App's entry point: prepares the engine of `view` and mounts the root inside `container`.
void runApp(QQuickView &view, AppContainer &container);

} // namespace velmoran
