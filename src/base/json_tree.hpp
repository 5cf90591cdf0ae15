// Small documents read into nlohmann's own tree (window state, command arguments, bridge messages).
// Its parser builds and frees the tree recursively, so a deeply nested text would overflow the
// stack: the nesting is measured first and refused past the strict reader's limit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "base/json.hpp"

namespace base::json {

// "recursion limit exceeded at line L column C" for the first bracket past the limit, if any.
std::optional<Error> nesting_fault_in(std::string_view text);

// nlohmann's lexer takes a NUL byte for the end of the input, and a raw NUL is invalid anywhere in
// a document, so one the parser accepted ended it early. The readers parse the text again with that
// NUL marked by another control byte, to have it described as the trailing byte it is: the marked
// copy, when the text holds a NUL; and the description with the NUL put back in place of the mark.
std::optional<std::string> with_nul_marked(std::string_view text);
std::string nul_in_place_of_marker(std::string message);

// The parsed tree, or the parser's description of the fault.
template<typename Tree = nlohmann::json>
Expected<Tree> parse_tree(std::string_view text)
{
    if (auto fault = nesting_fault_in(text))
        return tl::make_unexpected(std::move(*fault));
    try {
        auto tree = Tree::parse(text);
        if (auto marked = with_nul_marked(text))
            return tl::make_unexpected(nul_in_place_of_marker(parse_tree<Tree>(*marked).error()));
        return tree;
    } catch (typename Tree::exception const& error) {
        return tl::make_unexpected(std::string(error.what()));
    }
}

}
