/*
 * Holds every store over one database together with the settings and outbox. sign-in registers the
 * device before issuing a session tied to it.
 */
#include "services.h"

#include "api_error.h"
#include "json_body.h"

#include <httplib.h>

namespace velmoran::backend {

Services::Services(Database &database, const Options &settings, Outbox &mailbox)
    : db(database), options(settings), outbox(mailbox), users(database), devices(database),
      sessions(database), codes(database, settings), shares(database, settings),
      qr(database, settings), promos(database, users), telegram(database, users, settings),
      catalog(database)
{
}

Session Services::authenticate(const httplib::Request &request) const
{
    return sessions.authenticate(request.get_header_value("Authorization"));
}

QString Services::signIn(const QString &userId, const DeviceInfo &device)
{
    // The account's device limit is passed in, and the returned registration row becomes the
    // session's device row.
    const QString row = devices.registerDevice(userId, device, users.devicesLimit(userId));
    return sessions.issue(userId, row);
}

} // namespace velmoran::backend
