#include "base/result.hpp"

#include <cerrno>

namespace base {

std::string fill(std::string_view message_template, std::initializer_list<std::string_view> arguments)
{
    std::string text;
    text.reserve(message_template.size() + 32);
    auto next = arguments.begin();
    for (std::size_t i = 0; i < message_template.size(); ++i) {
        if (message_template[i] == '{' && i + 1 < message_template.size() && message_template[i + 1] == '}'
            && next != arguments.end()) {
            text += *next++;
            ++i;
            continue;
        }
        text += message_template[i];
    }
    return text;
}

std::string describe(std::error_code error)
{
    return error.message();
}

std::error_code last_system_error()
{
    return { errno, std::system_category() };
}

}
