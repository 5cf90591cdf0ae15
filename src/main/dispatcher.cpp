#include "main/dispatcher.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>

#include "base/exit.hpp"
#include "base/path.hpp"
#include "install/state.hpp"

namespace launcher {
namespace {

constexpr std::string_view ended_abnormally = "The command ended abnormally.";

// Error texts carry names and versions from outside (a catalog, a command line) that may hold
// bytes that are not UTF-8; the page and the session's JSON lines can only carry text.
Reply failure(std::string_view text)
{
    return { false, Json(base::utf8_lossy(text)) };
}

install::SystemTools system_tools(Settings const& settings, base::Stop stop)
{
    return { settings.extract_command, settings.codesign_command, settings.policy_command, std::move(stop) };
}

Reply from(base::Result<Json> result)
{
    if (!result)
        return failure(result.error());
    // A path that is not valid UTF-8 cannot travel to the page as JSON text.
    try {
        (void)result->dump();
    } catch (Json::type_error const&) {
        return { false, Json(std::string(install::messages::invalid_utf8_path)) };
    }
    return { true, std::move(*result) };
}

}

base::Result<std::optional<fs::path>> Host::choose(std::string const&, bool)
{
    return base::fail(messages::no_window);
}

Dispatcher::Dispatcher(Context& context, std::vector<CommandSpec> commands, unsigned blocking_threads,
                       unsigned runtime_threads)
    : m_context(context)
    , m_commands(std::move(commands))
    , m_blocking(blocking_threads)
    , m_runtime(runtime_threads)
{
}

Dispatcher::~Dispatcher()
{
    begin_exit();
    m_runtime.join();
    m_blocking.join();
}

void Dispatcher::begin_exit() { m_context.exit.request_stop(); }

bool Dispatcher::wait_for_work(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_work_mutex);
    return m_work_done.wait_until(lock, deadline, [this] { return m_running == 0; });
}

void Dispatcher::dispatch(std::string_view name, Json arguments, Responder reply)
{
    // Names compare byte for byte, so "Patch_Notes" is not "patch_notes".
    auto const* command = [&]() -> CommandSpec const* {
        for (auto const& c : m_commands)
            if (c.name.size() == name.size() && c.name == name)
                return &c;
        return nullptr;
    }();
    if (!command) {
        reply(failure(base::fill("Command {} not found", name)));
        return;
    }
    if (command->runs_on == RunsOn::dispatcher) {
        reply(run(*command, arguments, std::nullopt));
        return;
    }
    {
        std::lock_guard lock(m_work_mutex);
        ++m_running;
    }
    // Posts the answer to the main thread, then counts the command as ended.
    auto answer = [this, reply = std::move(reply)](Reply result) {
        m_context.host.post_to_main([reply, result = std::move(result)] { reply(result); });
        std::lock_guard lock(m_work_mutex);
        if (--m_running == 0)
            m_work_done.notify_all();
    };
    if (command->runs_on == RunsOn::blocking_pool) {
        // The runtime only hands the work on; a blocking-pool thread carries it to its end.
        boost::asio::post(m_runtime, [this, command, arguments = std::move(arguments), answer = std::move(answer)]() mutable {
            run_blocking(*command, std::move(arguments), std::move(answer));
        });
        return;
    }
    if (command->async_handler) {
        boost::asio::co_spawn(m_runtime, run_async(*command, std::move(arguments)),
                              [answer = std::move(answer)](std::exception_ptr, Reply result) { answer(std::move(result)); });
        return;
    }
    boost::asio::post(m_runtime, [this, command, arguments = std::move(arguments), answer = std::move(answer)] {
        answer(run(*command, arguments, std::nullopt));
    });
}

void Dispatcher::run_blocking(CommandSpec const& command, Json arguments, std::function<void(Reply)> answer)
{
    auto task = m_next_task++;
    boost::asio::post(m_blocking, [this, &command, task, arguments = std::move(arguments), answer = std::move(answer)] {
        answer(run(command, arguments, task));
    });
}

Reply Dispatcher::run(CommandSpec const& command, Json const& arguments, std::optional<std::uint64_t> pool_task)
{
    Arguments decoded(command.name, arguments, command.arguments);
    // A command that had to wait for a thread does not start once the launcher is exiting.
    if (m_context.exit.stop_requested())
        return failure(std::string(base::messages::closing));
    // Work that ends abnormally still answers; on the blocking pool in the pool's own words.
    try {
        return from(command.handler(m_context, decoded));
    } catch (std::exception const& error) {
        if (!pool_task)
            return failure(error.what());
        return failure(base::fill("task {} panicked with message {}", { std::to_string(*pool_task), error.what() }));
    } catch (...) {
        if (!pool_task)
            return failure(ended_abnormally);
        return failure(base::fill("task {} panicked", std::to_string(*pool_task)));
    }
}

boost::asio::awaitable<Reply> Dispatcher::run_async(CommandSpec const& command, Json arguments)
{
    Arguments decoded(command.name, arguments, command.arguments);
    if (m_context.exit.stop_requested())
        co_return failure(std::string(base::messages::closing));
    try {
        auto answer = co_await command.async_handler(m_context, decoded);
        co_return from(std::move(answer));
    } catch (std::exception const& error) {
        co_return failure(error.what());
    } catch (...) {
        co_return failure(ended_abnormally);
    }
}

base::Result<Json> locked(Context& context, LockMode mode, std::string_view running_message,
                          std::function<base::Result<Json>(fs::path const& state_path)> const& work)
{
    auto state_path = TRY(install::state_path(context.settings.identifier));
    auto operation = TRY(context.game.operation(mode, state_path));
    // An install that waited for the lock does not begin once the launcher is exiting.
    TRY(base::unless_closing(context.exit.get_token()));
    if (TRY(context.game.running()))
        return base::fail(running_message);
    return work(state_path);
}

base::Result<Json> cancellable(Context& context, LockMode mode, std::string_view running_message,
                               std::function<base::Result<Json>(fs::path const& state_path,
                                                                install::SystemTools const& tools)> const& work)
{
    return locked(context, mode, running_message, [&](fs::path const& state_path) -> base::Result<Json> {
        base::Stop stop(context.exit.get_token());
        auto offer = [&](bool offered) { context.host.emit(events::cancellable, offered); };
        stop.on_commit([&] { offer(false); });
        auto result = [&] {
            CancelSlot::Hold held(context.cancel_slot, stop);
            offer(true);
            return work(state_path, system_tools(context.settings, stop));
        }();
        offer(false);
        if (!result && stop.cancelled())
            return base::fail(base::messages::cancelled);
        return result;
    });
}

Json to_json(base::Progress const& progress)
{
    Json payload = Json::object();
    payload["label"] = progress.label;
    payload["bytes"] = progress.bytes;
    payload["total"] = progress.total ? Json(*progress.total) : Json(nullptr);
    return payload;
}

void emit_progress(Host& host, base::Progress const& progress)
{
    host.emit("download-progress", to_json(progress));
}

base::ProgressSink progress_sink(Host& host)
{
    return [&host](base::Progress const& progress) { emit_progress(host, progress); };
}

}
