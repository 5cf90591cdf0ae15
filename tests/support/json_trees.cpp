#include "support/json_trees.hpp"

#include <bit>
#include <cstdint>

namespace testing_support {
namespace {

using base::json::Node;

std::string both(auto const& a, auto const& b)
{
    return std::to_string(a) + " against " + std::to_string(b);
}

std::optional<std::string> difference_at(Node const& a, Node const& b, std::string const& where)
{
    auto differs = [&](std::string what) -> std::optional<std::string> {
        return "at " + (where.empty() ? std::string("the root") : where) + ": " + what;
    };
    if (a.kind != b.kind)
        return differs("kind " + both(static_cast<int>(a.kind), static_cast<int>(b.kind)));
    if (a.end != b.end)
        return differs("end " + both(a.end, b.end));
    switch (a.kind) {
    case Node::Kind::null: break;
    case Node::Kind::boolean:
        if (a.boolean != b.boolean)
            return differs("boolean " + both(a.boolean, b.boolean));
        break;
    case Node::Kind::unsigned_number:
        if (a.unsigned_number != b.unsigned_number)
            return differs("unsigned " + both(a.unsigned_number, b.unsigned_number));
        break;
    case Node::Kind::negative_number:
        if (a.negative_number != b.negative_number)
            return differs("integer " + both(a.negative_number, b.negative_number));
        break;
    case Node::Kind::float_number:
        if (std::bit_cast<std::uint64_t>(a.float_number) != std::bit_cast<std::uint64_t>(b.float_number))
            return differs("double bits " + both(std::bit_cast<std::uint64_t>(a.float_number),
                                                 std::bit_cast<std::uint64_t>(b.float_number)));
        break;
    case Node::Kind::string:
        if (a.text != b.text)
            return differs("text \"" + a.text + "\" against \"" + b.text + "\"");
        break;
    case Node::Kind::array:
        if (a.items.size() != b.items.size())
            return differs("items " + both(a.items.size(), b.items.size()));
        for (std::size_t i = 0; i < a.items.size(); ++i)
            if (auto found = difference_at(a.items[i], b.items[i], where + "[" + std::to_string(i) + "]"))
                return found;
        break;
    case Node::Kind::object:
        if (a.members.size() != b.members.size())
            return differs("members " + both(a.members.size(), b.members.size()));
        for (std::size_t i = 0; i < a.members.size(); ++i) {
            auto const& x = a.members[i];
            auto const& y = b.members[i];
            if (x.key != y.key)
                return differs("key " + std::to_string(i) + " \"" + x.key + "\" against \"" + y.key + "\"");
            if (x.key_end != y.key_end)
                return differs("key " + std::to_string(i) + " end " + both(x.key_end, y.key_end));
            if (auto found = difference_at(x.value, y.value, where + "." + x.key))
                return found;
        }
        break;
    }
    return std::nullopt;
}

}

std::optional<std::string> tree_difference(Node const& a, Node const& b)
{
    return difference_at(a, b, "");
}

}
