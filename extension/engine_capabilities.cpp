/*
 * Works out before fork the capability sets and ambient list the engine gets, then applies them in
 * the child. prepare reads the process's sets with capget and clears every inheritable bit. For
 * each of the three wanted capabilities found in the permitted set, it sets the inheritable bit
 * and records it in m_raise. applyInChild writes those sets with effective cleared, empties the
 * ambient set and raises each recorded capability. The kernel admits a capability to the ambient
 * set only when it is both permitted and inheritable, which is why prepare sets both.
 */
#include "engine_capabilities.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velmoran {

namespace {

constexpr int kWanted[] = {CAP_NET_ADMIN, CAP_NET_BIND_SERVICE, CAP_NET_RAW};

// Picks the 32-bit word that holds cap and tests its bit in the set the member pointer selects,
// such as permitted.
[[nodiscard]] bool has(const __user_cap_data_struct *sets, int cap, __u32 __user_cap_data_struct::*set) {
    return (sets[CAP_TO_INDEX(cap)].*set & CAP_TO_MASK(cap)) != 0;
}

} // namespace

EngineCapabilities EngineCapabilities::prepare() {
    EngineCapabilities caps;
    caps.m_header.version = _LINUX_CAPABILITY_VERSION_3;
    caps.m_header.pid = 0;
    // On failure the sets stay zero and nothing is recorded, so any() is false.
    if (::syscall(SYS_capget, &caps.m_header, caps.m_data) != 0) {
        return caps;
    }
    // The inheritable set becomes exactly the wanted capabilities the extension holds.
    for (auto &set : caps.m_data) {
        set.inheritable = 0;
    }
    for (const int cap : kWanted) {
        if (has(caps.m_data, cap, &__user_cap_data_struct::permitted)) {
            caps.m_data[CAP_TO_INDEX(cap)].inheritable |= CAP_TO_MASK(cap);
            caps.m_raise[caps.m_count++] = cap;
        }
    }
    return caps;
}

EngineCapabilities EngineCapabilities::withoutAny() const {
    EngineCapabilities caps = *this;
    for (auto &set : caps.m_data) {
        set.inheritable = 0;
    }
    caps.m_count = 0;
    return caps;
}

void EngineCapabilities::dropOwnEffective() const {
    __user_cap_header_struct header = m_header;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    // Reads the current sets afresh instead of using m_data, so only the effective bits change and
    // permitted and inheritable stay as they are now.
    if (::syscall(SYS_capget, &header, data) != 0) {
        return;
    }
    for (auto &set : data) {
        set.effective = 0;
    }
    ::syscall(SYS_capset, &header, data);
}

bool EngineCapabilities::applyInChild() const {
    __user_cap_header_struct header = m_header;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
    for (int i = 0; i < _LINUX_CAPABILITY_U32S_3; ++i) {
        data[i] = m_data[i];
        data[i].effective = 0;
    }
    if (header.version != _LINUX_CAPABILITY_VERSION_3 || ::syscall(SYS_capset, &header, data) != 0) {
        return false;
    }
    // Whatever ambient set came in goes; only ours is raised.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0) {
        return false;
    }
    for (int i = 0; i < m_count; ++i) {
        if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, m_raise[i], 0, 0) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace velmoran
