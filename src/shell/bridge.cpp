#include "shell/bridge.hpp"

#include "base/json_tree.hpp"

namespace shell {
namespace {

using launcher::Json;

std::string call(std::string_view function, std::initializer_list<std::string> arguments)
{
    std::string script = "window.__elvarane_internals." + std::string(function) + "(";
    bool first = true;
    for (auto const& argument : arguments) {
        script += (first ? "" : ", ") + argument;
        first = false;
    }
    return script + ");";
}

// JSON text is a JavaScript expression; invalid UTF-8 in a string is replaced rather than thrown.
std::string literal(Json const& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}

Bridge::Bridge(launcher::Dispatcher& dispatcher, std::function<void(std::string const&)> evaluate)
    : m_dispatcher(dispatcher)
    , m_evaluate(std::move(evaluate))
{
}

void Bridge::receive(std::string_view message)
{
    Json parsed = base::json::parse_tree<Json>(message).value_or(nullptr);
    if (!parsed.is_object())
        return;
    auto kind = parsed.value("kind", std::string {});
    if (kind == "ready") {
        m_ready = true;
        for (auto const& script : m_waiting)
            m_evaluate(script);
        m_waiting.clear();
        return;
    }
    if (kind != "invoke" || !parsed["id"].is_number_unsigned())
        return;
    auto id = parsed["id"].get<std::uint64_t>();
    auto page = m_page;
    auto answer = [this, id, page](launcher::Reply reply) {
        if (page != m_page)
            return;
        m_evaluate(call("reply", { std::to_string(id), reply.ok ? "true" : "false", literal(reply.value) }));
    };
    // Every call is answered, also one whose name is not a string: no command has that name.
    if (!parsed.contains("command") || !parsed["command"].is_string()) {
        auto name = parsed.contains("command") ? literal(parsed["command"]) : std::string("undefined");
        answer({ false, Json(base::fill("Command {} not found", name)) });
        return;
    }
    auto arguments = parsed.contains("args") ? parsed["args"] : Json::object();
    m_dispatcher.dispatch(parsed["command"].get<std::string>(), std::move(arguments), std::move(answer));
}

void Bridge::page_started()
{
    m_ready = false;
    ++m_page;
}

void Bridge::emit(std::string_view event, Json const& payload)
{
    auto script = call("emit", { literal(Json(std::string(event))), literal(payload) });
    if (m_ready)
        m_evaluate(script);
    else
        m_waiting.push_back(std::move(script));
}

}
