// The tree both JSON readers build: the fast one on its own, the thorough one behind the decoders'
// interface (json.hpp), which runs the fast one first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base::json {

// Deeper documents are refused: none of our formats nests more than a few levels, and a tree
// this shallow is built and freed well within the smallest thread stack we run on (512 KiB).
inline constexpr std::size_t nesting_limit = 128;
inline constexpr std::string_view nesting_fault = "recursion limit exceeded";

struct Member;

struct Node {
    enum class Kind { null, boolean, unsigned_number, negative_number, float_number, string, array, object };

    Kind kind = Kind::null;
    bool boolean = false;
    // The one number `kind` names; a large record holds hundreds of thousands of nodes.
    union {
        std::uint64_t unsigned_number = 0;
        std::int64_t negative_number;
        double float_number;
    };
    std::string text; // a string's content
    std::vector<Node> items;
    std::vector<Member> members; // in document order, repeated keys included
    std::size_t end = 0;         // byte offset just past the value
};

struct Member {
    std::string key;
    std::size_t key_end = 0;
    Node value;
};

}
