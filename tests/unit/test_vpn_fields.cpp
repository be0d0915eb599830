/*
 * Checks that VpnFieldProviders exposes the VPN status, error and server as separate fields, each
 * with its own change signal. Events are sent through a MethodChannel on the container's host
 * messenger, and signal spies count the change notices of each field.
 */
#include "app_container.h"
#include "core/services/vpn_field_providers.h"
#include "core/services/vpn_notifier.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace velmoran;

// Each field is announced only when it changes, driven by real host events over the bridge.
class TestVpnFields final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Points the XDG config and data locations at the temporary directory, so anything the
    // container stores under them lands there.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
    }

    void fieldsChangeIndependently() {
        AppContainer container;
        VpnFieldProviders fields(container.vpn());
        MethodChannel host("com.velmoran/vpn", &container.hostMessenger());
        QCOMPARE(fields.status(), QStringLiteral("disconnected"));
        QSignalSpy status(&fields, &VpnFieldProviders::statusChanged);
        QSignalSpy error(&fields, &VpnFieldProviders::errorChanged);
        QSignalSpy server(&fields, &VpnFieldProviders::serverChanged);

        // Delivery is polled with QTRY, and then exactly one status notice and no error notice
        // must have been counted.
        host.notify("vpn_connected");
        QTRY_COMPARE(fields.status(), QStringLiteral("connected"));
        QCOMPARE(status.count(), 1);
        QCOMPARE(error.count(), 0);

        // The text sent with the event becomes the error field and raises only the error signal.
        host.notify("vpn_error", QStringLiteral("VPN configuration invalid or not approved"));
        QTRY_COMPARE(error.count(), 1);
        QCOMPARE(fields.error(), QStringLiteral("VPN configuration invalid or not approved"));

        // The second status notice brings the count to 2. No server was ever set, so the server
        // signal never fired and server() stays invalid.
        host.notify("vpn_disconnected");
        QTRY_COMPARE(fields.status(), QStringLiteral("disconnected"));
        QCOMPARE(status.count(), 2);
        QCOMPARE(server.count(), 0);
        QVERIFY(!fields.server().isValid());
    }

private:
    // Held by the test object, so the paths put into the environment stay valid for every test in
    // the case.
    QTemporaryDir m_home;
};

QTEST_GUILESS_MAIN(TestVpnFields)
#include "test_vpn_fields.moc"
