// The strict JSON decoder and the records built from its objects. Any bytes either decode or
// fail with FORMAT_ERROR; a decoded tree written and decoded again is the same tree; every record
// is whole or failed (a list fails as a whole), and a record written out and read again is equal.
#include "fuzz_check.h"
#include "json_tree.h"

#include "core/models/device.h"
#include "core/models/plan.h"
#include "core/models/record_list.h"
#include "core/models/server.h"
#include "core/models/subscription.h"
#include "core/models/user.h"
#include "core/services/json_writer.h"
#include "core/utils/json_decoder.h"

#include <QVariantList>
#include <QVariantMap>

#include <cmath>

using namespace velmoran;

namespace {

// Writes a record's map to text and decodes it again, so the records are rebuilt from bytes and
// not from the map in memory. Text that fails to decode aborts the run.
QVariant reread(const QVariantMap &json) {
    const auto decoded = JsonDecoder::decode(JsonWriter::write(json).toUtf8());
    FUZZ_CHECK(decoded.ok(), "a written record does not decode");
    return *decoded;
}

// Dates are written in UTC with milliseconds, the form they are parsed back from. A local time is
// converted first.
QString dateText(const QDateTime &when) {
    return when.toUTC().toString(Qt::ISODateWithMs);
}

// Adds the key only when the optional holds a value, so an absent member stays absent instead of
// being written as null.
template <typename Optional>
void insertOptional(QVariantMap &json, const QString &key, const Optional &value) {
    if (value) {
        json.insert(key, *value);
    }
}

// An object that is no user ends the check, but it must still carry an error code. A parsed user
// is written back with the same keys and must parse again with every accessor equal.
void checkUser(const QVariantMap &object) {
    const auto user = User::fromJson(object);
    if (!user) {
        FUZZ_CHECK(!user.error().code.isEmpty(), "a failed user names no error");
        return;
    }
    // These four members are always written; name and telegramId follow only when set.
    QVariantMap json{{QStringLiteral("id"), user->id()},
                     {QStringLiteral("email"), user->email()},
                     {QStringLiteral("vlessUuid"), user->vlessUuid()},
                     {QStringLiteral("emailVerified"), user->emailVerified()}};
    insertOptional(json, QStringLiteral("name"), user->name());
    insertOptional(json, QStringLiteral("telegramId"), user->telegramId());
    const auto again = User::fromJson(reread(json).toMap());
    FUZZ_CHECK(again.ok(), "a written user does not parse");
    FUZZ_CHECK(again->id() == user->id() && again->email() == user->email() &&
                   again->name() == user->name() && again->vlessUuid() == user->vlessUuid() &&
                   again->telegramId() == user->telegramId() &&
                   again->emailVerified() == user->emailVerified(),
               "a user written and read again differs");
}

void checkSubscription(const QVariantMap &object) {
    const auto subscription = Subscription::fromJson(object);
    if (!subscription) {
        return;
    }
    // A parsed subscription must carry a valid end date, since the round trip below writes it
    // through dateText.
    FUZZ_CHECK(subscription->endDate().isValid(), "a subscription with an invalid end");
    const QVariantMap json{{QStringLiteral("isActive"), subscription->isActive()},
                           {QStringLiteral("endDate"), dateText(subscription->endDate())},
                           {QStringLiteral("planName"), subscription->planName()},
                           {QStringLiteral("daysLeft"), subscription->daysLeft()},
                           {QStringLiteral("devicesLimit"), subscription->devicesLimit()}};
    const auto again = Subscription::fromJson(reread(json).toMap());
    FUZZ_CHECK(again.ok(), "a written subscription does not parse");
    FUZZ_CHECK(again->isActive() == subscription->isActive() &&
                   again->endDate() == subscription->endDate() &&
                   again->planName() == subscription->planName() &&
                   again->daysLeft() == subscription->daysLeft() &&
                   again->devicesLimit() == subscription->devicesLimit(),
               "a subscription written and read again differs");
}

// Most fuzzed objects fail here, which is fine: only an accepted server has properties to keep.
void checkServer(const QVariantMap &object) {
    const auto server = Server::fromJson(object);
    if (!server) {
        return;
    }
    QVariantMap json{{QStringLiteral("id"), server->id()},
                     {QStringLiteral("name"), server->name()},
                     {QStringLiteral("country"), server->country()},
                     {QStringLiteral("countryCode"), server->countryCode()},
                     {QStringLiteral("city"), server->city()},
                     {QStringLiteral("isReachable"), server->isReachable()}};
    insertOptional(json, QStringLiteral("ip"), server->ip());
    insertOptional(json, QStringLiteral("port"), server->port());
    insertOptional(json, QStringLiteral("pingMs"), server->pingMs());
    insertOptional(json, QStringLiteral("protocol"), server->protocol());
    const auto again = Server::fromJson(reread(json).toMap());
    FUZZ_CHECK(again.ok(), "a written server does not parse");
    FUZZ_CHECK(again->id() == server->id() && again->name() == server->name() &&
                   again->country() == server->country() &&
                   again->countryCode() == server->countryCode() && again->city() == server->city() &&
                   again->ip() == server->ip() && again->port() == server->port() &&
                   again->pingMs() == server->pingMs() &&
                   again->isReachable() == server->isReachable() &&
                   again->protocol() == server->protocol(),
               "a server written and read again differs");
    // Derived values read every code unit; they must not trip over any of them.
    FUZZ_CHECK(server->flagEmoji().size() >= server->countryCode().size(), "flag shorter than code");
    (void)server->isHysteria2();
}

void checkPlan(const QVariantMap &object) {
    const auto plan = Plan::fromJson(object);
    if (!plan) {
        return;
    }
    // JSON has no text for NaN or infinity, so an accepted price must be finite to be written and
    // read back.
    FUZZ_CHECK(std::isfinite(plan->price()), "a plan with a price that is no number");
    const QVariantMap json{{QStringLiteral("id"), plan->id()},
                           {QStringLiteral("name"), plan->name()},
                           {QStringLiteral("price"), plan->price()},
                           {QStringLiteral("durationDays"), plan->durationDays()}};
    const auto again = Plan::fromJson(reread(json).toMap());
    FUZZ_CHECK(again.ok(), "a written plan does not parse");
    // The price is compared with ==, so the written text must give back exactly the same double.
    FUZZ_CHECK(again->id() == plan->id() && again->name() == plan->name() &&
                   again->price() == plan->price() && again->durationDays() == plan->durationDays(),
               "a plan written and read again differs");
}

void checkDevice(const QVariantMap &object) {
    const auto device = Device::fromJson(object);
    if (!device) {
        return;
    }
    // A parsed device must carry a valid last-seen time, which is then written through dateText.
    FUZZ_CHECK(device->lastSeen().isValid(), "a device last seen at an invalid time");
    const QVariantMap json{{QStringLiteral("id"), device->id()},
                           {QStringLiteral("name"), device->name()},
                           {QStringLiteral("platform"), device->platform()},
                           {QStringLiteral("deviceId"), device->deviceId()},
                           {QStringLiteral("lastSeen"), dateText(device->lastSeen())}};
    const auto again = Device::fromJson(reread(json).toMap());
    FUZZ_CHECK(again.ok(), "a written device does not parse");
    FUZZ_CHECK(again->id() == device->id() && again->name() == device->name() &&
                   again->platform() == device->platform() &&
                   again->deviceId() == device->deviceId() &&
                   again->lastSeen() == device->lastSeen(),
               "a device written and read again differs");
}

// recordsFromJson must succeed exactly when every element is an object that Record::fromJson
// accepts, and must then keep all of them. For example, [server, server, "x"] must fail whole and
// not give two records.
template <typename Record>
void checkList(const QVariantList &array) {
    // Stays true only while each element so far is an object that parses. An empty array leaves it
    // true, so an empty list must give zero records.
    bool everyElement = true;
    for (const QVariant &element : array) {
        everyElement = everyElement && element.typeId() == QMetaType::QVariantMap &&
                       Record::fromJson(element.toMap()).ok();
    }
    const auto records = recordsFromJson<Record>(array);
    FUZZ_CHECK(records.ok() == everyElement, "a list is not whole or failed as a whole");
    FUZZ_CHECK(!records.ok() || records->size() == array.size(), "a list lost elements");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Any bytes that fail to decode must fail with FORMAT_ERROR, and no other code.
    const auto decoded = JsonDecoder::decode(fuzz::bytes(data, size));
    if (!decoded) {
        FUZZ_CHECK(decoded.error().code == QStringLiteral("FORMAT_ERROR"), "decoder error code");
        return 0;
    }
    const QVariant tree = *decoded;
    const auto again = JsonDecoder::decode(JsonWriter::write(tree).toUtf8());
    FUZZ_CHECK(again.ok(), "written JSON does not decode");
    // sameTree is used instead of ==, so a 5 that comes back as 5.0, or a double that changes its
    // bits, counts as a difference.
    FUZZ_CHECK(fuzz::sameTree(*again, tree), "JSON written and decoded again differs");

    // An object is tried as every record kind, and an array as a list of servers, plans and
    // devices. Users and subscriptions are checked only as single objects.
    if (tree.typeId() == QMetaType::QVariantMap) {
        const QVariantMap object = tree.toMap();
        checkUser(object);
        checkSubscription(object);
        checkServer(object);
        checkPlan(object);
        checkDevice(object);
    } else if (tree.typeId() == QMetaType::QVariantList) {
        const QVariantList array = tree.toList();
        checkList<Server>(array);
        checkList<Plan>(array);
        checkList<Device>(array);
    }
    return 0;
}
