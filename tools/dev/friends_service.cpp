#include "friends_service.hpp"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace devserve {
namespace {

using Json = nlohmann::json;

// Shared with the sign-in helper stand-in; a development value, not a secret.
constexpr std::string_view signing_key = "elvarane-devkit-friends-signing";
constexpr std::string_view code_alphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
constexpr std::size_t page_size = 50;
constexpr std::int64_t online_window_ms = 90'000;

std::int64_t now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string hex(unsigned char const* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xf];
    }
    return text;
}

// Each device identity is its own player: the first 32 hexadecimal digits of its SHA-256.
std::string player_of_device(std::string const& device)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<unsigned char const*>(device.data()), device.size(), digest);
    return hex(digest, 16);
}

std::string base64url(unsigned char const* bytes, std::size_t size)
{
    std::string text(4 * ((size + 2) / 3), '\0');
    auto length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    for (auto& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::optional<std::string> unbase64url(std::string text)
{
    if (text.empty())
        return std::string();
    for (auto& c : text)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (text.size() % 4)
        text += '=';
    std::string out(text.size() / 4 * 3, '\0');
    auto length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<unsigned char const*>(text.data()),
                                  static_cast<int>(text.size()));
    if (length < 0)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(length) - std::count(text.end() - 2, text.end(), '='));
    return out;
}

// The player named by a token the stand-in helper signed, or nothing.
std::optional<std::string> player_of_token(std::string const& token)
{
    auto first = token.find('.'), second = token.find('.', first + 1);
    if (first == std::string::npos || second == std::string::npos || token.find('.', second + 1) != std::string::npos)
        return std::nullopt;
    auto signed_part = token.substr(0, second);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_size = 0;
    HMAC(EVP_sha256(), signing_key.data(), static_cast<int>(signing_key.size()), reinterpret_cast<unsigned char const*>(signed_part.data()),
         signed_part.size(), mac, &mac_size);
    if (base64url(mac, mac_size) != token.substr(second + 1))
        return std::nullopt;
    auto payload = unbase64url(token.substr(first + 1, second - first - 1));
    if (!payload)
        return std::nullopt;
    auto claims = Json::parse(*payload, nullptr, false);
    if (!claims.is_object() || !claims.contains("sub") || !claims["sub"].is_string())
        return std::nullopt;
    return claims["sub"].get<std::string>();
}

struct Message {
    std::uint64_t id;
    std::string sender;
    std::string body;
    std::int64_t sent_at;
    std::string nonce;
};

struct Player {
    std::string id;
    bool has_profile = false;
    std::string code;
    std::string name;
    std::string avatar = "grass";
    std::int64_t created_at = 0;
    std::int64_t last_seen_ms = 0;
    std::map<std::string, std::int64_t> sessions; // run identifier -> last report
    std::vector<std::string> signed_off;
    Json selected = { { "title", "" }, { "badge", "" }, { "icon_border", "" }, { "profile_border", "" } };
    Json preferences = { { "activity_audience", "friends" }, { "stats_audience", "public" } };
};

Json const catalog = {
    { "title_pathfinder", { { "type", "title" }, { "unlocked", true }, { "name", "Pathfinder" } } },
    { "title_architect", { { "type", "title" }, { "unlocked", false }, { "name", "Architect" } } },
    { "badge_first_steps", { { "type", "badge" }, { "unlocked", true }, { "name", "First Steps" } } },
    { "badge_moonwalker", { { "type", "badge" }, { "unlocked", false }, { "name", "Moonwalker" } } },
    { "voyager", { { "type", "border" }, { "unlocked", true }, { "name", "Voyager" } } },
    { "navy", { { "type", "border" }, { "unlocked", true }, { "name", "Navy" } } },
    { "developer_border", { { "type", "border" }, { "unlocked", false }, { "name", "Developer" } } },
};

class Service {
public:
    std::mutex mutex;
    std::map<std::string, Player> players;
    std::set<std::pair<std::string, std::string>> friendships; // both orders stored
    std::set<std::pair<std::string, std::string>> requests;    // (from, to)
    std::map<std::pair<std::string, std::string>, std::vector<Message>> conversations; // sorted pair
    std::map<std::pair<std::string, std::string>, std::uint64_t> read_through;          // (reader, other)
    std::mt19937 random { std::random_device {}() };

    Player& player(std::string const& id)
    {
        auto& p = players[id];
        p.id = id;
        return p;
    }

    Player& create_profile(std::string const& id, std::string const& avatar, std::string const& name)
    {
        auto& p = player(id);
        if (!p.has_profile) {
            p.has_profile = true;
            p.code = new_code();
            p.created_at = now_ms() / 1000;
        }
        p.avatar = avatar;
        p.name = name;
        return p;
    }

    std::string new_code()
    {
        while (true) {
            std::string code;
            for (int i = 0; i < 8; ++i)
                code += code_alphabet[std::uniform_int_distribution<std::size_t>(0, code_alphabet.size() - 1)(random)];
            if (!find_by_code(code))
                return code;
        }
    }

    Player* find_by_code(std::string const& code)
    {
        for (auto& [id, p] : players)
            if (p.has_profile && p.code == code)
                return &p;
        return nullptr;
    }

    bool are_friends(std::string const& a, std::string const& b) const { return friendships.count({ a, b }) > 0; }

    static std::pair<std::string, std::string> conversation(std::string const& a, std::string const& b) { return std::minmax(a, b); }

    bool online(Player const& p) const
    {
        auto now = now_ms();
        return std::any_of(p.sessions.begin(), p.sessions.end(), [&](auto const& s) { return now - s.second < online_window_ms; });
    }

    std::string state(std::string const& viewer, std::string const& other) const
    {
        if (are_friends(viewer, other))
            return "friend";
        if (requests.count({ other, viewer }))
            return "incoming";
        if (requests.count({ viewer, other }))
            return "outgoing";
        return {};
    }

    // A player as `viewer` may see them; the audiences hide activity and statistics from non-friends.
    Json view(Player const& p, std::string const& viewer) const
    {
        bool self = p.id == viewer;
        bool friends = self || are_friends(viewer, p.id);
        bool on = online(p);
        Json out = { { "id", p.id }, { "code", p.code }, { "name", p.name }, { "avatar", p.avatar }, { "online", on },
                     { "last_seen", p.last_seen_ms / 1000 }, { "created_at", p.created_at } };
        bool activity_visible = friends || p.preferences["activity_audience"] == "public";
        out["activity_visible"] = activity_visible;
        if (activity_visible && on)
            out["activity"] = "In the launcher";
        bool stats_visible = friends || p.preferences["stats_audience"] == "public";
        out["stats_visible"] = stats_visible;
        if (stats_visible)
            out["stats"] = { { "seconds", 0 }, { "mined", 0 }, { "placed", 0 }, { "distance", 0 }, { "achievements", 0 }, { "planets", Json::array() } };
        Json cosmetics = Json::object();
        for (auto key : { "title", "badge" })
            if (auto id = p.selected[key].get<std::string>(); !id.empty())
                cosmetics[key] = { { "name", catalog[id]["name"] } };
        for (auto key : { "icon_border", "profile_border" })
            if (auto id = p.selected[key].get<std::string>(); !id.empty())
                cosmetics[key] = { { "id", id } };
        out["cosmetics"] = cosmetics;
        if (auto relation = state(viewer, p.id); !relation.empty())
            out["state"] = relation;
        if (self) {
            out["selected"] = p.selected;
            out["preferences"] = p.preferences;
        }
        return out;
    }

    Json snapshot(std::string const& viewer)
    {
        Json friends = Json::array(), pending = Json::array();
        for (auto const& [id, p] : players) {
            if (id == viewer || !p.has_profile)
                continue;
            auto relation = state(viewer, id);
            if (relation == "friend")
                friends.push_back(view(p, viewer));
            else if (!relation.empty())
                pending.push_back(view(p, viewer));
        }
        return { { "self", view(players.at(viewer), viewer) }, { "friends", friends }, { "requests", pending }, { "catalog", catalog } };
    }

    Json entries(std::string const& viewer)
    {
        Json list = Json::array();
        for (auto const& [id, p] : players)
            if (id != viewer && p.has_profile && !state(viewer, id).empty())
                list.push_back(view(p, viewer));
        return list;
    }

    void befriend(std::string const& a, std::string const& b)
    {
        requests.erase({ a, b });
        requests.erase({ b, a });
        friendships.insert({ a, b });
        friendships.insert({ b, a });
    }

    Message& append(std::string const& from, std::string const& to, std::string const& body, std::string const& nonce)
    {
        auto& messages = conversations[conversation(from, to)];
        messages.push_back({ messages.empty() ? 1 : messages.back().id + 1, from, body, now_ms(), nonce });
        return messages.back();
    }

    bool load_seed(Json const& seed);
};

Json to_json(Message const& m)
{
    return { { "id", m.id }, { "sender", m.sender }, { "body", m.body }, { "sent_at", m.sent_at } };
}

// A seed names players by "id" or by the device identity the sign-in stand-in is given.
std::string seed_player(Json const& entry)
{
    if (entry.contains("device"))
        return player_of_device(entry["device"].get<std::string>());
    return entry["id"].get<std::string>();
}

bool Service::load_seed(Json const& seed)
{
    std::map<std::string, std::string> by_name; // seed handle -> player id
    for (auto const& entry : seed.value("players", Json::array())) {
        auto id = seed_player(entry);
        auto& p = create_profile(id, entry.value("avatar", "grass"), entry.value("name", ""));
        if (entry.contains("code"))
            p.code = entry["code"].get<std::string>();
        if (entry.contains("online"))
            p.sessions["seed"] = p.last_seen_ms = now_ms();
        by_name[entry.value("handle", id)] = id;
    }
    auto resolve = [&](Json const& handle) { return by_name.count(handle.get<std::string>()) ? by_name[handle.get<std::string>()] : handle.get<std::string>(); };
    for (auto const& pair : seed.value("friends", Json::array()))
        befriend(resolve(pair[0]), resolve(pair[1]));
    for (auto const& pair : seed.value("requests", Json::array()))
        requests.insert({ resolve(pair[0]), resolve(pair[1]) });
    for (auto const& m : seed.value("messages", Json::array()))
        append(resolve(m["from"]), resolve(m["to"]), m["body"].get<std::string>(), "");
    return true;
}

void answer(httplib::Response& response, int status, Json const& body)
{
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

void error(httplib::Response& response, int status, std::string const& text)
{
    answer(response, status, { { "error", text } });
}

bool is_identity(std::string const& text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string normalised_code(std::string const& text)
{
    std::string code;
    for (unsigned char c : text)
        if (std::isalnum(c))
            code += static_cast<char>(std::toupper(c));
    return code;
}

struct Call {
    Service& service;
    httplib::Request const& request;
    httplib::Response& response;
    std::string me;
    Json body;
};

// Every route: the caller signed in, with a profile unless the route makes or reads one.
using Route = std::function<void(Call&)>;

httplib::Server::Handler guarded(std::shared_ptr<Service> service, bool needs_profile, Route route)
{
    return [service, needs_profile, route](httplib::Request const& request, httplib::Response& response) {
        auto header = request.get_header_value("Authorization");
        std::optional<std::string> me;
        if (header.starts_with("Bearer "))
            me = player_of_token(header.substr(7));
        if (!me || !is_identity(*me))
            return error(response, 401, "Sign in to Elvarane Friends again.");
        std::lock_guard lock(service->mutex);
        auto& player = service->player(*me);
        if (needs_profile && !player.has_profile)
            return error(response, 409, "Set up your Friends profile first.");
        Json body = Json::object();
        if (!request.body.empty()) {
            body = Json::parse(request.body, nullptr, false);
            if (body.is_discarded())
                return error(response, 400, "The request is not valid JSON.");
        }
        Call call { *service, request, response, *me, std::move(body) };
        route(call);
    };
}

std::string text(Json const& body, char const* key)
{
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

void messages_page(Call& c, std::string const& other)
{
    auto& all = c.service.conversations[Service::conversation(c.me, other)];
    std::vector<Message const*> chosen;
    bool more = false;
    if (c.request.has_param("after")) {
        auto after = std::stoull(c.request.get_param_value("after"));
        for (auto const& m : all)
            if (m.id > after) {
                if (chosen.size() == page_size) {
                    more = true;
                    break;
                }
                chosen.push_back(&m);
            }
    } else {
        auto before = c.request.has_param("before") ? std::stoull(c.request.get_param_value("before")) : UINT64_MAX;
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->id < before) {
                if (chosen.size() == page_size) {
                    more = true;
                    break;
                }
                chosen.insert(chosen.begin(), &*it);
            }
    }
    Json list = Json::array();
    for (auto const* m : chosen)
        list.push_back(to_json(*m));
    answer(c.response, 200, { { "messages", list }, { "more", more } });
}

}

bool add_friends_routes(httplib::Server& server, std::optional<std::filesystem::path> const& seed)
{
    auto service = std::make_shared<Service>();
    if (seed) {
        std::ifstream file(*seed);
        auto document = Json::parse(file, nullptr, false);
        if (!file || document.is_discarded() || !service->load_seed(document))
            return false;
    }

    server.Put("/v1/launcher/presence", guarded(service, true, [](Call& c) {
        auto& p = c.service.player(c.me);
        p.sessions[text(c.body, "session")] = p.last_seen_ms = now_ms();
        answer(c.response, 200, { { "online", true } });
    }));
    server.Delete("/v1/launcher/presence", guarded(service, false, [](Call& c) {
        auto& p = c.service.player(c.me);
        auto session = text(c.body, "session");
        p.sessions.erase(session);
        p.signed_off.push_back(session);
        answer(c.response, 200, Json::object());
    }));
    server.Put("/v1/profile", guarded(service, false, [](Call& c) {
        auto& p = c.service.player(c.me);
        if (!p.has_profile || c.body.value("replace", false))
            c.service.create_profile(c.me, text(c.body, "avatar").empty() ? "grass" : text(c.body, "avatar"), text(c.body, "name"));
        answer(c.response, 200, { { "profile", c.service.view(p, c.me) } });
    }));
    server.Get("/v1/friends", guarded(service, false, [](Call& c) {
        auto& p = c.service.player(c.me);
        if (!p.has_profile)
            return answer(c.response, 200, { { "profile", nullptr } });
        answer(c.response, 200, { { "profile", c.service.view(p, c.me) }, { "social", c.service.snapshot(c.me) } });
    }));
    server.Get("/v1/profiles/search", guarded(service, true, [](Call& c) {
        auto lower = [](std::string s) {
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
            return s;
        };
        auto wanted = lower(c.request.get_param_value("name"));
        Json matches = Json::array();
        for (auto const& [id, p] : c.service.players)
            if (id != c.me && p.has_profile && !p.name.empty() && !wanted.empty() && lower(p.name).find(wanted) != std::string::npos)
                matches.push_back(c.service.view(p, c.me));
        answer(c.response, 200, { { "matches", matches } });
    }));
    server.Get(R"(/v1/profiles/([^/]+))", guarded(service, true, [](Call& c) {
        auto target = c.request.matches[1].str();
        Player* found = is_identity(target) ? (c.service.players.count(target) && c.service.players[target].has_profile ? &c.service.players[target] : nullptr)
                                            : c.service.find_by_code(normalised_code(target));
        if (!found)
            return error(c.response, 404, "No player has that friend code.");
        answer(c.response, 200, { { "detail", c.service.view(*found, c.me) } });
    }));
    server.Post("/v1/requests", guarded(service, true, [](Call& c) {
        auto* target = c.service.find_by_code(normalised_code(text(c.body, "code")));
        if (!target)
            return error(c.response, 404, "No player has that friend code.");
        if (target->id == c.me)
            return error(c.response, 400, "That is your own friend code.");
        std::string message;
        if (c.service.are_friends(c.me, target->id))
            message = "You are already friends.";
        else if (c.service.requests.count({ target->id, c.me })) {
            c.service.befriend(c.me, target->id);
            message = "You are now friends.";
        } else {
            c.service.requests.insert({ c.me, target->id });
            message = "Friend request sent.";
        }
        answer(c.response, 200, { { "message", message } });
    }));
    server.Post(R"(/v1/friends/([0-9a-f]{32})/accept)", guarded(service, true, [](Call& c) {
        auto other = c.request.matches[1].str();
        if (!c.service.requests.count({ other, c.me }))
            return error(c.response, 404, "That friend request is no longer open.");
        c.service.befriend(c.me, other);
        answer(c.response, 200, { { "entries", c.service.entries(c.me) } });
    }));
    server.Delete(R"(/v1/friends/([0-9a-f]{32}))", guarded(service, true, [](Call& c) {
        auto other = c.request.matches[1].str();
        c.service.friendships.erase({ c.me, other });
        c.service.friendships.erase({ other, c.me });
        c.service.requests.erase({ c.me, other });
        c.service.requests.erase({ other, c.me });
        answer(c.response, 200, { { "entries", c.service.entries(c.me) } });
    }));
    server.Put("/v1/profile/settings", guarded(service, true, [](Call& c) {
        auto& p = c.service.player(c.me);
        auto name = text(c.body, "name");
        if (name.size() > 24 * 4)
            return error(c.response, 400, "Names are at most 24 characters.");
        for (auto key : { "title", "badge", "icon_border", "profile_border" }) {
            auto id = text(c.body, key);
            if (!id.empty() && !(catalog.contains(id) && catalog[id]["unlocked"].get<bool>()))
                return error(c.response, 400, "That item is locked.");
        }
        for (auto key : { "activity_audience", "stats_audience" }) {
            auto audience = text(c.body, key);
            if (!audience.empty() && audience != "friends" && audience != "public")
                return error(c.response, 400, "Choose friends or public.");
        }
        p.name = name;
        if (!text(c.body, "avatar").empty())
            p.avatar = text(c.body, "avatar");
        for (auto key : { "title", "badge", "icon_border", "profile_border" })
            p.selected[key] = text(c.body, key);
        for (auto key : { "activity_audience", "stats_audience" })
            if (!text(c.body, key).empty())
                p.preferences[key] = text(c.body, key);
        answer(c.response, 200, { { "social", c.service.snapshot(c.me) } });
    }));
    server.Get("/v1/launcher/notifications", guarded(service, true, [](Call& c) {
        Json unread = Json::object();
        for (auto const& [key, messages] : c.service.conversations) {
            if (key.first != c.me && key.second != c.me)
                continue;
            auto other = key.first == c.me ? key.second : key.first;
            auto through = c.service.read_through[{ c.me, other }];
            auto count = std::count_if(messages.begin(), messages.end(), [&](Message const& m) { return m.sender == other && m.id > through; });
            if (count)
                unread[other] = count;
        }
        auto incoming = std::count_if(c.service.requests.begin(), c.service.requests.end(), [&](auto const& r) { return r.second == c.me; });
        answer(c.response, 200, { { "unread", unread }, { "incoming", incoming } });
    }));
    auto conversation_route = [service](auto handler) {
        return guarded(service, true, [handler](Call& c) {
            auto other = c.request.matches[1].str();
            if (!c.service.are_friends(c.me, other))
                return error(c.response, 403, "You can only message friends.");
            handler(c, other);
        });
    };
    server.Get(R"(/v1/messages/([0-9a-f]{32}))", conversation_route([](Call& c, std::string const& other) { messages_page(c, other); }));
    server.Post(R"(/v1/messages/([0-9a-f]{32}))", conversation_route([](Call& c, std::string const& other) {
        auto body = text(c.body, "body"), nonce = text(c.body, "nonce");
        if (body.empty() || body.size() > 500 * 4)
            return error(c.response, 400, "Messages are 1 to 500 characters.");
        auto& messages = c.service.conversations[Service::conversation(c.me, other)];
        // A repeated send (same nonce) answers the message stored the first time.
        for (auto const& m : messages)
            if (!nonce.empty() && m.nonce == nonce && m.sender == c.me)
                return answer(c.response, 200, { { "message", to_json(m) } });
        answer(c.response, 200, { { "message", to_json(c.service.append(c.me, other, body, nonce)) } });
    }));
    server.Put(R"(/v1/messages/([0-9a-f]{32}))", conversation_route([](Call& c, std::string const& other) {
        auto& through = c.service.read_through[{ c.me, other }];
        if (c.body.contains("through") && c.body["through"].is_number_unsigned())
            through = std::max(through, c.body["through"].get<std::uint64_t>());
        answer(c.response, 200, { { "through", through } });
    }));
    // For tests and the demo: who reports presence and which runs signed off. No sign-in needed.
    server.Get("/dev/state", [service](httplib::Request const&, httplib::Response& response) {
        std::lock_guard lock(service->mutex);
        Json players = Json::object();
        for (auto const& [id, p] : service->players) {
            Json sessions = Json::object();
            for (auto const& [session, at] : p.sessions)
                sessions[session] = at;
            players[id] = { { "profile", p.has_profile }, { "name", p.name }, { "code", p.code }, { "online", service->online(p) },
                            { "sessions", sessions }, { "signed_off", p.signed_off } };
        }
        answer(response, 200, { { "players", players } });
    });
    return true;
}

}
