#include "plugins/linux_notifications.h"

#include "tunnel/private_file.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <limits>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcNotifications, "velmoran.notifications")
constexpr int notifyTimeoutMs = 3000;
const QString service = QStringLiteral("org.freedesktop.Notifications");
} // namespace

LinuxNotifications::LinuxNotifications(QString scheduleFile, QObject *parent)
    : QObject(parent), m_scheduleFile(std::move(scheduleFile)) {
    restore();
}

QString LinuxNotifications::defaultScheduleFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velmoran/notifications.json");
}

bool LinuxNotifications::show(int id, const QString &title, const QString &body) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/Notifications"),
                                                       service, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(2))},
                            {QStringLiteral("desktop-entry"), QStringLiteral("velmoran")}};
    call << QStringLiteral("Velmoran") << uint(0) << QStringLiteral("velmoran") << title << body
         << QStringList() << hints << int(-1);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCWarning(lcNotifications) << "notification" << id << "not shown: no session bus";
        return false;
    }
    // Never wait on the desktop from the UI thread: failures are only logged.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, notifyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [id](QDBusPendingCallWatcher *done) {
        if (done->isError()) {
            qCWarning(lcNotifications) << "notification" << id << "not shown:" << done->error().message();
        }
        done->deleteLater();
    });
    return true;
}

bool LinuxNotifications::schedule(int id, const QDateTime &at, const QString &title,
                                  const QString &body) {
    if (!at.isValid() || at <= QDateTime::currentDateTime()) {
        return false;
    }
    cancel(id);
    Entry &entry = m_scheduled[id];
    entry = Entry{at, title, body, {}};
    arm(id, entry);
    return save();
}

void LinuxNotifications::cancel(int id) {
    if (m_scheduled.remove(id) > 0) {
        save();
    }
}

QList<int> LinuxNotifications::scheduledIds() const {
    QList<int> ids = m_scheduled.keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

void LinuxNotifications::arm(int id, Entry &entry) {
    entry.timer = std::make_shared<QTimer>();
    entry.timer->setSingleShot(true);
    entry.timer->setTimerType(Qt::VeryCoarseTimer);
    connect(entry.timer.get(), &QTimer::timeout, this, [this, id] { fire(id); });
    // Far moments re-arm in steps: a timer holds at most an int of milliseconds.
    const qint64 left = std::max<qint64>(0, QDateTime::currentDateTime().msecsTo(entry.at));
    entry.timer->start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
}

void LinuxNotifications::fire(int id) {
    const auto found = m_scheduled.find(id);
    if (found == m_scheduled.end()) {
        return;
    }
    if (QDateTime::currentDateTime() < found->at) {
        arm(id, *found);
        return;
    }
    const QString title = found->title;
    const QString body = found->body;
    m_scheduled.erase(found);
    save();
    show(id, title, body);
}

void LinuxNotifications::restore() {
    QFile file(m_scheduleFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    for (const QJsonValue &value : entries) {
        const QJsonObject object = value.toObject();
        const QDateTime at = QDateTime::fromString(object.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
        if (!at.isValid()) {
            continue;
        }
        const int id = object.value(QStringLiteral("id")).toInt();
        Entry &entry = m_scheduled[id];
        entry = Entry{at, object.value(QStringLiteral("title")).toString(),
                      object.value(QStringLiteral("body")).toString(), {}};
        arm(id, entry); // a moment already past fires on the first turn of the event loop
    }
}

bool LinuxNotifications::save() const {
    QJsonArray entries;
    for (auto it = m_scheduled.cbegin(); it != m_scheduled.cend(); ++it) {
        entries.append(QJsonObject{{QStringLiteral("id"), it.key()},
                                   {QStringLiteral("at"), it->at.toUTC().toString(Qt::ISODateWithMs)},
                                   {QStringLiteral("title"), it->title},
                                   {QStringLiteral("body"), it->body}});
    }
    if (!QDir().mkpath(QFileInfo(m_scheduleFile).absolutePath())) {
        return false;
    }
    const auto written = PrivateFile::write(m_scheduleFile, QJsonDocument(entries).toJson(QJsonDocument::Compact));
    if (!written.ok()) {
        qCWarning(lcNotifications).noquote() << "schedule not saved:" << written.error().message;
    }
    return written.ok();
}

} // namespace velmoran
