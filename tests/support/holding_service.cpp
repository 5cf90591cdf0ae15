#include "support/holding_service.hpp"

#include <chrono>
#include <memory>
#include <thread>

#include "support/temporary_folder.hpp"

namespace testing_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

HoldingService::HoldingService(fs::path const& root)
{
    server.routes().Get(R"(/(.+))", [this, root](httplib::Request const& request, httplib::Response& response) {
        auto name = request.matches[1].str();
        std::error_code error;
        if (name.find("..") != std::string::npos || !fs::is_regular_file(root / name, error)) {
            response.status = 404;
            return;
        }
        serve(read_file(root / name), fs::path(name).extension() == ".pwr", response);
    });
    origin = server.start();
}

void HoldingService::serve(std::string bytes, bool package, httplib::Response& response)
{
    auto body = std::make_shared<std::string>(std::move(bytes));
    auto send = [this, body, package](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
        // Bounded, so that a test that fails early never keeps the server from stopping.
        auto until = std::chrono::steady_clock::now() + 120s;
        if (package && offset > 0 && holding)
            ++held;
        while (package && offset > 0 && holding && sink.is_writable() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        auto first = package && offset == 0 ? std::max<std::size_t>(body->size() / 4, 1) : length;
        return sink.write(body->data() + offset, std::min(length, first));
    };
    response.set_content_provider(body->size(), "application/octet-stream", send);
}

}
