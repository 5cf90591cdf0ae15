#include "support/http_server.hpp"

#include <cstdlib>
#include <stdexcept>

#include "platform/process.hpp"
#include "support/demo.hpp"
#include "support/temporary_folder.hpp"

namespace testing_support {
namespace {

Certificate make_certificate(fs::path const& folder)
{
    auto process = platform::Process::spawn({ .program = dev_kit() / "make-test-cert", .arguments = { folder.string() } });
    if (!process || !process->wait().value().succeeded())
        throw std::runtime_error("make-test-cert failed");
    return { folder / "cert.pem", folder / "key.pem" };
}

}

Certificate const& test_certificate(bool trusted)
{
    static TemporaryFolder folder;
    static Certificate const good = [] {
        auto certificate = make_certificate(folder / "trusted");
        ::setenv("CURL_CA_BUNDLE", certificate.cert.c_str(), 1);
        return certificate;
    }();
    static Certificate const other = make_certificate(folder / "untrusted");
    return trusted ? good : other;
}

LoopbackServer::LoopbackServer(Kind kind)
    : m_kind(kind)
{
    if (kind == Kind::http) {
        m_server = std::make_unique<httplib::Server>();
        return;
    }
    test_certificate(); // whatever the kind, curl must have the bundle set
    auto const& certificate = test_certificate(kind == Kind::https);
    m_server = std::make_unique<httplib::SSLServer>(certificate.cert.c_str(), certificate.key.c_str());
}

std::string LoopbackServer::start()
{
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("could not listen on 127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::yield();
    return std::string(m_kind == Kind::http ? "http" : "https") + "://127.0.0.1:" + std::to_string(m_port) + "/";
}

LoopbackServer::~LoopbackServer()
{
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void serve(LoopbackServer& server, std::string const& path, std::string const& body, std::string type)
{
    server.routes().Get(path, [&body, type = std::move(type)](httplib::Request const&, httplib::Response& response) {
        response.set_content(body, type);
    });
}

}
