#include "models/settings/analysis_options.h"

#include <algorithm>
#include <functional>

namespace keld {

std::string_view debug_name(AnalysisOrder v) {
  return v == AnalysisOrder::Linear ? "Linear" : "Nonlinear";
}

std::string_view debug_name(RigidStrategy v) {
  return v == RigidStrategy::LinearMpc ? "LinearMpc" : "RigidMember";
}

std::string_view debug_name(ResultComponent v) {
  static constexpr std::array<std::string_view, 14> names{
      "Fx", "Fy", "Fz", "Mx", "My", "Mz", "Bw", "Dx", "Dy", "Dz", "Rx", "Ry", "Rz", "Warp"};
  return names[static_cast<std::size_t>(v)];
}

std::string_view debug_name(LimitState v) {
  return json::Enum<LimitState>::names[static_cast<std::size_t>(v)];
}

bool AnalysisOptions::emits(ResultBlock block) const {
  if (result_requests.has_value()) return false;
  if (!result_filter.has_value()) return true;
  return std::ranges::find(*result_filter, block) != result_filter->end();
}

NonlinearMethod nonlinear_method(const AnalysisOptions& options) {
  return options.nonlinear_method.value_or(NonlinearMethod::Corotational);
}

}  // namespace keld

namespace keld::json {

namespace {

// ---- values taken in whole ------------------------------------------------
//
// A tagged selector may name its variant after the variant's field, so the
// other keys are read into `Content` first and interpreted once the tag is
// known. Errors found while interpreting are reported where the reader then
// stands: right after the selector's closing brace or bracket.

struct Content {
  enum class Type : std::uint8_t { Null, Bool, Number, String, Seq, Map };
  Type type = Type::Null;
  bool boolean = false;
  Number number;
  std::string text;
  std::vector<Content> items;                             // Seq
  std::vector<std::pair<std::string, Content>> entries;   // Map, in input order
};

// The found part of a type error about a value taken in whole; null reads as
// the unit value there.
std::string describe(const Content& c) {
  switch (c.type) {
    case Content::Type::Null: return "unit value";
    case Content::Type::Bool: return c.boolean ? "boolean `true`" : "boolean `false`";
    case Content::Type::Number: return c.number.describe();
    case Content::Type::String: return describe_string(c.text);
    case Content::Type::Seq: return "sequence";
    case Content::Type::Map: return "map";
  }
  return {};
}

bool type_error(Reader& r, const Content& c, std::string_view expecting) {
  return r.fail_here("invalid type: " + describe(c) + ", expected " + std::string(expecting));
}

// Recursion is bounded by the reader's nesting limit (`enter` fails at 128
// levels).
bool read_content(Reader& r, Content& out) {
  const int c = r.peek_ws();
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  switch (c) {
    case 'n': {
      bool is_null = false;
      out.type = Content::Type::Null;
      return r.read_null(is_null);
    }
    case 't':
    case 'f':
      out.type = Content::Type::Bool;
      return r.read_bool(out.boolean);
    case '"':
      out.type = Content::Type::String;
      return r.read_string(out.text);
    case '[': {
      out.type = Content::Type::Seq;
      if (!r.enter()) return false;
      bool first = true;
      for (;;) {
        bool more = false;
        if (!r.next_element(more, first)) return false;
        if (!more) break;
        if (!read_content(r, out.items.emplace_back())) return false;
      }
      return r.end_array();
    }
    case '{': {
      out.type = Content::Type::Map;
      if (!r.enter()) return false;
      bool first = true;
      for (;;) {
        bool more = false;
        if (!r.next_key(more, first)) return false;
        if (!more) break;
        std::string_view key;
        if (!r.parse_key(key)) return false;
        auto& entry = out.entries.emplace_back(std::string(key), Content{});
        if (!r.parse_colon() || !read_content(r, entry.second)) return false;
      }
      return r.end_object();
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        out.type = Content::Type::Number;
        return r.parse_number(out.number);
      }
      return r.fail_peek("expected value");
  }
}

bool u32_from(Reader& r, const Content& c, std::uint32_t& out) {
  if (c.type == Content::Type::Number) {
    const Number& n = c.number;
    if (n.kind == Number::Kind::U64 && n.u <= 0xFFFFFFFFu) {
      out = static_cast<std::uint32_t>(n.u);
      return true;
    }
    if (n.kind != Number::Kind::F64) return r.invalid_value(n.describe(), "u32");
  }
  return type_error(r, c, "u32");
}

bool ids_from(Reader& r, const Content& c, std::vector<std::uint32_t>& out) {
  if (c.type != Content::Type::Seq) return type_error(r, c, "a sequence");
  out.clear();
  for (const Content& item : c.items) {
    if (!u32_from(r, item, out.emplace_back())) return false;
  }
  return true;
}

bool text_from(Reader& r, const Content& c, std::string& out) {
  if (c.type != Content::Type::String) return type_error(r, c, "a string");
  out = c.text;
  return true;
}

// ---- tagged unions --------------------------------------------------------

constexpr std::array<std::string_view, 7> kEntityNames{
    "AllMembers", "Members", "MemberSets", "MemberClassification", "AllPlates", "PlateSurfaces", "PlateElements"};
constexpr std::array<std::string_view, 2> kNodeNames{"Nodes", "NodesOfMembers"};

// The variant and what stood beside its tag: the other keys (object form) or
// the elements after the tag (array form).
struct Tagged {
  std::size_t variant = 0;
  bool array_form = false;
  Content rest;
};

bool missing_tag(Reader& r) { return r.fail_here("missing field `type`"); }

template <std::size_t N>
bool match_tag(Reader& r, std::string_view name, const std::array<std::string_view, N>& names, std::size_t& out) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) {
      out = i;
      return true;
    }
  }
  return r.fail_here("unknown variant `" + std::string(name) + "`, expected " + name_list(names.data(), N));
}

// In the text the tag is a variant name, nothing else.
template <std::size_t N>
bool tag_from_text(Reader& r, const std::array<std::string_view, N>& names, std::size_t& out) {
  const int c = r.peek_ws();
  if (c == '"') {
    std::string name;
    return r.read_string(name) && match_tag(r, name, names, out);
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.invalid_type("variant identifier");
}

template <std::size_t N>
bool tagged_from_text(Reader& r, const std::array<std::string_view, N>& names, std::string_view expecting,
                      Tagged& out) {
  const int c = r.peek_ws();
  if (c == '{') {
    if (!r.enter()) return false;
    out.rest.type = Content::Type::Map;
    bool seen = false;
    bool first = true;
    for (;;) {
      bool more = false;
      if (!r.next_key(more, first)) return false;
      if (!more) break;
      std::string_view key;
      if (!r.parse_key(key)) return false;
      if (key == "type") {
        if (seen) {
          r.peek_ws();
          return r.fail_here("duplicate field `type`");
        }
        seen = true;
        if (!r.parse_colon() || !tag_from_text(r, names, out.variant)) return false;
        continue;
      }
      auto& entry = out.rest.entries.emplace_back(std::string(key), Content{});
      if (!r.parse_colon() || !read_content(r, entry.second)) return false;
    }
    if (!r.end_object()) return false;
    return seen || missing_tag(r);
  }
  if (c == '[') {
    if (!r.enter()) return false;
    out.array_form = true;
    out.rest.type = Content::Type::Seq;
    bool first = true;
    bool more = false;
    if (!r.next_element(more, first)) return false;
    if (!more) return r.end_array() && missing_tag(r);
    if (!tag_from_text(r, names, out.variant)) return false;
    for (;;) {
      if (!r.next_element(more, first)) return false;
      if (!more) break;
      if (!read_content(r, out.rest.items.emplace_back())) return false;
    }
    return r.end_array();
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.invalid_type(expecting);
}

// Inside a value taken in whole, the tag may also be the variant's index.
template <std::size_t N>
bool tag_from_content(Reader& r, const Content& c, const std::array<std::string_view, N>& names, std::size_t& out) {
  if (c.type == Content::Type::String) return match_tag(r, c.text, names, out);
  if (c.type == Content::Type::Number && c.number.kind == Number::Kind::U64) {
    if (c.number.u < N) {
      out = static_cast<std::size_t>(c.number.u);
      return true;
    }
    return r.invalid_value(c.number.describe(), "variant index 0 <= i < " + std::to_string(N));
  }
  return type_error(r, c, "variant identifier");
}

template <std::size_t N>
bool tagged_from_content(Reader& r, const Content& c, const std::array<std::string_view, N>& names,
                         std::string_view expecting, Tagged& out) {
  if (c.type == Content::Type::Map) {
    out.rest.type = Content::Type::Map;
    bool seen = false;
    for (const auto& [key, value] : c.entries) {
      if (key == "type") {
        if (seen) return r.fail_here("duplicate field `type`");
        seen = true;
        if (!tag_from_content(r, value, names, out.variant)) return false;
      } else {
        out.rest.entries.emplace_back(key, value);
      }
    }
    return seen || missing_tag(r);
  }
  if (c.type == Content::Type::Seq) {
    if (c.items.empty()) return missing_tag(r);
    out.array_form = true;
    out.rest.type = Content::Type::Seq;
    if (!tag_from_content(r, c.items.front(), names, out.variant)) return false;
    out.rest.items.assign(c.items.begin() + 1, c.items.end());
    return true;
  }
  return type_error(r, c, expecting);
}

// A variant without a field: keys beside the tag are ignored; the array form
// may hold nothing after the tag.
bool unit_variant(Reader& r, const Tagged& t) {
  if (t.array_form && !t.rest.items.empty()) return r.invalid_length(t.rest.items.size(), "0 elements in sequence");
  return true;
}

// A variant with one field `field`: required, at most once; other keys are
// ignored. In the array form it is the one element after the tag.
bool field_variant(Reader& r, const Tagged& t, std::string_view union_name, std::string_view variant_name,
                   std::string_view field, const std::function<bool(const Content&)>& read) {
  if (t.array_form) {
    if (t.rest.items.empty()) {
      return r.invalid_length(0, "struct variant " + std::string(union_name) + "::" + std::string(variant_name) +
                                     " with 1 element");
    }
    if (!read(t.rest.items.front())) return false;
    if (t.rest.items.size() > 1) return r.invalid_length(t.rest.items.size(), "1 element in sequence");
    return true;
  }
  bool seen = false;
  for (const auto& [key, value] : t.rest.entries) {
    if (key != field) continue;
    if (seen) return r.fail_here("duplicate field `" + std::string(field) + "`");
    seen = true;
    if (!read(value)) return false;
  }
  return seen || r.fail_here("missing field `" + std::string(field) + "`");
}

bool entity_from_tagged(Reader& r, const Tagged& t, EntitySelector& out) {
  using Kind = EntitySelector::Kind;
  out = EntitySelector{};
  out.kind = static_cast<Kind>(t.variant);
  const std::string_view name = kEntityNames[t.variant];
  switch (out.kind) {
    case Kind::AllMembers:
    case Kind::AllPlates: return unit_variant(r, t);
    case Kind::MemberClassification:
      return field_variant(r, t, "EntitySelector", name, "value",
                           [&](const Content& c) { return text_from(r, c, out.value); });
    case Kind::Members:
    case Kind::MemberSets:
    case Kind::PlateSurfaces:
    case Kind::PlateElements:
      return field_variant(r, t, "EntitySelector", name, "ids",
                           [&](const Content& c) { return ids_from(r, c, out.ids); });
  }
  return false;
}

constexpr std::string_view kEntityExpecting = "internally tagged enum EntitySelector";

bool entity_from_content(Reader& r, const Content& c, EntitySelector& out) {
  Tagged t;
  return tagged_from_content(r, c, kEntityNames, kEntityExpecting, t) && entity_from_tagged(r, t, out);
}

bool members_from(Reader& r, const Content& c, std::vector<EntitySelector>& out) {
  if (c.type != Content::Type::Seq) return type_error(r, c, "a sequence");
  out.clear();
  for (const Content& item : c.items) {
    if (!entity_from_content(r, item, out.emplace_back())) return false;
  }
  return true;
}

void write_ids(Writer& w, const std::vector<std::uint32_t>& ids) { Codec<std::vector<std::uint32_t>>::write(w, ids); }

}  // namespace

bool Codec<EntitySelector>::read(Reader& r, EntitySelector& out) {
  Tagged t;
  return tagged_from_text(r, kEntityNames, kEntityExpecting, t) && entity_from_tagged(r, t, out);
}

void Codec<EntitySelector>::write(Writer& w, const EntitySelector& v) {
  using Kind = EntitySelector::Kind;
  bool first = true;
  w.begin_object();
  w.key("type", first);
  w.string(kEntityNames[static_cast<std::size_t>(v.kind)]);
  switch (v.kind) {
    case Kind::AllMembers:
    case Kind::AllPlates: break;
    case Kind::MemberClassification:
      w.key("value", first);
      w.string(v.value);
      break;
    case Kind::Members:
    case Kind::MemberSets:
    case Kind::PlateSurfaces:
    case Kind::PlateElements:
      w.key("ids", first);
      write_ids(w, v.ids);
      break;
  }
  w.end_object();
}

bool Codec<NodeSelector>::read(Reader& r, NodeSelector& out) {
  Tagged t;
  if (!tagged_from_text(r, kNodeNames, "internally tagged enum NodeSelector", t)) return false;
  out = NodeSelector{};
  out.kind = static_cast<NodeSelector::Kind>(t.variant);
  if (out.kind == NodeSelector::Kind::Nodes) {
    return field_variant(r, t, "NodeSelector", "Nodes", "ids",
                         [&](const Content& c) { return ids_from(r, c, out.ids); });
  }
  return field_variant(r, t, "NodeSelector", "NodesOfMembers", "members",
                       [&](const Content& c) { return members_from(r, c, out.members); });
}

void Codec<NodeSelector>::write(Writer& w, const NodeSelector& v) {
  bool first = true;
  w.begin_object();
  w.key("type", first);
  w.string(kNodeNames[static_cast<std::size_t>(v.kind)]);
  if (v.kind == NodeSelector::Kind::Nodes) {
    w.key("ids", first);
    write_ids(w, v.ids);
  } else {
    w.key("members", first);
    Codec<std::vector<EntitySelector>>::write(w, v.members);
  }
  w.end_object();
}

bool Tuple3Codec::read(Reader& r, std::array<double, 3>& out) {
  static constexpr std::string_view expecting = "a tuple of size 3";
  if (!r.open_array(expecting)) return false;
  bool first = true;
  for (std::size_t i = 0; i < 3; ++i) {
    bool more = false;
    if (!r.next_element(more, first)) return false;
    if (!more) return r.end_array() && r.invalid_length(i, expecting);
    if (!r.read_f64(out[i])) return false;
  }
  return r.end_array();
}

void Tuple3Codec::write(Writer& w, const std::array<double, 3>& v) {
  w.begin_array();
  for (std::size_t i = 0; i < 3; ++i) {
    if (i != 0) w.comma();
    w.f64(v[i]);
  }
  w.end_array();
}

}  // namespace keld::json
