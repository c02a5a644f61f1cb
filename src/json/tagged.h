#pragma once
// Tagged unions: a choice among records, read and written by name.
//
// A union is an `std::variant` of its alternatives, declared once:
//
//   using EntitySelector = std::variant<AllMembers, Members, ...>;
//   template <> struct json::TaggedUnion<EntitySelector> {
//     static constexpr std::string_view name = "EntitySelector";
//     static constexpr std::string_view tag = "type";  // leave out: externally tagged
//     static constexpr std::array<std::string_view, 7> variants{"AllMembers", "Members", ...};
//     // optional: static constexpr std::array<json::VariantKind, 7> kinds{...};
//   };
//
// Alternatives: a record (`Record<A>` with `expecting = "struct variant
// EntitySelector::Members"`) is a struct variant; a record without fields
// (`fields = std::make_tuple()`) is a unit variant; any other type is a
// newtype variant. `kinds` overrides that deduction. In an internally tagged
// union a variant with data is a record, whose fields stand beside the tag.
//
// Internally tagged (`tag` given):
//   {"type": "Members", "ids": [1, 2]}  the tag may stand anywhere among the
//                                       keys; other keys are ignored unless
//                                       the variant's record refuses them;
//   ["Members", [1, 2]]                 tag first, then the fields in order;
//   written as an object with the tag first.
// Since the tag may come last, the other keys are first taken in whole
// (`Content`) and read once the variant is known. Errors found then are
// reported where the reader stands: right after the union's closing brace or
// bracket. In their messages a buffered null is the "unit value"; a nested
// union's tag there may also be the variant's index.
//
// Externally tagged (no `tag`):
//   "Local"                      a unit variant;
//   {"Local": null}              the same;
//   {"User": {"x": …, "y": …}}   a struct variant (its data in object or
//                                array form);
//   {"Name": value}              a newtype variant;
//   written as the bare name (unit) or as a one-key object.
// An empty object or a second key fails with "expected value", a first key
// that is not a string with "key must be a string".
//
// Buffered values: every codec of the machinery reads from a `Content` too
// (`content_read<Codec>`). A codec of its own may give
// `static bool read_content(Reader&, const Content&, V&)`; without it, the
// buffered value is written back to text and read by the codec's text reader,
// its error then reported where the reader stands.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/record.h"

namespace keld::json {

// ---- values taken in whole ------------------------------------------------

struct Content {
  enum class Type : std::uint8_t { Null, Bool, Number, String, Seq, Map };
  Type type = Type::Null;
  bool boolean = false;
  Number number;
  std::string text;
  std::vector<Content> items;                            // Seq
  std::vector<std::pair<std::string, Content>> entries;  // Map, in input order
};

// Reads the next value of the text, whatever it is. Recursion is bounded by
// the reader's nesting limit.
bool read_content(Reader& r, Content& out);
// Writes a buffered value back as compact JSON text.
void write_content(std::string& out, const Content& c);
// The found part of a type error about a buffered value ("unit value",
// "integer `1`", "string \"a\"", "sequence", "map" …).
std::string describe(const Content& c);
// "invalid type: {found}, expected {expecting}" where the reader stands.
bool content_type_error(Reader& r, const Content& c, std::string_view expecting);
// "invalid length {n}, expected 1 element in sequence" (or "N elements").
bool content_extra_elements(Reader& r, std::size_t length, std::size_t expected);

// How a codec reads a buffered value; specialised below for the machinery's
// codecs. The primary template has no `read`.
template <class C, class = void>
struct ContentReader {};

// Re-reads a buffered value through a codec's text reader.
template <class C, class V>
bool content_reread(Reader& r, const Content& c, V& out) {
  std::string text;
  write_content(text, c);
  Reader sub(text);
  if (C::read(sub, out)) return true;
  return r.fail_here(sub.take_error().description);
}

template <class C, class V>
bool content_read(Reader& r, const Content& c, V& out) {
  if constexpr (requires { C::read_content(r, c, out); }) {
    return C::read_content(r, c, out);
  } else if constexpr (requires { ContentReader<C>::read(r, c, out); }) {
    return ContentReader<C>::read(r, c, out);
  } else {
    return content_reread<C>(r, c, out);
  }
}

// ---- scalars, lists and optionals from content ----------------------------

template <class U>
  requires(std::is_unsigned_v<U> && !std::is_same_v<U, bool>)
struct ContentReader<Codec<U>> {
  static bool read(Reader& r, const Content& c, U& out) {
    if (c.type == Content::Type::Number) {
      const Number& n = c.number;
      if (n.kind == Number::Kind::U64 && n.u <= std::numeric_limits<U>::max()) {
        out = static_cast<U>(n.u);
        return true;
      }
      if (n.kind != Number::Kind::F64) return r.invalid_value(n.describe(), Codec<U>::expecting());
    }
    return content_type_error(r, c, Codec<U>::expecting());
  }
};

bool f64_from_content(Reader& r, const Content& c, double& out, bool null_is_nan);

template <>
struct ContentReader<Codec<double>> {
  static bool read(Reader& r, const Content& c, double& out) { return f64_from_content(r, c, out, false); }
};

template <>
struct ContentReader<F64OrNull> {
  static bool read(Reader& r, const Content& c, double& out) { return f64_from_content(r, c, out, true); }
};

template <>
struct ContentReader<Codec<bool>> {
  static bool read(Reader& r, const Content& c, bool& out) {
    if (c.type != Content::Type::Bool) return content_type_error(r, c, "a boolean");
    out = c.boolean;
    return true;
  }
};

template <>
struct ContentReader<Codec<std::string>> {
  static bool read(Reader& r, const Content& c, std::string& out) {
    if (c.type != Content::Type::String) return content_type_error(r, c, "a string");
    out = c.text;
    return true;
  }
};

template <class T, class E>
struct ContentReader<ListCodec<T, E>> {
  static bool read(Reader& r, const Content& c, std::vector<T>& out) {
    if (c.type != Content::Type::Seq) return content_type_error(r, c, "a sequence");
    out.clear();
    out.reserve(c.items.size());
    for (const Content& item : c.items) {
      if (!content_read<E>(r, item, out.emplace_back())) return false;
    }
    return true;
  }
};

template <class T>
struct ContentReader<Codec<std::vector<T>>> : ContentReader<ListCodec<T>> {};

// A fixed number of values: a shorter list is an invalid length against
// `expecting`, a longer one against the count.
template <class T, std::size_t N, class E>
bool fixed_from_content(Reader& r, const Content& c, std::array<T, N>& out, std::string_view expecting) {
  if (c.type != Content::Type::Seq) return content_type_error(r, c, expecting);
  for (std::size_t i = 0; i < N; ++i) {
    if (i >= c.items.size()) return r.invalid_length(i, expecting);
    if (!content_read<E>(r, c.items[i], out[i])) return false;
  }
  if (c.items.size() > N) return content_extra_elements(r, c.items.size(), N);
  return true;
}

template <class T, std::size_t N, class E>
struct ContentReader<ArrayCodec<T, N, E>> {
  static bool read(Reader& r, const Content& c, std::array<T, N>& out) {
    static const std::string expecting = "an array of length " + std::to_string(N);
    return fixed_from_content<T, N, E>(r, c, out, expecting);
  }
};

template <class T, std::size_t N>
struct ContentReader<Codec<std::array<T, N>>> : ContentReader<ArrayCodec<T, N>> {};

template <>
struct ContentReader<Tuple3Codec> {
  static bool read(Reader& r, const Content& c, std::array<double, 3>& out) {
    return fixed_from_content<double, 3, Codec<double>>(r, c, out, "a tuple of size 3");
  }
};

template <class T, class Inner>
struct ContentReader<OptionalCodec<T, Inner>> {
  static bool read(Reader& r, const Content& c, std::optional<T>& out) {
    if (c.type == Content::Type::Null) {
      out.reset();
      return true;
    }
    if (!out.has_value()) out.emplace();
    return content_read<Inner>(r, c, *out);
  }
};

template <class T>
struct ContentReader<Codec<std::optional<T>>> : ContentReader<OptionalCodec<T>> {};

// ---- enumerations from content --------------------------------------------

// The name and data of an enumeration's value taken in whole: a string, or a
// map of exactly one key (`data` then points at its value).
bool variant_from_content(Reader& r, const Content& c, const std::string*& name, const Content*& data);
// The data of a variant without data: null or an empty map.
bool unit_from_content(Reader& r, const Content& c);

template <class E>
  requires(is_enum_declared<E>::value)
struct ContentReader<Codec<E>> {
  static bool read(Reader& r, const Content& c, E& out) {
    const std::string* name = nullptr;
    const Content* data = nullptr;
    if (!variant_from_content(r, c, name, data)) return false;
    if (!read_enum_name(r, *name, out)) return false;
    return data == nullptr || unit_from_content(r, *data);
  }
};

// ---- records from content -------------------------------------------------

namespace detail {

std::string count_in_sequence(std::size_t n);

template <class T>
using ContentFieldReader = bool (*)(Reader&, const Content&, T&);

template <class T, std::size_t I>
bool read_field_content(Reader& r, const Content& c, T& obj) {
  const auto& f = std::get<I>(Record<T>::fields);
  using F = std::decay_t<decltype(f)>;
  return content_read<typename F::codec>(r, c, obj.*(f.member));
}

template <class T, std::size_t... I>
constexpr std::array<ContentFieldReader<T>, sizeof...(I)> make_content_field_readers(std::index_sequence<I...>) {
  return {&read_field_content<T, I>...};
}

template <class T>
inline constexpr auto content_field_readers =
    make_content_field_readers<T>(std::make_index_sequence<field_count<T>>{});

template <class T>
constexpr std::array<Presence, field_count<T>> field_presences() {
  return std::apply([](const auto&... f) { return std::array<Presence, sizeof...(f)>{f.presence...}; },
                    Record<T>::fields);
}

}  // namespace detail

// A record taken in whole: a map of its keys or a sequence of its values.
template <class T>
bool read_record_content(Reader& r, const Content& c, T& obj) {
  constexpr std::size_t N = detail::field_count<T>;
  static_assert(N <= 64, "a record holds at most 64 fields");
  constexpr auto presences = detail::field_presences<T>();
  if (c.type == Content::Type::Map) {
    std::uint64_t seen = 0;
    int guess = 0;
    for (const auto& [key, value] : c.entries) {
      const int idx = detail::match_key<T>(key, guess);
      if (idx < 0) {
        if constexpr (detail::denies_unknown<T>()) {
          const auto& keys = detail::field_keys<T>();
          return r.fail_here("unknown field `" + key + "`, expected " + name_list(keys.data(), keys.size()));
        }
        continue;
      }
      const std::uint64_t bit = std::uint64_t{1} << idx;
      if ((seen & bit) != 0) {
        return r.fail_here("duplicate field `" + std::string(detail::field_keys<T>()[idx]) + "`");
      }
      seen |= bit;
      guess = idx + 1;
      if (!detail::content_field_readers<T>[static_cast<std::size_t>(idx)](r, value, obj)) return false;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (presences[i] == Presence::Required && (seen & (std::uint64_t{1} << i)) == 0) {
        return r.fail_here("missing field `" + std::string(detail::field_keys<T>()[i]) + "`");
      }
    }
    return true;
  }
  if (c.type == Content::Type::Seq) {
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= c.items.size()) {
        if (presences[i] != Presence::Defaulted) return r.invalid_length(i, record_expecting_len<T>());
        continue;
      }
      if (!detail::content_field_readers<T>[i](r, c.items[i], obj)) return false;
    }
    if (c.items.size() > N) return content_extra_elements(r, c.items.size(), N);
    return true;
  }
  return content_type_error(r, c, record_expecting<T>());
}

template <class T>
  requires(is_record<T>::value)
struct ContentReader<Codec<T>> {
  static bool read(Reader& r, const Content& c, T& out) { return read_record_content(r, c, out); }
};

// Writes the members of a record without its braces, each preceded by a
// comma unless `first`.
template <class T>
void write_record_fields(Writer& w, const T& obj, bool& first) {
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              using F = std::decay_t<decltype(f)>;
              const auto& v = obj.*(f.member);
              if (f.omitted(v)) return;
              w.key(f.key, first);
              F::codec::write(w, v);
            }(),
            ...);
      },
      Record<T>::fields);
}

// ---- tagged unions --------------------------------------------------------

enum class VariantKind : std::uint8_t { Unit, Struct, Newtype };

template <class V>
struct TaggedUnion;

template <class V, class = void>
struct is_tagged_union : std::false_type {};
template <class V>
struct is_tagged_union<V, std::void_t<decltype(TaggedUnion<V>::variants)>> : std::true_type {};

namespace detail {

// The index of `name` among `names`, or the unknown-variant error where the
// reader stands.
bool match_variant(Reader& r, std::string_view name, const std::string_view* names, std::size_t count,
                   std::size_t& out);
// A variant name in the text: a string, nothing else.
bool variant_name_from_text(Reader& r, const std::string_view* names, std::size_t count, std::size_t& out);
// A variant name taken in whole: a string, or the variant's index.
bool variant_name_from_content(Reader& r, const Content& c, const std::string_view* names, std::size_t count,
                               std::size_t& out);

// What stood beside the tag of an internally tagged union: the other keys
// (object form) or the elements after the tag (array form).
struct Tagged {
  std::size_t variant = 0;
  Content rest;
};

bool tagged_from_text(Reader& r, std::string_view tag, const std::string_view* names, std::size_t count,
                      std::string_view expecting, Tagged& out);
bool tagged_from_content(Reader& r, const Content& c, std::string_view tag, const std::string_view* names,
                         std::size_t count, std::string_view expecting, Tagged& out);


template <class V>
constexpr bool internally_tagged() {
  return requires { TaggedUnion<V>::tag; };
}

template <class V, std::size_t I>
constexpr VariantKind variant_kind() {
  if constexpr (requires { TaggedUnion<V>::kinds; }) {
    return TaggedUnion<V>::kinds[I];
  } else {
    using A = std::variant_alternative_t<I, V>;
    if constexpr (is_record<A>::value) {
      return field_count<A> == 0 ? VariantKind::Unit : VariantKind::Struct;
    } else {
      return VariantKind::Newtype;
    }
  }
}

}  // namespace detail

template <class... A>
  requires(is_tagged_union<std::variant<A...>>::value)
struct Codec<std::variant<A...>> {
  using V = std::variant<A...>;
  using U = TaggedUnion<V>;
  static constexpr std::size_t N = sizeof...(A);
  static_assert(std::tuple_size_v<std::decay_t<decltype(U::variants)>> == N,
                "one variant name per alternative");

  static const std::string& expecting() {
    static const std::string text = "internally tagged enum " + std::string(U::name);
    return text;
  }

  // ---- internally tagged ----

  // The variant `I` from what stood beside its tag.
  template <std::size_t I>
  static bool from_rest(Reader& r, const Content& rest, V& out) {
    using Alt = std::variant_alternative_t<I, V>;
    auto& alt = out.template emplace<I>();
    if constexpr (detail::variant_kind<V, I>() == VariantKind::Unit) {
      // Keys beside the tag are ignored; the array form holds nothing more.
      if (rest.type == Content::Type::Seq && !rest.items.empty()) {
        return content_extra_elements(r, rest.items.size(), 0);
      }
      return true;
    } else {
      return content_read<Codec<Alt>>(r, rest, alt);
    }
  }

  template <std::size_t... I>
  static constexpr auto rest_readers(std::index_sequence<I...>) {
    return std::array<bool (*)(Reader&, const Content&, V&), N>{&from_rest<I>...};
  }

  static bool read_internal(Reader& r, V& out) {
    detail::Tagged t;
    if (!detail::tagged_from_text(r, U::tag, U::variants.data(), N, expecting(), t)) return false;
    static constexpr auto readers = rest_readers(std::index_sequence_for<A...>{});
    return readers[t.variant](r, t.rest, out);
  }

  static bool read_internal_content(Reader& r, const Content& c, V& out) {
    detail::Tagged t;
    if (!detail::tagged_from_content(r, c, U::tag, U::variants.data(), N, expecting(), t)) return false;
    static constexpr auto readers = rest_readers(std::index_sequence_for<A...>{});
    return readers[t.variant](r, t.rest, out);
  }

  template <std::size_t I>
  static void write_internal(Writer& w, const V& v) {
    using Alt = std::variant_alternative_t<I, V>;
    w.begin_object();
    bool first = true;
    w.key(U::tag, first);
    w.raw('"');
    w.raw(U::variants[I]);
    w.raw('"');
    if constexpr (detail::variant_kind<V, I>() != VariantKind::Unit) {
      static_assert(is_record<Alt>::value, "an internally tagged variant with data is a record");
      write_record_fields(w, std::get<I>(v), first);
    }
    w.end_object();
  }

  // ---- externally tagged ----

  template <std::size_t I>
  static bool read_external_variant(Reader& r, bool in_object, V& out) {
    using Alt = std::variant_alternative_t<I, V>;
    constexpr VariantKind kind = detail::variant_kind<V, I>();
    auto& alt = out.template emplace<I>();
    if (!in_object) {
      if constexpr (kind == VariantKind::Unit) {
        return true;
      } else if constexpr (kind == VariantKind::Struct) {
        return r.fail_here("invalid type: unit variant, expected struct variant");
      } else {
        return r.fail_here("invalid type: unit variant, expected newtype variant");
      }
    }
    if (!r.parse_colon()) return false;
    if constexpr (kind == VariantKind::Unit) {
      if (!read_unit_variant_data(r)) return false;
    } else {
      if (!Codec<Alt>::read(r, alt)) return false;
    }
    return end_variant_object(r);
  }

  template <std::size_t I>
  static bool external_from_content(Reader& r, const Content* data, V& out) {
    using Alt = std::variant_alternative_t<I, V>;
    constexpr VariantKind kind = detail::variant_kind<V, I>();
    auto& alt = out.template emplace<I>();
    if constexpr (kind == VariantKind::Unit) {
      return data == nullptr || unit_from_content(r, *data);
    } else {
      constexpr std::string_view expected =
          kind == VariantKind::Struct ? std::string_view("struct variant") : std::string_view("newtype variant");
      if (data == nullptr) return r.fail_here("invalid type: unit variant, expected " + std::string(expected));
      if constexpr (kind == VariantKind::Struct) {
        if (data->type != Content::Type::Map && data->type != Content::Type::Seq) {
          return content_type_error(r, *data, expected);
        }
      }
      return content_read<Codec<Alt>>(r, *data, alt);
    }
  }

  template <std::size_t... I>
  static constexpr auto external_readers(std::index_sequence<I...>) {
    return std::array<bool (*)(Reader&, bool, V&), N>{&read_external_variant<I>...};
  }
  template <std::size_t... I>
  static constexpr auto external_content_readers(std::index_sequence<I...>) {
    return std::array<bool (*)(Reader&, const Content*, V&), N>{&external_from_content<I>...};
  }

  static bool read_external(Reader& r, V& out) {
    std::string name;
    bool in_object = false;
    if (!read_variant_key(r, name, in_object)) return false;
    std::size_t idx = 0;
    if (!detail::match_variant(r, name, U::variants.data(), N, idx)) return false;
    static constexpr auto readers = external_readers(std::index_sequence_for<A...>{});
    return readers[idx](r, in_object, out);
  }

  static bool read_external_content(Reader& r, const Content& c, V& out) {
    const std::string* name = nullptr;
    const Content* data = nullptr;
    if (!variant_from_content(r, c, name, data)) return false;
    std::size_t idx = 0;
    if (!detail::match_variant(r, *name, U::variants.data(), N, idx)) return false;
    static constexpr auto readers = external_content_readers(std::index_sequence_for<A...>{});
    return readers[idx](r, data, out);
  }

  template <std::size_t I>
  static void write_external(Writer& w, const V& v) {
    using Alt = std::variant_alternative_t<I, V>;
    if constexpr (detail::variant_kind<V, I>() == VariantKind::Unit) {
      w.raw('"');
      w.raw(U::variants[I]);
      w.raw('"');
    } else {
      w.begin_object();
      bool first = true;
      w.key(U::variants[I], first);
      Codec<Alt>::write(w, std::get<I>(v));
      w.end_object();
    }
  }

  // ---- the codec ----

  static bool read(Reader& r, V& out) {
    if constexpr (detail::internally_tagged<V>()) {
      return read_internal(r, out);
    } else {
      return read_external(r, out);
    }
  }

  static bool read_content(Reader& r, const Content& c, V& out) {
    if constexpr (detail::internally_tagged<V>()) {
      return read_internal_content(r, c, out);
    } else {
      return read_external_content(r, c, out);
    }
  }

  template <std::size_t... I>
  static void write_impl(Writer& w, const V& v, std::index_sequence<I...>) {
    using Fn = void (*)(Writer&, const V&);
    if constexpr (detail::internally_tagged<V>()) {
      static constexpr std::array<Fn, N> writers{&write_internal<I>...};
      writers[v.index()](w, v);
    } else {
      static constexpr std::array<Fn, N> writers{&write_external<I>...};
      writers[v.index()](w, v);
    }
  }

  static void write(Writer& w, const V& v) { write_impl(w, v, std::index_sequence_for<A...>{}); }
};

}  // namespace keld::json
