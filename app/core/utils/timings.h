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
};

} // namespace velmoran
