#include "base/json.hpp"
#include "base/json_fast.hpp"
#include "base/json_tree.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include <nlohmann/json.hpp>

namespace base::json {
namespace {

// The parser copies the iterators it is given; each copy reports how far it has read to one
// shared position, which the tree builder reads to place values in the text.
struct TrackingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = char const*;
    using reference = char const&;

    char const* at;
    char const** read_up_to;

    reference operator*() const { return *at; }
    TrackingIterator& operator++()
    {
        *read_up_to = ++at;
        return *this;
    }
    TrackingIterator operator++(int)
    {
        auto before = *this;
        ++*this;
        return before;
    }
    bool operator==(TrackingIterator const& other) const { return at == other.at; }
};

class TreeBuilder {
public:
    using json = nlohmann::json;

    TreeBuilder(std::string_view source, char const* const& read_up_to)
        : m_source(source)
        , m_read_up_to(read_up_to)
    {
    }

    bool null() { return scalar(Node {}); }
    bool boolean(bool value)
    {
        Node node;
        node.kind = Node::Kind::boolean;
        node.boolean = value;
        return scalar(std::move(node));
    }
    bool number_integer(json::number_integer_t value)
    {
        Node node;
        node.kind = Node::Kind::negative_number;
        node.negative_number = value;
        return number(std::move(node));
    }
    bool number_unsigned(json::number_unsigned_t value)
    {
        Node node;
        node.kind = Node::Kind::unsigned_number;
        node.unsigned_number = value;
        return number(std::move(node));
    }
    bool number_float(json::number_float_t value, json::string_t const&)
    {
        Node node;
        node.kind = Node::Kind::float_number;
        node.float_number = value;
        return number(std::move(node));
    }
    bool string(json::string_t& value)
    {
        Node node;
        node.kind = Node::Kind::string;
        node.text = std::move(value);
        return scalar(std::move(node));
    }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t)
    {
        if (too_deep())
            return false;
        Node node;
        node.kind = Node::Kind::object;
        m_stack.push_back(place(std::move(node)));
        return true;
    }
    bool key(json::string_t& key)
    {
        auto& members = m_stack.back()->members;
        members.push_back(Member { std::move(key), consumed(), {} });
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t)
    {
        if (too_deep())
            return false;
        Node node;
        node.kind = Node::Kind::array;
        m_stack.push_back(place(std::move(node)));
        return true;
    }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, std::string const&, nlohmann::detail::exception const& error)
    {
        // Keep the parser's description of the fault, in our own position format.
        std::string text = error.what();
        // The library's exception id ("[json.exception.out_of_range.406] ") is no part of it.
        if (text.starts_with("[json.exception.") && text.find("] ") != std::string::npos)
            text.erase(0, text.find("] ") + 2);
        auto column = text.find("column ");
        if (column != std::string::npos) {
            auto colon = text.find(": ", column);
            if (colon != std::string::npos)
                text = text.substr(colon + 2);
        }
        m_error = text;
        m_error_offset = position == 0 ? 0 : position - 1;
        return false;
    }

    Node take_root() { return std::move(m_root); }
    std::optional<std::string> const& error() const { return m_error; }
    std::size_t error_offset() const { return m_error_offset; }

private:
    // Stops the parse at the first bracket past the limit; the parser itself keeps no recursion.
    bool too_deep()
    {
        if (m_stack.size() < nesting_limit)
            return false;
        m_error = std::string(nesting_fault);
        m_error_offset = consumed() - 1;
        return true;
    }

    std::size_t consumed() const { return static_cast<std::size_t>(m_read_up_to - m_source.data()); }

    // The parser reads one character past a number before it knows the number has ended.
    bool number(Node node)
    {
        auto end = consumed();
        if (end > 0 && std::string_view("0123456789+-.eE").find(m_source[end - 1]) == std::string_view::npos)
            --end;
        node.end = end;
        place(std::move(node));
        return true;
    }

    bool scalar(Node node)
    {
        node.end = consumed();
        place(std::move(node));
        return true;
    }

    Node* place(Node node)
    {
        if (m_stack.empty()) {
            m_root = std::move(node);
            return &m_root;
        }
        auto* parent = m_stack.back();
        if (parent->kind == Node::Kind::array) {
            parent->items.push_back(std::move(node));
            return &parent->items.back();
        }
        parent->members.back().value = std::move(node);
        return &parent->members.back().value;
    }

    bool close()
    {
        m_stack.back()->end = consumed();
        m_stack.pop_back();
        return true;
    }

    std::string_view m_source;
    char const* const& m_read_up_to;
    Node m_root;
    std::vector<Node*> m_stack;
    std::optional<std::string> m_error;
    std::size_t m_error_offset = 0;
};

std::string_view kind_name(Node const& node)
{
    switch (node.kind) {
    case Node::Kind::null: return "null";
    case Node::Kind::boolean: return "boolean";
    case Node::Kind::unsigned_number:
    case Node::Kind::negative_number: return "integer";
    case Node::Kind::float_number: return "floating point";
    case Node::Kind::string: return "string";
    case Node::Kind::array: return "sequence";
    case Node::Kind::object: return "map";
    }
    return "value";
}

}

std::optional<Error> nesting_fault_in(std::string_view text)
{
    std::size_t depth = 0;
    std::size_t line = 1;
    std::size_t line_start = 0;
    bool in_string = false;
    bool escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
        case '"': in_string = true; break;
        case '\n':
            ++line;
            line_start = i + 1;
            break;
        case '[':
        case '{':
            if (++depth > nesting_limit)
                return std::string(nesting_fault) + " at line " + std::to_string(line) + " column "
                     + std::to_string(i + 1 - line_start);
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default: break;
        }
    }
    return std::nullopt;
}

std::optional<std::string> with_nul_marked(std::string_view text)
{
    auto nul = text.find('\0');
    if (nul == std::string_view::npos)
        return std::nullopt;
    std::string marked(text);
    marked[nul] = '\x01';
    return marked;
}

std::string nul_in_place_of_marker(std::string message)
{
    constexpr std::string_view marker = "<U+0001>";
    if (auto at = message.rfind(marker); at != std::string::npos)
        message.replace(at, marker.size(), "<U+0000>");
    return message;
}

std::string quote(std::string_view text)
{
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Document::Document(std::string_view bytes)
{
    m_line_starts.push_back(0);
    for (auto at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1))
        m_line_starts.push_back(at + 1);
}

Expected<Document> Document::parse(std::string_view bytes)
{
    if (auto document = parse_fast(bytes))
        return std::move(*document);
    return parse_thorough(bytes);
}

std::optional<Document> Document::parse_fast(std::string_view bytes)
{
    auto root = read_fast(bytes);
    if (!root)
        return std::nullopt;
    Document document(bytes);
    document.m_root = std::move(*root);
    return document;
}

Expected<Document> Document::parse_thorough(std::string_view bytes)
{
    Document document(bytes);
    char const* read_up_to = bytes.data();
    TreeBuilder builder(bytes, read_up_to);
    TrackingIterator first { bytes.data(), &read_up_to };
    TrackingIterator last { bytes.data() + bytes.size(), &read_up_to };
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(first, last, &builder);
    } catch (nlohmann::json::exception const& error) {
        return tl::make_unexpected(std::string(error.what()));
    }
    if (!ok) {
        auto what = builder.error().value_or("invalid JSON document");
        return tl::make_unexpected(what + document.where(builder.error_offset() + 1));
    }
    // Refused as the trailing byte it is, in the words any other control byte there gets.
    if (auto marked = with_nul_marked(bytes))
        return tl::make_unexpected(nul_in_place_of_marker(parse_thorough(*marked).error()));
    document.m_root = builder.take_root();
    return document;
}

std::string Document::where(std::size_t offset) const
{
    auto line = std::upper_bound(m_line_starts.begin(), m_line_starts.end(), offset == 0 ? 0 : offset - 1);
    auto line_number = static_cast<std::size_t>(line - m_line_starts.begin());
    auto column = offset - m_line_starts[line_number - 1];
    return " at line " + std::to_string(line_number) + " column " + std::to_string(column);
}

Error Value::error(std::string_view what) const
{
    return std::string(what) + m_document->where(m_node->end);
}

Error Value::invalid_type(std::string_view expected) const
{
    std::string found(kind_name(*m_node));
    switch (m_node->kind) {
    case Node::Kind::string: found += " " + quote(m_node->text); break;
    case Node::Kind::unsigned_number: found += " `" + std::to_string(m_node->unsigned_number) + "`"; break;
    case Node::Kind::negative_number: found += " `" + std::to_string(m_node->negative_number) + "`"; break;
    case Node::Kind::boolean: found += m_node->boolean ? " `true`" : " `false`"; break;
    case Node::Kind::float_number: found += " `" + nlohmann::json(m_node->float_number).dump() + "`"; break;
    default: break;
    }
    return error("invalid type: " + found + ", expected " + std::string(expected));
}

Expected<std::string> Value::string() const
{
    if (m_node->kind != Node::Kind::string)
        return tl::make_unexpected(invalid_type("a string"));
    return m_node->text;
}

Expected<std::uint64_t> Value::u64() const
{
    if (m_node->kind != Node::Kind::unsigned_number)
        return tl::make_unexpected(invalid_type("u64"));
    return m_node->unsigned_number;
}

Expected<std::uint32_t> Value::u32() const
{
    if (m_node->kind != Node::Kind::unsigned_number)
        return tl::make_unexpected(invalid_type("u32"));
    if (m_node->unsigned_number > std::numeric_limits<std::uint32_t>::max())
        return tl::make_unexpected(
            error("invalid value: integer `" + std::to_string(m_node->unsigned_number) + "`, expected u32"));
    return static_cast<std::uint32_t>(m_node->unsigned_number);
}

Expected<bool> Value::boolean() const
{
    if (m_node->kind != Node::Kind::boolean)
        return tl::make_unexpected(invalid_type("a boolean"));
    return m_node->boolean;
}

Expected<base::Version> Value::version() const
{
    auto text = TRY(string());
    auto parsed = base::Version::parse(text);
    if (!parsed)
        return tl::make_unexpected(error(parsed.error()));
    return *parsed;
}

Expected<std::vector<Value>> Value::array() const
{
    if (m_node->kind != Node::Kind::array)
        return tl::make_unexpected(invalid_type("a sequence"));
    std::vector<Value> values;
    values.reserve(m_node->items.size());
    for (auto const& item : m_node->items)
        values.emplace_back(item, *m_document);
    return values;
}

Expected<Fields> Fields::read(Value const& value, std::span<std::string_view const> names, std::string_view shape,
                              bool array_form_allowed, bool allow_repeats)
{
    Fields fields(value);
    auto const& node = value.node();
    if (node.kind == Node::Kind::array && array_form_allowed) {
        if (node.items.size() > names.size())
            return tl::make_unexpected(value.error("invalid length " + std::to_string(node.items.size())
                                                   + ", expected " + std::string(shape) + " with "
                                                   + std::to_string(names.size()) + " elements"));
        fields.m_fields.reserve(node.items.size());
        for (std::size_t i = 0; i < node.items.size(); ++i)
            fields.m_fields.emplace_back(names[i], &node.items[i]);
        return fields;
    }
    if (node.kind != Node::Kind::object)
        return tl::make_unexpected(value.invalid_type(shape));
    fields.m_fields.reserve(node.members.size());
    for (std::size_t i = 0; i < node.members.size(); ++i) {
        auto const& member = node.members[i];
        if (!allow_repeats) {
            for (std::size_t j = 0; j < i; ++j)
                if (node.members[j].key == member.key)
                    return tl::make_unexpected("duplicate field `" + member.key + "`"
                                               + value.m_document->where(member.key_end));
        }
        fields.m_fields.emplace_back(member.key, &member.value);
    }
    return fields;
}

std::optional<Value> Fields::find(std::string_view name) const
{
    for (auto const& [key, node] : m_fields)
        if (key == name)
            return Value(*node, *m_value.m_document);
    return std::nullopt;
}

Expected<Value> Fields::required(std::string_view name) const
{
    auto value = find(name);
    if (!value) {
        if (m_value.node().kind == Node::Kind::array)
            return tl::make_unexpected(m_value.error("invalid length " + std::to_string(m_fields.size())
                                                     + ", missing field `" + std::string(name) + "`"));
        return tl::make_unexpected(m_value.error("missing field `" + std::string(name) + "`"));
    }
    return *value;
}

std::optional<Value> Fields::optional(std::string_view name) const
{
    auto value = find(name);
    if (!value || value->is_null())
        return std::nullopt;
    return value;
}

bool Fields::has_repeats() const
{
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (m_fields[i].first == m_fields[j].first)
                return true;
    return false;
}

}
