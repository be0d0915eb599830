#pragma once

#include "automation_client.h"
#include "dev_backend.h"

#include <QString>

namespace velmoran::e2e {

// Steps several journeys share. Each gives an empty text on success, else what went wrong.

// On the login screen: asks for a code for `email` and types the one from the outbox.
[[nodiscard]] QString enterEmailCode(AutomationClient &ui, DevBackend &backend, const QString &email);
// From the login screen to the home tab by e-mail code; closes the trial welcome if it comes.
[[nodiscard]] QString signIn(AutomationClient &ui, DevBackend &backend, const QString &email);
// Goes to a tab of the navigation bar: 0 VPN, 1 Локации, 2 Устройства, 3 Настройки.
[[nodiscard]] QString openTab(AutomationClient &ui, int index);
// Closes the one-time welcome dialog of a new trial account, if it comes.
[[nodiscard]] QString dismissWelcome(AutomationClient &ui);

} // namespace velmoran::e2e
