/*
 * Shows the tray icon over D-Bus with no widget library. `show` creates two child objects, one
 * carrying a StatusNotifierItem adaptor and one a dbusmenu adaptor, exports them at `itemPath` and
 * `menuPath`, claims a service name built from the process id, and then asks the watcher to
 * register it. The adaptors answer property reads with fixed values and forward activation and
 * menu clicks to the `TrayIcon`, which turns them into `openRequested` or `quitRequested`. `hide`,
 * which the destructor also calls, withdraws the names and deletes the child objects, so a later
 * `show` builds everything again.
 */
#include "tray_icon.h"

#include "dbus_menu_types.h"

#include <QColor>
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFont>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QtEndian>

namespace velmoran {
namespace {
// Messages about the tray are logged under this category.
Q_LOGGING_CATEGORY(lcTray, "velmoran.tray")
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// The red disc with a white "V": the accent of the disconnected button, readable at 22 px.
DBusIconPixmap drawIcon(int size) {
    // In ARGB32 each pixel is one 32-bit word in host byte order, which the copy loop below relies
    // on.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xE5, 0x39, 0x35));
    painter.setPen(Qt::NoPen);
    // Inset by half a pixel so the antialiased edge stays inside the image.
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
    QFont font;
    font.setBold(true);
    // For example, size 22 gives a 13 px glyph (110 / 8) and size 44 gives 27 px.
    font.setPixelSize(size * 5 / 8);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("V"));
    painter.end();
    DBusIconPixmap pixmap{size, size, {}};
    // Four bytes per pixel: 22 × 22 × 4 = 1936 bytes.
    pixmap.bytes.resize(qsizetype(size) * size * 4);
    auto *out = reinterpret_cast<quint32 *>(pixmap.bytes.data());
    for (int y = 0; y < size; ++y) {
        const auto *line = reinterpret_cast<const quint32 *>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            // StatusNotifierItem pixmaps are ARGB32 in network byte order, so each host-order word
            // is swapped to big-endian.
            out[y * size + x] = qToBigEndian(line[x]);
        }
    }
    return pixmap;
}

// One enabled, visible menu entry with a label and no children.
DBusMenuLayoutItem menuItem(int id, const QString &label) {
    return {id, {{QStringLiteral("label"), label}, {QStringLiteral("enabled"), true},
                 {QStringLiteral("visible"), true}}, {}};
}

} // namespace

// org.kde.StatusNotifierItem
class StatusNotifierAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(QList<velmoran::DBusIconPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)

public:
    // The adaptor becomes a child of `object`; `m_tray` receives the forwarded activations.
    StatusNotifierAdaptor(TrayIcon *tray, QObject *object) : QDBusAbstractAdaptor(object), m_tray(tray) {}

    [[nodiscard]] QString category() const { return QStringLiteral("ApplicationStatus"); }
    [[nodiscard]] QString id() const { return QStringLiteral("velmoran"); }
    [[nodiscard]] QString title() const { return QStringLiteral("Velmoran"); }
    [[nodiscard]] QString status() const { return QStringLiteral("Active"); }
    [[nodiscard]] int windowId() const { return 0; }
    [[nodiscard]] QString iconName() const { return QStringLiteral("velmoran"); }
    // Both sizes are drawn again on every read of the property.
    [[nodiscard]] QList<DBusIconPixmap> iconPixmap() const { return {drawIcon(22), drawIcon(44)}; }
    // False tells the tray host that a click should call `Activate` rather than open the menu.
    [[nodiscard]] bool itemIsMenu() const { return false; }
    // Points the host to the dbusmenu object exported at `menuPath`.
    [[nodiscard]] QDBusObjectPath menu() const { return QDBusObjectPath(QString::fromLatin1(TrayIcon::menuPath)); }

public Q_SLOTS:
    // A primary or a middle click opens the window.
    void Activate(int, int) { Q_EMIT m_tray->openRequested(); }
    void SecondaryActivate(int, int) { Q_EMIT m_tray->openRequested(); }
    // The menu is served through dbusmenu, so these calls have nothing to do.
    void ContextMenu(int, int) {}
    void Scroll(int, const QString &) {}

private:
    TrayIcon *m_tray;
};

// com.canonical.dbusmenu: two items, "Открыть" and "Выйти".
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    DBusMenuAdaptor(TrayIcon *tray, QObject *object) : QDBusAbstractAdaptor(object), m_tray(tray) {}

    // The dbusmenu protocol version reported to the host.
    [[nodiscard]] uint version() const { return 3; }
    [[nodiscard]] QString textDirection() const { return QStringLiteral("ltr"); }
    [[nodiscard]] QString status() const { return QStringLiteral("normal"); }
    [[nodiscard]] QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // The root (id 0) holds the two items; any other id gets an empty node. The return value is
    // the layout revision, always 1.
    uint GetLayout(int parentId, int, const QStringList &, velmoran::DBusMenuLayoutItem &layout) {
        layout = {0, {{QStringLiteral("children-display"), QStringLiteral("submenu")}}, {}};
        if (parentId == 0) {
            layout.children = {menuItem(TrayIcon::openItemId, QStringLiteral("Открыть")),
                               menuItem(TrayIcon::quitItemId, QStringLiteral("Выйти"))};
        } else {
            layout = {parentId, {}, {}};
        }
        return 1;
    }
    // Ids other than the two items are skipped, so the result may be shorter than `ids`.
    QList<velmoran::DBusMenuItemProperties> GetGroupProperties(const QList<int> &ids, const QStringList &) {
        QList<DBusMenuItemProperties> result;
        for (const int id : ids) {
            if (id == TrayIcon::openItemId) {
                result.append({id, menuItem(id, QStringLiteral("Открыть")).properties});
            } else if (id == TrayIcon::quitItemId) {
                result.append({id, menuItem(id, QStringLiteral("Выйти")).properties});
            }
        }
        return result;
    }
    QDBusVariant GetProperty(int id, const QString &name) {
        const auto items = GetGroupProperties({id}, {});
        // An unknown id yields an empty string.
        return QDBusVariant(items.isEmpty() ? QVariant(QString()) : items.first().properties.value(name));
    }
    // Only "clicked" acts; other event kinds such as hovers are ignored.
    void Event(int id, const QString &eventId, const QDBusVariant &, uint) {
        if (eventId == QStringLiteral("clicked")) {
            m_tray->menuClicked(id);
        }
    }
    // False tells the host that the layout did not change before showing.
    bool AboutToShow(int) { return false; }

Q_SIGNALS:
    // Declared for the dbusmenu interface.
    void LayoutUpdated(uint revision, int parent);

private:
    TrayIcon *m_tray;
};

TrayIcon::TrayIcon(QObject *parent) : QObject(parent) {}

TrayIcon::~TrayIcon() {
    // Withdraws the bus names and objects before the tray goes away.
    hide();
}

QString TrayIcon::serviceName() const {
    // For example, process 4321 gives "org.kde.StatusNotifierItem-4321-1".
    return QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(QCoreApplication::applicationPid());
}

bool TrayIcon::show() {
    // Already exported: nothing more to do.
    if (m_shown) {
        return true;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a running watcher, no tray would display the item.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService)) {
        qCInfo(lcTray) << "no tray on this desktop: run velmoran again to reopen the window";
        return false;
    }
    // The menu types are registered before the adaptors that use them are exported.
    registerDBusMenuTypes();
    // Both objects are children of the tray, so `hide` can find and delete them, and their
    // adaptors with them.
    auto *item = new QObject(this);
    item->setObjectName(QStringLiteral("statusNotifierItem"));
    new StatusNotifierAdaptor(this, item);
    auto *menu = new QObject(this);
    menu->setObjectName(QStringLiteral("dbusMenu"));
    new DBusMenuAdaptor(this, menu);
    if (!bus.registerObject(QString::fromLatin1(itemPath), item, QDBusConnection::ExportAdaptors) ||
        !bus.registerObject(QString::fromLatin1(menuPath), menu, QDBusConnection::ExportAdaptors) ||
        !bus.registerService(serviceName())) {
        qCWarning(lcTray) << "tray icon not exported:" << bus.lastError().message();
        // Undoes whichever registrations succeeded before the failure.
        hide();
        return false;
    }
    m_shown = true;
    QDBusMessage registration = QDBusMessage::createMethodCall(
        watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
        QStringLiteral("RegisterStatusNotifierItem"));
    registration << serviceName();
    // The reply is not awaited, so `show` returns true even if the watcher then refuses the item.
    bus.asyncCall(registration);
    return true;
}

void TrayIcon::hide() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.unregisterService(serviceName());
        bus.unregisterObject(QString::fromLatin1(itemPath));
        bus.unregisterObject(QString::fromLatin1(menuPath));
    }
    // Deletes every direct child, which includes the item and menu objects that `show` created.
    qDeleteAll(findChildren<QObject *>(QString(), Qt::FindDirectChildrenOnly));
    m_shown = false;
}

// Ids other than the two menu items do nothing.
void TrayIcon::menuClicked(int id) {
    if (id == openItemId) {
        Q_EMIT openRequested();
    } else if (id == quitItemId) {
        Q_EMIT quitRequested();
    }
}

} // namespace velmoran

#include "tray_icon.moc"
