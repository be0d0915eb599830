/*
 * Connects the rig to the Qt Test life cycle. initTestCase() starts the backend and then runs
 * prepare(); cleanup() saves artifacts after each failed test function, named after it.
 * stepReady() lets later steps skip once their programs are gone.
 */
#include "journey_test.h"

#include "journey_steps.h"

#include <QtTest>

namespace velmoran::e2e {

JourneyTest::JourneyTest(QString journey, QString profile, QJsonArray accounts)
    : m_rig(std::move(journey), std::move(accounts)), m_profile(std::move(profile)) {}

void JourneyTest::initTestCase() {
    QString error;
    // A failed start ends initTestCase() here, so prepare() never runs.
    QVERIFY2(m_rig.startBackend(&error), qPrintable(error));
    prepare();
}

void JourneyTest::cleanup() {
    if (QTest::currentTestFailed()) {
        m_rig.saveFailureArtifacts(QString::fromLatin1(QTest::currentTestFunction()));
    }
}

bool JourneyTest::stepReady(bool done, std::initializer_list<QString> others) {
    if (!stepReady(done)) {
        return false;
    }
    for (const QString &other : others) {
        // Each name is looked up in the rig, and one missing program is enough to skip.
        if (m_rig.app(other) == nullptr) {
            return false;
        }
    }
    return true;
}

AutomationClient *JourneyTest::launchSignedIn(const QString &profile, const QString &email,
                                              QString *error) {
    AppProcess *app = m_rig.launch(profile, error);
    if (app == nullptr) {
        return nullptr;
    }
    const QString failure = signIn(app->ui(), m_rig.backend(), email);
    if (!failure.isEmpty()) {
        *error = failure;
        return nullptr;
    }
    return &app->ui();
}

} // namespace velmoran::e2e
