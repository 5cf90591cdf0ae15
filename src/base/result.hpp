// Failure is a value: an operation returns its result or the one sentence the player reads.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

namespace base {

// One complete sentence for the user, shown unchanged by the page.
using Message = std::string;

template<typename T>
using Result = tl::expected<T, Message>;

// Platform calls report what the system said; the caller words the sentence.
template<typename T>
using SystemResult = tl::expected<T, std::error_code>;

// Replaces each "{}" of a message template, in turn, with the next argument.
std::string fill(std::string_view message_template, std::initializer_list<std::string_view> arguments);

inline std::string fill(std::string_view message_template, std::string_view argument)
{
    return fill(message_template, { argument });
}

// The text of a system error as it follows a sentence.
std::string describe(std::error_code error);

inline tl::unexpected<Message> fail(std::string_view message)
{
    return tl::unexpected<Message>(std::string(message));
}

// For a template with one "{}" that takes the system's error text.
inline tl::unexpected<Message> fail(std::string_view message_template, std::error_code error)
{
    return tl::unexpected<Message>(fill(message_template, describe(error)));
}

inline tl::unexpected<Message> fail(std::string_view message_template, std::string_view argument)
{
    return tl::unexpected<Message>(fill(message_template, argument));
}

inline tl::unexpected<Message> fail(std::string_view message_template,
                                    std::initializer_list<std::string_view> arguments)
{
    return tl::unexpected<Message>(fill(message_template, arguments));
}

// Turns a platform error into the caller's sentence, for use with map_error.
inline auto with(std::string_view message_template)
{
    return [message_template](std::error_code error) { return fill(message_template, describe(error)); };
}

std::error_code last_system_error();

}

// Propagates the error of an expected to the caller, or yields its value.
#define TRY(expression)                                                               \
    __extension__({                                                                   \
        auto&& try_result_ = (expression);                                            \
        if (!try_result_) [[unlikely]]                                                \
            return tl::make_unexpected(std::move(try_result_).error());               \
        ::base::detail::take_value(try_result_);                                      \
    })

namespace base::detail {
template<typename Expected>
typename std::remove_cvref_t<Expected>::value_type take_value(Expected& result)
{
    if constexpr (!std::is_void_v<typename std::remove_cvref_t<Expected>::value_type>)
        return std::move(*result);
}
}

namespace base {
using tl::make_unexpected;
}
