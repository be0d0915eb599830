#pragma once

#include "core/platform/binary_messenger.h"
#include "core/platform/method_channel.h"
#include "velmoran_app.h"

#include <QObject>

#include <memory>

namespace velmoran {

// Owns every process-wide holder of App and the App end of the bridge. One per run; QML
// singletons reach it through instance().
class AppContainer final : public QObject {
    Q_OBJECT

public:
    explicit AppContainer(QObject *parent = nullptr);
    ~AppContainer() override;

    [[nodiscard]] static AppContainer &instance();
    [[nodiscard]] static bool hasInstance();

    // The two ends of the bridge: App talks on appMessenger, the host on hostMessenger.
    [[nodiscard]] BinaryMessenger &appMessenger() noexcept { return m_appMessenger; }
    [[nodiscard]] BinaryMessenger &hostMessenger() noexcept { return m_hostMessenger; }
    [[nodiscard]] MethodChannel &vpnChannel() noexcept { return m_vpnChannel; }

    [[nodiscard]] VelmoranApp &root();

private:
    BinaryMessenger m_appMessenger;
    BinaryMessenger m_hostMessenger;
    MethodChannel m_vpnChannel;
    std::unique_ptr<VelmoranApp> m_root;
};

} // namespace velmoran
