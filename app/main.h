#pragma once

class QQmlEngine;
class QQuickView;

namespace velmoran {

class AppContainer;

// The engine set-up every view of App's screens needs: the compiled-in module path and the
// image providers. Benchmarks that build a screen on their own use it too.
void prepareEngine(QQmlEngine &engine);

// App's entry point: prepares the engine of `view` and mounts the root inside `container`.
void runApp(QQuickView &view, AppContainer &container);

} // namespace velmoran
