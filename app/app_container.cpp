#include "app_container.h"

namespace velmoran {
namespace {
AppContainer *g_instance = nullptr;
}

AppContainer::AppContainer(QObject *parent)
    : QObject(parent), m_vpnChannel(QStringLiteral("com.velmoran/vpn"), &m_appMessenger) {
    Q_ASSERT_X(g_instance == nullptr, "AppContainer", "one container per process");
    BinaryMessenger::link(m_appMessenger, m_hostMessenger);
    g_instance = this;
}

AppContainer::~AppContainer() {
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

AppContainer &AppContainer::instance() {
    Q_ASSERT_X(g_instance != nullptr, "AppContainer", "no container yet");
    return *g_instance;
}

bool AppContainer::hasInstance() {
    return g_instance != nullptr;
}

VelmoranApp &AppContainer::root() {
    if (!m_root) {
        m_root = std::make_unique<VelmoranApp>(m_vpnChannel);
    }
    return *m_root;
}

} // namespace velmoran
