// One of the dev kit's local services (elvarane-devserve), stopped when the test ends.
#pragma once

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace testing_support {

class DevService {
public:
    // Starts `elvarane-devserve` with `arguments` and waits until it listens.
    explicit DevService(std::vector<std::string> arguments);
    ~DevService();
    std::string const& port() const { return m_port; }

private:
    platform::Process m_process;
    std::string m_port;
};

}
