#pragma once

#include <QObject>
#include <QString>

#include <qcorotask.h>

#include <chrono>

namespace velmoran {

// Tells whether the network is up by resolving a well-known host name through the system
// resolver. Each lookup goes to the resolver itself, never to a cache of earlier answers, so a
// network that went away is noticed at once.
class NetworkCheck final {
public:
    // True when the first address of the answer is a real address; false on an empty answer, an
    // error or no answer within `limit`. A resolver that hangs is left behind on its own thread.
    [[nodiscard]] static QCoro::Task<bool> resolves(QString host, std::chrono::milliseconds limit);
};

} // namespace velmoran
