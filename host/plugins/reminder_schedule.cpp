/*
 * Keeps pending reminders as a compact JSON array of objects in one file. Every operation reads
 * the file afresh: find and take call load, and take writes the shortened list back through save,
 * which creates the directory and hands the bytes to PrivateFile::write. Entries are validated on
 * the way in, so a corrupt object costs only itself. Timer tokens are random eight-digit
 * hexadecimal strings, checked by the same pattern on load.
 */
#include "plugins/reminder_schedule.h"

#include "tunnel/private_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

namespace velmoran {
namespace {
Q_LOGGING_CATEGORY(lcSchedule, "velmoran.notifications")
constexpr qint64 fileLimit = 64 * 1024;

QJsonObject toJson(const ReminderSchedule::Entry &entry) {
    const PendingNotification &n = entry.notification;
    QJsonObject object{{QStringLiteral("id"), n.id},
                       {QStringLiteral("at"), n.at.toUTC().toString(Qt::ISODateWithMs)},
                       {QStringLiteral("title"), n.title},
                       {QStringLiteral("body"), n.body}};
    if (!n.payload.isEmpty()) {
        object.insert(QStringLiteral("payload"), n.payload);
    }
    if (!entry.token.isEmpty()) {
        object.insert(QStringLiteral("timer"), entry.token);
    }
    return object;
}

std::optional<ReminderSchedule::Entry> fromJson(const QJsonObject &object) {
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QDateTime at =
        QDateTime::fromString(object.value(QStringLiteral("at")).toString(), Qt::ISODateWithMs);
    const QString token = object.value(QStringLiteral("timer")).toString();
    // An id must be a JSON number holding a non-negative whole value; toInt gives -1 for 3.5. A
    // present but malformed token drops the whole entry, not only the token.
    if (!id.isDouble() || id.toInt(-1) < 0 || !at.isValid() ||
        (!token.isEmpty() && !ReminderSchedule::isToken(token))) {
        return std::nullopt;
    }
    // A missing title, body or payload reads as an empty string.
    return ReminderSchedule::Entry{
        PendingNotification{id.toInt(), at, object.value(QStringLiteral("title")).toString(),
                            object.value(QStringLiteral("body")).toString(),
                            object.value(QStringLiteral("payload")).toString()},
        token};
}

} // namespace

ReminderSchedule::ReminderSchedule(QString path) : m_path(std::move(path)) {}

QString ReminderSchedule::defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/velmoran/notifications.json");
}

QList<ReminderSchedule::Entry> ReminderSchedule::load() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QList<Entry> entries;
    // At most 64 KiB is read. A longer file is cut, fails to parse and loads as an empty list, as
    // does any document that is not an array.
    const QJsonArray array = QJsonDocument::fromJson(file.read(fileLimit)).array();
    for (const QJsonValue &value : array) {
        // Non-object elements become empty objects and fail the id check.
        if (auto entry = fromJson(value.toObject())) {
            entries.append(std::move(*entry));
        }
    }
    return entries;
}

std::optional<ReminderSchedule::Entry> ReminderSchedule::find(int id) const {
    for (const Entry &entry : load()) {
        if (entry.notification.id == id) {
            return entry;
        }
    }
    return std::nullopt;
}

bool ReminderSchedule::save(const QList<Entry> &entries) const {
    QJsonArray array;
    for (const Entry &entry : entries) {
        array.append(toJson(entry));
    }
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        return false;
    }
    const auto written = PrivateFile::write(m_path, QJsonDocument(array).toJson(QJsonDocument::Compact));
    if (!written.ok()) {
        qCWarning(lcSchedule).noquote() << "schedule not saved:" << written.error().message;
    }
    return written.ok();
}

std::optional<ReminderSchedule::Entry> ReminderSchedule::take(int id) const {
    QList<Entry> entries = load();
    std::optional<Entry> taken;
    // Only the first entry with the id is removed. The file is rewritten only when something was
    // taken.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).notification.id == id) {
            taken = entries.takeAt(i);
            break;
        }
    }
    if (taken) {
        save(entries);
    }
    return taken;
}

QString ReminderSchedule::newToken() {
    // A 32-bit value from the system generator, zero-padded in lower-case hex: 0x1a2b becomes
    // "00001a2b", which isToken accepts.
    return QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
}

bool ReminderSchedule::isToken(const QString &text) {
    static const QRegularExpression pattern(QStringLiteral("\\A[0-9a-f]{8}\\z"));
    return pattern.match(text).hasMatch();
}

} // namespace velmoran
