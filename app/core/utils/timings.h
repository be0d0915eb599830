#pragma once

#include <chrono>

namespace velmoran {

// Every timer and time limit of App outside the REST transport, with the system's values.
// Tests shrink them; nothing else changes them.
struct Timings final {
    using ms = std::chrono::milliseconds;
    ms autoLoginLimit{10000};     // the start-up sign-in attempt
    ms sessionHeartbeat{120000};  // signed-in device presence
    ms tokenCheckLimit{5000};     // asking the secure store for a token at start
    ms logoutDeleteLimit{2000};   // each deletion at sign-out
    ms resendTick{1000};          // the resend countdown of the e-mail code screens
    ms deviceIdReadLimit{5000};   // reading the device identifier before a code check
    ms qrPollInterval{2000};      // asking whether a shown QR code was confirmed
    ms qrCountdownTick{1000};     // the lifetime countdown of a shown QR code

    // The connection and its supervision.
    ms networkCheckLimit{3000};   // resolving the reachability host before a connection
    ms toggleDelay{32};           // lets the button show "connecting" before the work starts
    ms reconnectPause{600};       // between stopping a running tunnel and starting the next
    ms switchPause{300};          // between the disconnect and the connect of a server switch
    ms controlCenterDelay{100};   // before a connection asked for from outside the window
    ms vpnHeartbeat{120000};      // connection presence while the tunnel is up
    ms healthProbe{30000};        // TCP check of the connected server
    ms rotation{240000};          // periodic re-connection to the same server
    ms geoipStallLimit{30000};    // a rule-set download that sends nothing for this long fails

    // Latency measurement.
    ms latencySweep{15000};       // periodic sweep over the server list
    ms sweepGap{1000};            // sweeps closer together than this are skipped
    ms probeTimeout{3000};        // sent to the host with every "ping"

    // Devices, sharing and links.
    ms devicesRefresh{30000};     // the device list while its screen is shown
    ms shareTick{1000};           // the share code's lifetime countdown
    ms linkPoll{100};             // a link waiting for the session or the window
    ms qrLinkDelay{300};          // before a QR sign-in link opens its confirmation
    ms frameFallback{250};        // "after the next frame" when the window draws none
};

} // namespace velmoran
