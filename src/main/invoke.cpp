#include "main/invoke.hpp"

#include <iostream>
#include <mutex>

#include "main/commands.hpp"
#include "main/queue_host.hpp"

namespace launcher {

int run_invoke(std::span<char const* const> arguments)
{
    if (arguments.empty()) {
        std::cerr << "usage: elvarane-launcher invoke <command> ['<json arguments>']" << std::endl;
        return 2;
    }
    std::string_view command = arguments[0];
    Json values = Json::object();
    if (arguments.size() > 1) {
        try {
            values = Json::parse(arguments[1]);
        } catch (Json::parse_error const& error) {
            std::cerr << "The arguments are not valid JSON. " << error.what() << std::endl;
            return 1;
        }
    }
    auto settings = load_settings();
    if (!settings) {
        std::cerr << settings.error() << std::endl;
        return 1;
    }

    std::mutex output;
    QueueHost host([&](std::string_view event, Json const& payload) {
        if (event != "download-progress")
            return;
        std::lock_guard lock(output);
        std::cerr << payload.dump() << std::endl;
    });
    Context context { std::move(*settings), {}, host };
    Reply reply;
    {
        Dispatcher dispatcher(context, launcher_commands());
        reply = host.call(dispatcher, command, std::move(values));
    }
    if (!reply.ok) {
        std::cerr << (reply.value.is_string() ? reply.value.get<std::string>() : reply.value.dump()) << std::endl;
        return 1;
    }
    std::cout << reply.value.dump() << std::endl;
    return 0;
}

}
