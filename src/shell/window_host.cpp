#include "shell/window_host.hpp"

namespace shell {

void WindowHost::attach(Session& session)
{
    m_session = &session;
    m_exit = session.context->exit.get_token();
}

void WindowHost::emit(std::string_view event, launcher::Json payload)
{
    post_to_main([this, event = std::string(event), payload = std::move(payload)] {
        if (m_session && m_session->bridge)
            m_session->bridge->emit(event, payload);
    });
}

void WindowHost::request_restart()
{
    post_to_main([this] {
        restart = true;
        quit();
    });
}

base::Result<std::optional<std::filesystem::path>> WindowHost::choose(std::string const& title, bool catalog)
{
    return pickers().choose({ title, catalog }, m_exit);
}

void WindowHost::save_window_state()
{
    post_to_main([this] {
        if (m_session)
            save_window();
    });
}

}
