#pragma once
// Declarative JSON form of the document's records.
//
// Every record is described once, by a specialisation of `Record<T>` beside
// the record's struct: its name, its fields in declaration order (key,
// aliases, member, presence, write rule, codec) and whether it refuses
// undeclared keys. One generic reader, one generic writer and the record's
// own copy constructor serve every record; no record has a read loop of its
// own.
//
//   template <> struct json::Record<Node> {
//     static constexpr std::string_view name = "Node";
//     static constexpr auto fields = std::make_tuple(
//         json::required("id", &Node::id),
//         json::required("X", &Node::x),
//         json::optional("nodal_support", &Node::nodal_support, json::Write::Null));
//   };
//
// Presence (what an absent key does):
//   required   object and array form: missing-field / invalid-length error;
//   optional   std::optional without a default: absent key in an object
//              is none, a short array is an invalid-length error;
//   defaulted  absent key or short array keeps the value the struct's
//              default constructor gave (member initialisers are the
//              defaults).
// `null` is none only for std::optional values; anywhere else it is an
// invalid type, never the default.
//
// Write rules: `Write::Always` (the default), `Write::Null` (an optional none
// is written as null; the same as Always for optionals), `Write::OmitNone` (an
// optional none leaves the key out) and `Write::OmitEmpty` (an empty list or
// text leaves the key out). A field may also name its own predicate with
// `.omit_if(fn)`.
//
// Codecs: `Codec<T>` reads and writes a value of type T. It is specialised
// here for integers, floats, booleans, texts, lists, fixed-length lists,
// optionals, records and enumerations; a field may name another codec as the
// first template argument of its declaration (e.g. `json::required<F64OrNull>`)
// for the rare value with a form of its own. Maps keyed by ids or texts are in
// json/maps.h, tagged unions over std::variant in json/tagged.h.

#include <array>
#include <bit>
#include <limits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"
#include "base/huge_pages.h"

namespace keld::json {

template <class T, class Enable = void>
struct Codec;

// Record<T> is specialised for each record; Enum<E> for each enumeration.
template <class T>
struct Record;
template <class E>
struct Enum;

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(Record<T>::fields)>> : std::true_type {};

template <class T, class = void>
struct is_enum_declared : std::false_type {};
template <class T>
struct is_enum_declared<T, std::void_t<decltype(Enum<T>::names)>> : std::true_type {};

// ---- field declarations ---------------------------------------------------

enum class Presence : std::uint8_t { Required, Optional, Defaulted };
enum class Write : std::uint8_t { Always, Null, OmitNone, OmitEmpty };

template <class Owner, class T, class C>
struct Field {
  using owner_type = Owner;
  using value_type = T;
  using codec = C;

  std::string_view key;
  T Owner::*member;
  Presence presence;
  Write write = Write::Always;
  std::array<std::string_view, 3> aliases{};
  bool (*omit)(const T&) = nullptr;

  // A second name the key is read under (never written).
  [[nodiscard]] constexpr Field alias(std::string_view name) const {
    Field f = *this;
    for (auto& a : f.aliases) {
      if (a.empty()) {
        a = name;
        break;
      }
    }
    return f;
  }
  [[nodiscard]] constexpr Field omit_if(bool (*pred)(const T&)) const {
    Field f = *this;
    f.omit = pred;
    return f;
  }
  [[nodiscard]] constexpr bool matches(std::string_view k) const {
    if (k == key) return true;
    for (const auto& a : aliases) {
      if (!a.empty() && k == a) return true;
    }
    return false;
  }
  [[nodiscard]] bool omitted(const T& v) const {
    if (omit != nullptr && omit(v)) return true;
    if constexpr (requires { v.has_value(); }) {
      if (write == Write::OmitNone && !v.has_value()) return true;
    }
    if constexpr (requires { v.empty(); }) {
      if (write == Write::OmitEmpty && v.empty()) return true;
    }
    return false;
  }
};

namespace detail {
template <class C, class T>
using codec_or_default = std::conditional_t<std::is_void_v<C>, Codec<T>, C>;
}

template <class C = void, class O, class T>
constexpr auto required(std::string_view key, T O::*m) {
  return Field<O, T, detail::codec_or_default<C, T>>{key, m, Presence::Required};
}
template <class C = void, class O, class T>
constexpr auto optional(std::string_view key, std::optional<T> O::*m, Write w = Write::Null) {
  using V = std::optional<T>;
  return Field<O, V, detail::codec_or_default<C, V>>{key, m, Presence::Optional, w};
}
template <class C = void, class O, class T>
constexpr auto defaulted(std::string_view key, T O::*m, Write w = Write::Always) {
  return Field<O, T, detail::codec_or_default<C, T>>{key, m, Presence::Defaulted, w};
}

// ---- message helpers ------------------------------------------------------

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; "there are no fields" style
// texts are not needed by any record.
std::string name_list(const std::string_view* names, std::size_t count);

template <class T>
std::string record_expecting() {
  if constexpr (requires { Record<T>::expecting; }) {
    return std::string(Record<T>::expecting);
  } else {
    return "struct " + std::string(Record<T>::name);
  }
}

// "struct X with 2 elements", "struct variant X::Y with 1 element".
template <class T>
std::string record_expecting_len() {
  constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;
  return record_expecting<T>() + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// ---- scalar codecs --------------------------------------------------------

template <class U>
  requires(std::is_unsigned_v<U> && !std::is_same_v<U, bool>)
struct Codec<U> {
  static constexpr std::string_view expecting() {
    if constexpr (sizeof(U) == 1) return "u8";
    else if constexpr (sizeof(U) == 2) return "u16";
    else if constexpr (sizeof(U) == 4) return "u32";
    else return "usize";
  }
  static bool read(Reader& r, U& out) {
    std::uint64_t v = 0;
    if (!r.read_unsigned(v, std::numeric_limits<U>::max(), expecting())) return false;
    out = static_cast<U>(v);
    return true;
  }
  static void write(Writer& w, const U& v) { w.unsigned_int(v); }
};

template <>
struct Codec<double> {
  static bool read(Reader& r, double& out) { return r.read_f64(out); }
  static void write(Writer& w, const double& v) { w.f64(v); }
};

// A float that the engine may have computed as NaN or infinite: written as
// null like every float, and read back from null as NaN so that the engine's
// own output always reads again.
struct F64OrNull {
  static bool read(Reader& r, double& out) { return r.read_f64(out, true); }
  static void write(Writer& w, const double& v) { w.f64(v); }
};

template <>
struct Codec<bool> {
  static bool read(Reader& r, bool& out) { return r.read_bool(out); }
  static void write(Writer& w, const bool& v) { w.boolean(v); }
};

template <>
struct Codec<std::string> {
  static bool read(Reader& r, std::string& out) { return r.read_string(out); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

// ---- lists ----------------------------------------------------------------

template <class T, class ElemCodec = Codec<T>>
struct ListCodec {
  static bool read(Reader& r, std::vector<T>& out) {
    if (!r.open_array("a sequence")) return false;
    out.clear();
    bool first = true;
    for (;;) {
      bool more = false;
      if (!r.next_element(more, first)) return false;
      if (!more) break;
      base::grow_for_append(out);
      if (!ElemCodec::read(r, out.emplace_back())) return false;
    }
    return r.end_array();
  }
  // A long list (the model's nodes and members) is written in runs on the
  // writer's parallel loop, if it has one (Writer::pieces).
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    w.pieces(v.size(), [&](std::size_t i, Writer& out) {
      if (i != 0) out.comma();
      ElemCodec::write(out, v[i]);
    });
    w.end_array();
  }
};

template <class T>
struct Codec<std::vector<T>> : ListCodec<T> {};

// A JSON array of exactly N values, each read and written by ElemCodec;
// "an array of length N" is the expectation of a wrong value or a short
// array, and an element too many is "trailing characters".
template <class T, std::size_t N, class ElemCodec = Codec<T>>
struct ArrayCodec {
  static bool read(Reader& r, std::array<T, N>& out) {
    static const std::string expecting = "an array of length " + std::to_string(N);
    if (!r.open_array(expecting)) return false;
    bool first = true;
    for (std::size_t i = 0; i < N; ++i) {
      bool more = false;
      if (!r.next_element(more, first)) return false;
      if (!more) return r.end_array() && r.invalid_length(i, expecting);
      if (!ElemCodec::read(r, out[i])) return false;
    }
    return r.end_array();
  }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (std::size_t i = 0; i < N; ++i) {
      if (i != 0) w.comma();
      ElemCodec::write(w, v[i]);
    }
    w.end_array();
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> : ArrayCodec<T, N> {};

// Three numbers given as a JSON array of exactly three; the expectation text
// of a wrong value or a short array is "a tuple of size 3".
struct Tuple3Codec {
  static bool read(Reader& r, std::array<double, 3>& out) {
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
  static void write(Writer& w, const std::array<double, 3>& v) {
    w.begin_array();
    for (std::size_t i = 0; i < 3; ++i) {
      if (i != 0) w.comma();
      w.f64(v[i]);
    }
    w.end_array();
  }
};

// ---- optional -------------------------------------------------------------

template <class T, class Inner = Codec<T>>
struct OptionalCodec {
  static bool read(Reader& r, std::optional<T>& out) {
    bool is_null = false;
    if (!r.read_null(is_null)) return false;
    if (is_null) {
      out.reset();
      return true;
    }
    if (!out.has_value()) out.emplace();
    return Inner::read(r, *out);
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v.has_value()) {
      Inner::write(w, *v);
    } else {
      w.null();
    }
  }
};

template <class T>
struct Codec<std::optional<T>> : OptionalCodec<T> {};

// ---- enumerations ---------------------------------------------------------
//
// Enum<E> lists the written name of each variant (`names`, indexed by the
// enumerator's value, which runs 0..N-1 in declaration order). An enumeration
// that reads more spellings than it writes also gives `accepted`: every
// spelling with its variant, in the order in which an unknown name's message
// lists them (for a force unit: `N`, `n`, `kN`, `kn`). Read from a string
// holding a spelling, or from an object whose only key is the spelling and
// whose value is null; written as the written name.

template <class E>
bool read_enum_name(Reader& r, std::string_view name, E& out) {
  if constexpr (requires { Enum<E>::accepted; }) {
    const auto& accepted = Enum<E>::accepted;
    for (const auto& [text, value] : accepted) {
      if (text == name) {
        out = value;
        return true;
      }
    }
    std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(accepted)>>> texts{};
    for (std::size_t i = 0; i < accepted.size(); ++i) texts[i] = accepted[i].first;
    return r.fail_here("unknown variant `" + std::string(name) + "`, expected " +
                       name_list(texts.data(), texts.size()));
  } else {
    const auto& names = Enum<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        out = static_cast<E>(i);
        return true;
      }
    }
    return r.fail_here("unknown variant `" + std::string(name) + "`, expected " +
                       name_list(names.data(), names.size()));
  }
}

// The variant name of an enumeration given as a string or as a one-key
// object; on return the reader stands right after the name, so that an
// unknown name is reported there. `in_object` tells which form was met; the
// caller then reads the colon (`Reader::parse_colon`) and the variant's data.
bool read_variant_key(Reader& r, std::string& name, bool& in_object);
// Reads the null that a variant without data carries in the object form.
bool read_unit_variant_data(Reader& r);
// Closes the one-key object form of a variant.
bool end_variant_object(Reader& r);

template <class E>
struct Codec<E, std::enable_if_t<is_enum_declared<E>::value>> {
  static bool read(Reader& r, E& out) {
    std::string name;
    bool in_object = false;
    if (!read_variant_key(r, name, in_object)) return false;
    if (!read_enum_name(r, name, out)) return false;
    if (!in_object) return true;
    return r.parse_colon() && read_unit_variant_data(r) && end_variant_object(r);
  }
  static void write(Writer& w, const E& v) {
    w.raw('"');
    w.raw(Enum<E>::names[static_cast<std::size_t>(v)]);
    w.raw('"');
  }
};

// ---- records --------------------------------------------------------------

namespace detail {

template <class T>
constexpr std::size_t field_count = std::tuple_size_v<std::decay_t<decltype(Record<T>::fields)>>;

template <class T>
constexpr bool denies_unknown() {
  if constexpr (requires { Record<T>::deny_unknown_fields; }) {
    return Record<T>::deny_unknown_fields;
  } else {
    return false;
  }
}

template <class T>
const std::array<std::string_view, field_count<T>>& field_keys() {
  static const auto keys = std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key...}; },
      Record<T>::fields);
  return keys;
}

// Every name a field is read under: its key, then its aliases.
template <class T>
const std::array<std::array<std::string_view, 4>, field_count<T>>& field_names() {
  static const auto names = std::apply(
      [](const auto&... f) {
        return std::array<std::array<std::string_view, 4>, sizeof...(f)>{
            std::array<std::string_view, 4>{f.key, f.aliases[0], f.aliases[1], f.aliases[2]}...};
      },
      Record<T>::fields);
  return names;
}

// Index of the field read under `key`; -1 when none. Keys mostly come in
// declaration order, so the field after the previous one is tried first.
template <class T>
int match_key(std::string_view key, int guess) {
  const auto& names = field_names<T>();
  constexpr int n = static_cast<int>(field_count<T>);
  if (guess >= 0 && guess < n && names[guess][0] == key) return guess;
  for (int i = 0; i < n; ++i) {
    for (const auto& name : names[i]) {
      if (name.empty()) break;
      if (name == key) return i;
    }
  }
  return -1;
}

// One reader per field, indexed like the fields.
template <class T>
using FieldReader = bool (*)(Reader&, T&);

template <class T, std::size_t I>
bool read_field(Reader& r, T& obj) {
  const auto& f = std::get<I>(Record<T>::fields);
  using F = std::decay_t<decltype(f)>;
  return F::codec::read(r, obj.*(f.member));
}

template <class T, std::size_t... I>
constexpr std::array<FieldReader<T>, sizeof...(I)> make_field_readers(std::index_sequence<I...>) {
  return {&read_field<T, I>...};
}

template <class T>
inline constexpr auto field_readers = make_field_readers<T>(std::make_index_sequence<field_count<T>>{});

}  // namespace detail

// Reads a record in object or array form into `obj`, which holds the
// defaults on entry.
template <class T>
bool read_record(Reader& r, T& obj) {
  constexpr std::size_t N = detail::field_count<T>;
  static_assert(N <= 64, "a record holds at most 64 fields");
  const int c = r.peek_ws();
  if (c == '{') {
    if (!r.enter()) return false;
    std::uint64_t seen = 0;
    bool first = true;
    int guess = 0;
    for (;;) {
      bool more = false;
      if (!r.next_key(more, first)) return false;
      if (!more) break;
      std::string_view key;
      if (!r.parse_key(key)) return false;
      const int idx = detail::match_key<T>(key, guess);
      if (idx < 0) {
        if constexpr (detail::denies_unknown<T>()) {
          const std::string k(key);
          r.peek_ws();
          const auto& keys = detail::field_keys<T>();
          return r.fail_here("unknown field `" + k + "`, expected " + name_list(keys.data(), keys.size()));
        } else {
          if (!r.parse_colon() || !r.skip_value()) return false;
          continue;
        }
      }
      const std::uint64_t bit = std::uint64_t{1} << idx;
      if ((seen & bit) != 0) {
        r.peek_ws();
        return r.fail_here("duplicate field `" + std::string(detail::field_keys<T>()[idx]) + "`");
      }
      seen |= bit;
      guess = idx + 1;
      if (!r.parse_colon()) return false;
      if (!detail::field_readers<T>[static_cast<std::size_t>(idx)](r, obj)) return false;
    }
    if (!r.end_object()) return false;
    // Required keys, in declaration order.
    bool ok = true;
    int i = 0;
    std::apply(
        [&](const auto&... f) {
          ((ok && f.presence == Presence::Required && (seen & (std::uint64_t{1} << i)) == 0
                ? (ok = r.fail_here("missing field `" + std::string(f.key) + "`"))
                : false,
            ++i),
           ...);
        },
        Record<T>::fields);
    return ok;
  }
  if (c == '[') {
    if (!r.enter()) return false;
    bool first = true;
    bool ended = false;
    bool ok = true;
    std::size_t i = 0;
    auto one = [&](const auto& f) {
      if (!ok) return;
      if (!ended) {
        bool more = false;
        if (!r.next_element(more, first)) {
          ok = false;
          return;
        }
        ended = !more;
      }
      if (ended) {
        if (f.presence != Presence::Defaulted) {
          ok = false;
          if (r.end_array()) r.invalid_length(i, record_expecting_len<T>());
        }
      } else {
        using F = std::decay_t<decltype(f)>;
        ok = F::codec::read(r, obj.*(f.member));
      }
      ++i;
    };
    std::apply([&](const auto&... f) { (one(f), ...); }, Record<T>::fields);
    return ok && r.end_array();
  }
  if (c < 0) return r.fail_peek("EOF while parsing a value");
  return r.invalid_type(record_expecting<T>());
}

template <class T>
void write_record(Writer& w, const T& obj) {
  w.begin_object();
  bool first = true;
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
  w.end_object();
}

template <class T>
struct Codec<T, std::enable_if_t<is_record<T>::value>> {
  static bool read(Reader& r, T& out) { return read_record(r, out); }
  static void write(Writer& w, const T& v) { write_record(w, v); }
};

}  // namespace keld::json

// ---- one compiled copy per record -----------------------------------------
//
// The reader and writer of a record reach every record nested in it, so
// compiling them wherever they are used would compile the whole document
// tree again in each such file. Instead, a record's header declares them
// after its Record<T> specialisation with KELD_JSON_EXTERN_RECORD(T), and the
// source file beside the header compiles them once with
// KELD_JSON_INSTANTIATE_RECORD(T); every other file links that copy.
#define KELD_JSON_EXTERN_RECORD(T)                                                    \
  extern template bool ::keld::json::read_record<T>(::keld::json::Reader&, T&);       \
  extern template void ::keld::json::write_record<T>(::keld::json::Writer&, const T&)
#define KELD_JSON_INSTANTIATE_RECORD(T)                                               \
  template bool ::keld::json::read_record<T>(::keld::json::Reader&, T&);              \
  template void ::keld::json::write_record<T>(::keld::json::Writer&, const T&)
