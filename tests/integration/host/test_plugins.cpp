// The Linux plug-ins: registration, installed applications, notifications and the tray icon
// against a private session bus with a stand-in desktop on it.
#include "private_session_bus.h"
#include "app_container.h"
#include "core/platform/device_info.h"
#include "core/platform/plugin_registry.h"
#include "core/storage/storage_service.h"
#include "dbus_menu_types.h"
#include "main_window.h"
#include "plugins/linux_installed_applications.h"
#include "plugins/linux_notifications.h"
#include "tray_icon.h"
#include "view_controller.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace velmoran;

// What a desktop offers on the bus: notifications and a tray that takes status items.
class FakeDesktop final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<QStringList> notifications; // app name, summary, body
    QStringList trayItems;

public Q_SLOTS:
    Q_SCRIPTABLE uint Notify(const QString &appName, uint, const QString &, const QString &summary,
                             const QString &body, const QStringList &, const QVariantMap &, int) {
        notifications.append({appName, summary, body});
        return uint(notifications.size());
    }
};

class FakeWatcher final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")

public:
    explicit FakeWatcher(QStringList &items) : m_items(items) {}

public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString &service) { m_items.append(service); }

private:
    QStringList &m_items;
};

class TestPlugins final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Points the XDG data and config paths into the temporary home before any test runs, so
    // anything the plug-ins store lands there. The menu types are registered once here, before
    // trayIconMenu casts a GetLayout reply to DBusMenuLayoutItem.
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        QVERIFY(m_bus.start());
        registerDBusMenuTypes();
    }

    // Drops the named connections the tests opened, before the private bus itself is stopped.
    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus("desktop");
        QDBusConnection::disconnectFromBus("panel");
        m_bus.stop();
    }

    // Expects exactly these nine names in this order. find<T> returns the object only when the
    // named entry has interface T, so "preferences" looked up as DeviceInfo gives nullptr.
    void registeredInOrder() {
        MainWindow window;
        const PluginRegistry &plugins = window.plugins();
        QCOMPARE(PluginRegistry::current(), &plugins);
        QCOMPARE(plugins.names(),
                 (QStringList{"deep_links", "device_info", "local_notifications", "secure_storage",
                              "file_system_paths", "preferences", "url_opener", "web_view",
                              "installed_applications"}));
        // The registry must hand out the very objects the window's container owns, compared by
        // address.
        AppContainer &container = window.viewController()->container();
        QCOMPARE(plugins.find<SecureStore>("secure_storage"), &container.storage().secureStore());
        QCOMPARE(plugins.find<PreferencesStore>("preferences"), &container.preferencesStore());
        QVERIFY(!plugins.find<DeviceInfo>("device_info")->computerName().isEmpty());
        QCOMPARE(plugins.find<DeviceInfo>("preferences"), nullptr); // wrong interface
    }

    // The home directory is passed first, so its org.example.Editor.desktop hides the system one
    // named Shadowed. Helper (NoDisplay), Removed (Hidden) and Site (Type=Link) are expected to be
    // left out.
    void installedApplications() {
        QTemporaryDir home;
        QTemporaryDir system;
        write(home.filePath("applications/org.example.Editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nName[ru]=Редактор\nIcon=accessories-text-editor\n");
        write(system.filePath("applications/org.example.Editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Shadowed\n");
        // From the kde subdirectory: the expected id joins the subdirectory and file name with a
        // dash, kde-konsole.desktop. The Desktop Action section's Name does not replace Konsole.
        write(system.filePath("applications/kde/konsole.desktop"),
              "[Desktop Entry]\nType=Application\nName=Konsole\nIcon=utilities-terminal\n"
              "[Desktop Action new]\nName=New Window\n");
        write(system.filePath("applications/hidden-helper.desktop"),
              "[Desktop Entry]\nType=Application\nName=Helper\nNoDisplay=true\n");
        write(system.filePath("applications/removed.desktop"),
              "[Desktop Entry]\nType=Application\nName=Removed\nHidden=true\n");
        write(system.filePath("applications/site.desktop"),
              "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\n");
        const LinuxInstalledApplications applications({home.path(), system.path()});
        // Name[ru] is expected only when the current locale's name starts with ru; otherwise the
        // plain Name.
        const QString editorName = QLocale().name().startsWith("ru") ? "Редактор" : "Editor";
        QCOMPARE(applications.list(),
                 (QList<InstalledApplication>{
                     {editorName, "org.example.Editor.desktop", "accessories-text-editor"},
                     {"Konsole", "kde-konsole.desktop", "utilities-terminal"}}));
    }

    void scheduleSurvivesRestart() {
        const QString file = m_home.filePath("schedule/notifications.json");
        const QDateTime at = QDateTime::currentDateTime().addSecs(3600);
        {
            LinuxNotifications notifications(file);
            QVERIFY(notifications.schedule(7, at, "Подписка истекает через 7 дней", "Продлите"));
            QVERIFY(notifications.schedule(3, at.addSecs(60), "Осталось 3 дня подписки", "Не забудьте"));
            // A moment already past is refused.
            QVERIFY(!notifications.schedule(1, QDateTime::currentDateTime().addSecs(-1), "past", ""));
            // Id 7 is scheduled again, so the file ends with ids 3 and 7 only, not three entries.
            QVERIFY(notifications.schedule(7, at.addSecs(120), "replaced", "")); // same id replaces
        }
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &info), 0);
        // Only owner read and write bits: 0600.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        LinuxNotifications restarted(file);
        // A fresh instance reads both ids back, in ascending order.
        QCOMPARE(restarted.scheduledIds(), (QList<int>{3, 7}));
        restarted.cancel(7);
        restarted.cancel(1); // not scheduled: no error
        // Yet another instance sees only 3, so cancel(7) reached the file.
        QCOMPARE(LinuxNotifications(file).scheduledIds(), QList<int>{3});
    }

    void notificationsReachTheDesktop() {
        FakeDesktop desktop;
        // The "desktop" connection owns org.freedesktop.Notifications. Only Q_SCRIPTABLE slots are
        // exported, so Notify is what callers reach.
        QDBusConnection connection = QDBusConnection::connectToBus(m_bus.address(), "desktop");
        QVERIFY(connection.registerObject("/org/freedesktop/Notifications", &desktop,
                                          QDBusConnection::ExportScriptableSlots));
        QVERIFY(connection.registerService("org.freedesktop.Notifications"));

        LinuxNotifications notifications(m_home.filePath("delivery/notifications.json"));
        QVERIFY(notifications.show(5, "Сейчас", "Текст"));
        // QTRY_COMPARE keeps the event loop running, so the incoming Notify call is served while
        // it waits.
        QTRY_COMPARE(desktop.notifications.size(), 1);
        // The plug-in sends its own application name, "Velmoran", not the summary.
        QCOMPARE(desktop.notifications.first(), (QStringList{"Velmoran", "Сейчас", "Текст"}));

        // Due 300 ms ahead; it is delivered while the next QTRY_COMPARE waits, and once shown it
        // leaves the schedule.
        QVERIFY(notifications.schedule(1, QDateTime::currentDateTime().addMSecs(300),
                                       "Последний день подписки!", "Сегодня истекает ваша подписка."));
        QTRY_COMPARE(desktop.notifications.size(), 2);
        QCOMPARE(desktop.notifications.last().at(1), QStringLiteral("Последний день подписки!"));
        QVERIFY(notifications.scheduledIds().isEmpty());
        // The service and object are released, so trayIconMenu can register its watcher on the
        // same named connection.
        connection.unregisterService("org.freedesktop.Notifications");
        connection.unregisterObject("/org/freedesktop/Notifications");
    }

    void trayIconMenu() {
        TrayIcon tray;
        // show fails while nothing answers as org.kde.StatusNotifierWatcher.
        QVERIFY(!tray.show()); // no tray on the bus yet
        QStringList items;
        FakeWatcher watcher(items);
        // connectToBus with an existing name returns the connection already opened under
        // "desktop".
        QDBusConnection desktop = QDBusConnection::connectToBus(m_bus.address(), "desktop");
        QVERIFY(desktop.registerObject("/StatusNotifierWatcher", &watcher,
                                       QDBusConnection::ExportScriptableSlots));
        QVERIFY(desktop.registerService("org.kde.StatusNotifierWatcher"));

        QVERIFY(tray.show());
        // show registers the tray's service name with the watcher, exactly once.
        QTRY_COMPARE(items, QStringList{tray.serviceName()});

        // A separate connection plays the panel, asking the tray for its menu the way a panel
        // would.
        QDBusConnection panel = QDBusConnection::connectToBus(m_bus.address(), "panel");
        const QDBusMessage menuPath = panel.call(QDBusMessage::createMethodCall(
            tray.serviceName(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get")
            << QString("org.kde.StatusNotifierItem") << QString("Menu"), QDBus::BlockWithGui);
        QVERIFY2(menuPath.type() == QDBusMessage::ReplyMessage, qPrintable(menuPath.errorMessage()));
        // The Get reply holds a QDBusVariant that wraps an object path.
        const QString path = qdbus_cast<QDBusObjectPath>(
            menuPath.arguments().first().value<QDBusVariant>().variant()).path();
        QCOMPARE(path, QStringLiteral("/MenuBar"));

        QDBusMessage layoutCall = QDBusMessage::createMethodCall(tray.serviceName(), path,
                                                                 "com.canonical.dbusmenu", "GetLayout");
        // Root item 0, all depths (-1), all properties (empty list). The reply is revision then
        // layout, hence arguments().at(1).
        layoutCall << 0 << -1 << QStringList();
        // Both ends live in this thread: the call must keep the event loop turning.
        const QDBusMessage layout = panel.call(layoutCall, QDBus::BlockWithGui);
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        const auto root = qdbus_cast<DBusMenuLayoutItem>(layout.arguments().at(1));
        QStringList labels;
        for (const DBusMenuLayoutItem &child : root.children) {
            labels.append(child.properties.value("label").toString());
        }
        QCOMPARE(labels, (QStringList{"Открыть", "Выйти"}));

        QSignalSpy opened(&tray, &TrayIcon::openRequested);
        QSignalSpy quit(&tray, &TrayIcon::quitRequested);
        // An Event call with "clicked" for each item; each must raise its own signal exactly once.
        for (const int id : {TrayIcon::openItemId, TrayIcon::quitItemId}) {
            QDBusMessage click = QDBusMessage::createMethodCall(tray.serviceName(), path,
                                                                "com.canonical.dbusmenu", "Event");
            click << id << QString("clicked") << QVariant::fromValue(QDBusVariant(0)) << uint(0);
            panel.call(click, QDBus::BlockWithGui);
        }
        QTRY_COMPARE(opened.size(), 1);
        QTRY_COMPARE(quit.size(), 1);

        tray.hide();
        // hide takes the tray's service name off the bus.
        QTRY_VERIFY(!panel.interface()->isServiceRegistered(tray.serviceName()));
        desktop.unregisterService("org.kde.StatusNotifierWatcher");
    }

private:
    // Creates the parent directories first, so paths such as applications/kde/konsole.desktop can
    // be written.
    static void write(const QString &path, const QByteArray &content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    QTemporaryDir m_home;
    velmoran::testing::PrivateSessionBus m_bus;
};

QTEST_MAIN(TestPlugins)
#include "test_plugins.moc"
