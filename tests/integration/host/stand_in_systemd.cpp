// A stand-in for the user's service manager on a test's private session bus: owns
// org.freedesktop.systemd1 and answers StartTransientUnit and StopUnit on
// /org/freedesktop/systemd1 as the real one does (a unit loaded twice is refused with UnitExists,
// a stopped one goes), printing each call as one JSON line: the method, the unit name, the mode,
// the message signature and every property with its D-Bus signature. Prints "ready" first.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTextStream>

namespace {

QJsonValue decode(const QVariant &value);

// Arrays and structures both come out as JSON arrays, in order, recursing into each element; any
// other current type is read through asVariant and decoded as a single value.
QJsonValue decode(const QDBusArgument &argument) {
    switch (argument.currentType()) {
    case QDBusArgument::ArrayType: {
        QJsonArray items;
        argument.beginArray();
        while (!argument.atEnd()) {
            // Each asVariant call consumes one element, so the loop reaches atEnd; a nested array
            // or structure comes back wrapped as a QDBusArgument and goes through this overload
            // again.
            items.append(decode(argument.asVariant()));
        }
        argument.endArray();
        return items;
    }
    case QDBusArgument::StructureType: {
        QJsonArray fields;
        argument.beginStructure();
        while (!argument.atEnd()) {
            fields.append(decode(argument.asVariant()));
        }
        argument.endStructure();
        return fields;
    }
    default:
        return decode(argument.asVariant());
    }
}

// Peels QDBusArgument and QDBusVariant wrappers until a plain Qt value is left, which QJsonValue
// then converts.
QJsonValue decode(const QVariant &value) {
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        return decode(value.value<QDBusArgument>());
    }
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
        return decode(value.value<QDBusVariant>().variant());
    }
    // An unsigned 64-bit value becomes a JSON number by way of double, so values above 2^53 are
    // rounded.
    if (value.metaType() == QMetaType::fromType<qulonglong>()) {
        return QJsonValue(double(value.toULongLong()));
    }
    return QJsonValue::fromVariant(value);
}

// A QDBusArgument reports the signature it was sent with (for example "as" for an array of
// strings); any other value gets the signature Qt has registered for its type, such as "s" for
// QString or "t" for qulonglong.
QString signatureOf(const QVariant &value) {
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        return value.value<QDBusArgument>().currentSignature();
    }
    return QString::fromLatin1(QDBusMetaType::typeToSignature(value.metaType()));
}

// a(sv) as {"Name": {"signature": "...", "value": ...}}
QJsonObject properties(const QDBusArgument &argument) {
    // A name sent twice keeps only its last value, since QJsonObject::insert replaces. When called
    // inside an open structure, it reads just that structure's inner array and leaves the argument
    // positioned for the caller's endStructure.
    QJsonObject result;
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        QDBusVariant value;
        argument.beginStructure();
        argument >> name >> value;
        argument.endStructure();
        result.insert(name, QJsonObject{{"signature", signatureOf(value.variant())},
                                        {"value", decode(value.variant())}});
    }
    argument.endArray();
    return result;
}

// Answers every message sent to the path it is registered on, keeping the names of loaded units
// and a job counter across calls.
class Manager final : public QDBusVirtualObject {
public:
    explicit Manager(QDBusConnection bus) : m_bus(std::move(bus)) {}

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override {
        // Messages for any other interface are left unhandled.
        if (message.interface() != QLatin1String("org.freedesktop.systemd1.Manager")) {
            return false;
        }
        const QList<QVariant> arguments = message.arguments();
        QJsonObject record{{"method", message.member()}, {"signature", message.signature()}};
        // Both StopUnit (unit name, mode) and StartTransientUnit (unit name, mode, properties, aux
        // units) carry the unit name and mode as their first two arguments.
        if (arguments.size() >= 2) {
            record.insert("name", arguments.at(0).toString());
            record.insert("mode", arguments.at(1).toString());
        }
        const QString name = record.value("name").toString();
        // A StartTransientUnit with any other argument count falls through to the UnknownMethod
        // reply below.
        if (message.member() == QLatin1String("StartTransientUnit") && arguments.size() == 4) {
            record.insert("properties", properties(arguments.at(2).value<QDBusArgument>()));
            QJsonArray aux;
            const QDBusArgument units = arguments.at(3).value<QDBusArgument>();
            units.beginArray();
            while (!units.atEnd()) {
                QString unit;
                units.beginStructure();
                units >> unit;
                aux.append(QJsonObject{{"name", unit}, {"properties", properties(units)}});
                units.endStructure();
            }
            units.endArray();
            record.insert("aux", aux);
            // The call is printed before the duplicate check, so a refused start is still
            // recorded.
            print(record);
            if (m_loaded.contains(name)) {
                m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.systemd1.UnitExists"),
                                                    QStringLiteral("Unit %1 already exists.").arg(name)));
                return true;
            }
            m_loaded.insert(name);
            reply(message);
            return true;
        }
        // Stopping removes the name, so a later start of the same unit succeeds; stopping an
        // unknown unit is printed and refused with NoSuchUnit.
        if (message.member() == QLatin1String("StopUnit")) {
            print(record);
            if (!m_loaded.remove(name)) {
                m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.systemd1.NoSuchUnit"),
                                                    QStringLiteral("Unit %1 not loaded.").arg(name)));
                return true;
            }
            reply(message);
            return true;
        }
        m_bus.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
        return true;
    }

private:
    // Start and stop share the counter, so the first successful call replies with job/1, the next
    // with job/2.
    void reply(const QDBusMessage &message) {
        m_bus.send(message.createReply(
            QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/systemd1/job/%1").arg(++m_jobs)))));
    }

    static void print(const QJsonObject &record) {
        // Qt::endl flushes, so whoever reads stdout sees each record as soon as it is printed.
        QTextStream(stdout) << QJsonDocument(record).toJson(QJsonDocument::Compact) << Qt::endl;
    }

    QDBusConnection m_bus;
    QSet<QString> m_loaded;
    int m_jobs = 0;
};

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication application(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Manager manager(bus);
    // A failure of either registration ends the process with status 1 and the bus error on stderr.
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/systemd1"), &manager) ||
        !bus.registerService(QStringLiteral("org.freedesktop.systemd1"))) {
        QTextStream(stderr) << "stand-in systemd: " << bus.lastError().message() << Qt::endl;
        return 1;
    }
    // Printed only once both registrations have succeeded, so a reader that waits for this line
    // can call the service at once.
    QTextStream(stdout) << "ready" << Qt::endl;
    return QCoreApplication::exec();
}
