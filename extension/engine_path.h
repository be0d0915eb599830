#pragma once

#include <string>

namespace velmoran {

// Where the tunnel engine lives. Fixed at build time; the environment (VELMORAN_TUNNEL_ENGINE)
// may point elsewhere only while the extension runs without raised privileges, since with its
// file capabilities any user of the group could otherwise run a program of their choosing with
// them.
class EnginePath final {
public:
    [[nodiscard]] static EnginePath resolve();

    [[nodiscard]] const std::string &path() const { return m_path; }
    [[nodiscard]] bool fromEnvironment() const { return m_fromEnvironment; }
    // Empty when the engine can be started; else why not, in one line.
    [[nodiscard]] std::string problem() const;

private:
    std::string m_path;
    bool m_fromEnvironment = false;
};

} // namespace velmoran
