#pragma once

#include "automation_client.h"
#include "journey_rig.h"

#include <QJsonArray>
#include <QObject>
#include <QString>

#include <initializer_list>

namespace velmoran::e2e {

// The test object of one journey: its rig, the stand-in backend started before the first step,
// and screenshots and logs kept for every failed step. Steps are the derived class's private
// slots; a step that needs earlier ones opens with REQUIRE_STEP.
class JourneyTest : public QObject {
    Q_OBJECT

public:
    // `profile` is the program the steps drive; REQUIRE_STEP skips once it is gone.
    JourneyTest(QString journey, QString profile, QJsonArray accounts = {});

protected:
    // Set-up of the journey's own after the backend started (accounts, devices, files).
    virtual void prepare() {}

    // Starts the profile's velmoran and signs it in by e-mail code as `email`; its automation
    // client, or null with the reason.
    [[nodiscard]] AutomationClient *launchSignedIn(const QString &profile, const QString &email,
                                                   QString *error);
    [[nodiscard]] bool stepReady(bool done) { return done && m_rig.app(m_profile) != nullptr; }
    // The same, and each of `others` still runs too.
    [[nodiscard]] bool stepReady(bool done, std::initializer_list<QString> others);
    [[nodiscard]] AutomationClient &ui() { return m_rig.app(m_profile)->ui(); }

    JourneyRig m_rig;
    const QString m_profile;

protected Q_SLOTS:
    void initTestCase();
    void cleanup();
};

} // namespace velmoran::e2e

// Skips a step whose earlier steps failed, or whose program (or any of the other programs
// named after the condition) is gone.
#define REQUIRE_STEP(...)                                                                    \
    if (!stepReady(__VA_ARGS__))                                                             \
    QSKIP("an earlier step failed")
