// The argument of "friends_request" as the bridge hands it over: the message's JSON read into a
// tree, the "action" argument decoded, and the one service request it becomes. Whatever the page
// sends, the request names one of the service's own routes on the configured host.
#include <algorithm>
#include <string>
#include <vector>

#include <boost/url/parse.hpp>

#include "base/json_tree.hpp"
#include "fuzz.hpp"
#include "main/arguments.hpp"
#include "social/action.hpp"

namespace {

bool is_friend_code(std::string_view text)
{
    return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}

ELVARANE_FUZZ(bytes)
{
    auto values = base::json::parse_tree<launcher::Json>(bytes);
    if (!values)
        return;
    auto value = launcher::Arguments("friends_request", *values).value("action");
    if (!value)
        return;
    auto action = social::decode_action(*value);
    if (!action)
        return;
    auto call = social::service_call(*action);
    if (!call) {
        fuzz_check(call.error() == social::messages::invalid_identity);
        return;
    }
    if (call->body)
        (void)social::compact_sorted(*call->body);

    auto const text = "https://127.0.0.1:8444" + call->path;
    auto url = boost::urls::parse_uri(text);
    fuzz_check(url.has_value());
    fuzz_check(url->encoded_host() == "127.0.0.1" && url->port() == "8444" && !url->has_fragment());
    std::vector<std::string> segments(url->segments().begin(), url->segments().end());
    fuzz_check(segments.size() >= 2 && segments.size() <= 4 && segments[0] == "v1");
    for (auto const& segment : segments)
        fuzz_check(!segment.empty() && segment != "." && segment != ".." && segment.find('/') == std::string::npos);
    switch (action->op) {
    case social::Op::profile:
        fuzz_check(segments.size() == 3 && segments[1] == "profiles" && !url->has_query());
        fuzz_check(is_friend_code(segments[2]) || social::is_player_identity(segments[2]));
        break;
    case social::Op::search: {
        // The query arrives as the one "name" parameter, exactly as typed.
        auto params = url->params(boost::urls::encoding_opts(true));
        fuzz_check(params.size() == 1 && (*params.begin()).key == "name" && (*params.begin()).value == action->query);
        break;
    }
    case social::Op::respond:
    case social::Op::messages:
    case social::Op::send:
    case social::Op::read:
        fuzz_check(social::is_player_identity(action->id) && segments[2] == action->id);
        break;
    default: fuzz_check(!url->has_query() || action->op == social::Op::snapshot); break;
    }
}
