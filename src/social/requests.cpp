#include "social/requests.hpp"

namespace social {

boost::asio::awaitable<base::Result<Json>> friends_request(Social& social, Action const& action)
{
    auto call = service_call(action);
    if (!call)
        co_return tl::make_unexpected(call.error());
    auto answer = co_await social.request(call->method, call->path, call->body);
    if (action.op != Op::snapshot || !answer)
        co_return answer;
    auto profile = answer->find("profile");
    if (answer->is_object() && profile != answer->end() && !profile->is_null())
        co_return answer;
    auto registered = co_await social.register_profile();
    if (!registered)
        co_return tl::make_unexpected(registered.error());
    auto again = co_await social.request(call->method, call->path, call->body);
    co_return again;
}

}
