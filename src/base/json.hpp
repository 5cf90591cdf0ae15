// Strict JSON reading for our own formats: every value remembers where it ends, so decoders can
// say what is wrong and where ("missing field `full` at line 3 column 5"). Repeated keys are kept
// so that each decoder decides whether they are an error.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "base/json_node.hpp"
#include "base/semver.hpp"

namespace base::json {

// A description of the fault, ending with its line and column.
using Error = std::string;

template<typename T>
using Expected = tl::expected<T, Error>;

class Document;

class Value {
public:
    Value(Node const& node, Document const& document)
        : m_node(&node)
        , m_document(&document)
    {
    }

    Node const& node() const { return *m_node; }
    Document const& document() const { return *m_document; }
    bool is_null() const { return m_node->kind == Node::Kind::null; }

    Expected<std::string> string() const;
    Expected<std::uint64_t> u64() const;
    Expected<std::uint32_t> u32() const;
    Expected<bool> boolean() const;
    // A string holding a Semantic Versioning 2.0.0 version; the parser's fault, at this value.
    Expected<base::Version> version() const;
    Expected<std::vector<Value>> array() const;

    // An error at the end of this value: "<what> at line L column C".
    Error error(std::string_view what) const;
    // "invalid type: string \"x\", expected <expected>" at this value.
    Error invalid_type(std::string_view expected) const;

private:
    Node const* m_node;
    Document const* m_document;
    friend class Fields;
};

// The named fields of an object, or of an array holding the values in a fixed order where a
// format allows objects written that way.
class Fields {
public:
    // `names` lists the fields in their positional order; `shape` names the type for messages
    // ("struct Release"). Repeated keys are refused unless `allow_repeats`.
    static Expected<Fields> read(Value const& value, std::span<std::string_view const> names,
                                 std::string_view shape, bool array_form_allowed, bool allow_repeats = false);

    std::optional<Value> find(std::string_view name) const;
    // Present and not null, or an error naming the field at the end of the object.
    Expected<Value> required(std::string_view name) const;
    // Absent or null gives nothing.
    std::optional<Value> optional(std::string_view name) const;
    // True when some key occurs more than once.
    bool has_repeats() const;

    Value const& whole() const { return m_value; }

private:
    explicit Fields(Value value)
        : m_value(value)
    {
    }
    Value m_value;
    std::vector<std::pair<std::string_view, Node const*>> m_fields;
};

class Document {
public:
    // Parses one JSON value followed by nothing but whitespace.
    static Expected<Document> parse(std::string_view bytes);
    // The two readers behind `parse`, which build the same tree from what both accept: the fast
    // one gives nothing for a document it does not accept, the thorough one (nlohmann's parser)
    // describes the fault in that parser's words.
    static std::optional<Document> parse_fast(std::string_view bytes);
    static Expected<Document> parse_thorough(std::string_view bytes);

    Value root() const { return Value(m_root, *this); }
    std::string where(std::size_t offset) const;

private:
    explicit Document(std::string_view bytes);

    Node m_root;
    std::vector<std::size_t> m_line_starts;
};

std::string quote(std::string_view text);

}
