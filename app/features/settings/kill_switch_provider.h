#pragma once

#include <QObject>

namespace velmoran {

// `killSwitchProvider`: the kill-switch flag the settings screen shows, kept for the run. The
// stored preference is the lasting copy; the connection reads that one.
class KillSwitchProvider final : public QObject {
    Q_OBJECT

public:
    explicit KillSwitchProvider(QObject *parent = nullptr) : QObject(parent) {}

    [[nodiscard]] bool value() const noexcept { return m_value; }
    void set(bool value) {
        if (m_value != value) {
            m_value = value;
            Q_EMIT changed();
        }
    }

Q_SIGNALS:
    void changed();

private:
    bool m_value = false;
};

} // namespace velmoran
