#include "main/game.hpp"

#include <cerrno>
#include <exception>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace launcher {
namespace {

// Marks a lock poisoned when its holder leaves by an exception, as a thread that fails while
// holding it would leave its data half-changed.
struct PoisonOnUnwind {
    bool& poisoned;
    int exceptions = std::uncaught_exceptions();
    ~PoisonOnUnwind()
    {
        if (std::uncaught_exceptions() > exceptions)
            poisoned = true;
    }
};

}

Game::Operation::Operation(Game& game, std::unique_lock<std::mutex> lock, int lock_file)
    : m_game(&game)
    , m_lock(std::move(lock))
    , m_lock_file(lock_file)
    , m_exceptions_at_start(std::uncaught_exceptions())
{
}

Game::Operation::Operation(Operation&& other) noexcept
    : m_game(std::exchange(other.m_game, nullptr))
    , m_lock(std::move(other.m_lock))
    , m_lock_file(std::exchange(other.m_lock_file, -1))
    , m_exceptions_at_start(other.m_exceptions_at_start)
{
}

Game::Operation::~Operation()
{
    if (!m_game)
        return;
    if (std::uncaught_exceptions() > m_exceptions_at_start)
        m_game->m_operation_poisoned = true;
    if (m_lock_file >= 0)
        ::close(m_lock_file); // closing drops the advisory lock
}

Result<Game::Operation> Game::operation(LockMode mode, fs::path const& state_path)
{
    std::unique_lock lock(m_operation, std::defer_lock);
    if (mode == LockMode::wait)
        lock.lock();
    else if (!lock.try_lock())
        return base::fail(messages::operation_active);
    if (m_operation_poisoned)
        return base::fail(messages::operation_active);

    std::error_code error;
    fs::create_directories(state_path.parent_path(), error);
    if (error)
        return base::fail(messages::cannot_lock_record, error);
    auto lock_path = state_path;
    lock_path += ".lock";
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return base::fail(messages::cannot_lock_record, base::last_system_error());
    int flags = mode == LockMode::wait ? LOCK_EX : LOCK_EX | LOCK_NB;
    int result;
    do
        result = ::flock(fd, flags);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        auto failure = base::last_system_error();
        ::close(fd);
        if (failure == std::errc::operation_would_block)
            return base::fail(messages::operation_active);
        return base::fail(messages::cannot_lock_record, failure);
    }
    return Operation(*this, std::move(lock), fd);
}

Result<bool> Game::running()
{
    std::lock_guard lock(m_process);
    if (m_process_poisoned)
        return base::fail(messages::cannot_check_game);
    PoisonOnUnwind guard { m_process_poisoned };
    if (!m_game)
        return false;
    auto status = m_game->try_wait();
    if (!status)
        return tl::make_unexpected(base::describe(status.error()));
    if (*status) {
        m_game.reset();
        return false;
    }
    return true;
}

Result<void> Game::track(platform::Process process)
{
    std::lock_guard lock(m_process);
    if (m_process_poisoned)
        return base::fail(messages::cannot_track_game);
    m_game = std::move(process);
    return {};
}

}
