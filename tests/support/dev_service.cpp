#include "support/dev_service.hpp"

#include <unistd.h>

namespace testing_support {

DevService::DevService(std::vector<std::string> arguments)
    : m_process(platform::Process::spawn({ .program = ELVARANE_DEVSERVE_PATH, .arguments = std::move(arguments),
                                           .output = platform::Stdio::pipe, .errors = platform::Stdio::inherit })
                    .value())
{
    std::string line;
    char c;
    while (::read(m_process.output_fd(), &c, 1) == 1 && c != '\n')
        line += c;
    m_port = line.substr(line.rfind(' ') + 1);
}

DevService::~DevService()
{
    (void)m_process.kill();
    (void)m_process.wait();
}

}
