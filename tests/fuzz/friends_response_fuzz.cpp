// The Friends service's answers as the client reads them: the body arrives in pieces under the
// client's own limit, then becomes the answer the page receives or the failure text it shows.
#include <iterator>

#include "fuzz.hpp"
#include "social/social.hpp"

ELVARANE_FUZZ(input)
{
    if (input.size() < 2)
        return;
    // The first byte chooses the status, the second the size of the pieces the body arrives in
    // (curl hands over at most 16 KiB at a time).
    static constexpr long statuses[] = { 200, 201, 204, 299, 100, 199, 300, 302, 400, 401, 404, 409, 429, 500, 503, 0 };
    social::HttpsResponse response { statuses[static_cast<unsigned char>(input[0]) % std::size(statuses)], {}, false };
    std::size_t const piece = 1 + static_cast<unsigned char>(input[1]) * 64;
    auto const body = input.substr(2);
    auto const limit = social::SocialOptions {}.body_limit;
    for (std::size_t at = 0; at < body.size(); at += piece)
        if (!social::receive_piece(response, body.substr(at, piece), limit))
            break;
    fuzz_check(response.oversized == (body.size() > limit));
    fuzz_check(response.body.size() <= limit && body.starts_with(response.body));

    auto answer = social::read_response(response);
    if (response.oversized) {
        fuzz_check(!answer && answer.error() == social::messages::oversized);
        return;
    }
    if (!answer) {
        fuzz_check(!answer.error().empty());
        return;
    }
    fuzz_check(response.status >= 200 && response.status <= 299);
    // The page gets the answer as JSON text.
    auto again = social::Json::parse(answer->dump());
    fuzz_check(again == *answer);
}
