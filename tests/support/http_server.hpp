// In-process loopback HTTP and HTTPS servers for transfer and catalog tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

namespace testing_support {

namespace fs = std::filesystem;

// A certificate for 127.0.0.1, made once per test run with the dev kit's script, and trusted by
// every curl this process starts (CURL_CA_BUNDLE). `trusted` false gives a second certificate
// that nothing trusts.
struct Certificate {
    fs::path cert;
    fs::path key;
};
Certificate const& test_certificate(bool trusted = true);

class LoopbackServer {
public:
    enum class Kind { http, https, https_untrusted };
    explicit LoopbackServer(Kind kind = Kind::https);
    ~LoopbackServer();

    httplib::Server& routes() { return *m_server; }
    // Starts listening on 127.0.0.1; answers "https://127.0.0.1:PORT/" (or http).
    std::string start();
    int port() const { return m_port; }

private:
    Kind m_kind;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
};

// Answers a GET of `path` with what `body` holds when the request comes, as `type`: a test may
// change the body between requests.
void serve(LoopbackServer& server, std::string const& path, std::string const& body,
           std::string type = "application/json");

}
