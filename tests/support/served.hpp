// Releases 1.0.0 and 1.1.0 (with a delta from 1.0.0) packed by the dev kit and served over local
// HTTPS, also as a signed official catalog.
#pragma once

#include <string>
#include <vector>

#include "download/catalog.hpp"
#include "support/http_server.hpp"
#include "support/temporary_folder.hpp"

namespace testing_support {

struct ServedReleases {
    ServedReleases();

    TemporaryFolder folder;
    LoopbackServer server;
    std::string origin;                      // the base URL of the official catalog
    std::string catalog_key;                 // its verification key
    std::vector<download::Release> releases; // 1.1.0, 1.0.0
};

}
