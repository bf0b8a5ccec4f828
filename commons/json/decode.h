#pragma once
// Generic decoding of records from simdjson's DOM (see record.h for the rules).
//
// Each input is parsed once: decodeJson() parses the text and decodes the tree in one pass over
// the tree; callers that need the tree for more than one record (an envelope whose members go to
// different records) parse once with a JsonParser and call decodeElement() per member.

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "json/any.h"
#include "json/any_parts.h"
#include "json/record.h"
#include "json/reset.h"
#include "util/error.h"

namespace vantrel::json {

// The JSON name of a value's type, as error texts give it: "object", "array", "string", "bool",
// "null" or "number".
std::string_view jsonTypeName(simdjson::dom::element_type type);

// Collects the first decoding error and the path where it happened.
class DecodeErrors {
 public:
  void typeMismatch(std::string_view path, simdjson::dom::element_type got, std::string_view expected);
  bool ok() const { return !first_.has_value(); }
  Result<void> result() const {
    if (first_) return Error(*first_);
    return success();
  }

 private:
  std::optional<std::string> first_;
};

// Owns simdjson's parse buffers; reuse one per thread for speed. Elements returned by parse()
// stay valid until the next parse() on the same parser.
class JsonParser {
 public:
  // `readable` is how many bytes may be read from text.data() (a std::string's capacity, say): a
  // text with SIMDJSON_PADDING of them past its end is parsed where it is, any other from a copy.
  Result<simdjson::dom::element> parse(std::string_view text, std::size_t readable = 0);

 private:
  simdjson::dom::parser parser_;
};

namespace detail {

// Appends ".key" to a path only when an error is reported (kept cheap on the happy path). The
// text is built in one pass from the root: a nested record costs its depth, not more.
struct Path {
  const Path* parent;
  std::string_view key;
  std::string str() const {
    std::string out;
    appendTo(out);
    return out;
  }
  void appendTo(std::string& out) const {
    if (parent != nullptr) {
      parent->appendTo(out);
      if (!out.empty()) out += '.';
    }
    out += key;
  }
};

template <typename T>
constexpr std::string_view expectedName() {
  if constexpr (std::is_same_v<T, bool>)
    return "bool";
  else if constexpr (std::is_integral_v<T>)
    return "int64";
  else if constexpr (std::is_same_v<T, float>)
    return "float32";
  else if constexpr (std::is_floating_point_v<T>)
    return "float64";
  else if constexpr (std::is_same_v<T, std::string>)
    return "string";
  else if constexpr (IsVector<T>::value)
    return "array";
  else
    return "object";
}

// Whether a JSON value of `type` can fill a T at all (values inside it may still be wrong).
template <typename T>
constexpr bool acceptsType(simdjson::dom::element_type type) {
  using simdjson::dom::element_type;
  if constexpr (std::is_same_v<T, nlohmann::json> || AnyPart<T>)
    return true;
  else if constexpr (std::is_same_v<T, bool>)
    return type == element_type::BOOL;
  else if constexpr (std::is_integral_v<T>)
    return type == element_type::INT64;
  else if constexpr (std::is_floating_point_v<T>)
    return type == element_type::DOUBLE || type == element_type::INT64 || type == element_type::UINT64;
  else if constexpr (std::is_same_v<T, std::string>)
    return type == element_type::STRING;
  else if constexpr (IsVector<T>::value)
    return type == element_type::ARRAY;
  else
    return type == element_type::OBJECT;
}

// Whether `value` rounds to a finite 32-bit float: below the largest float plus half its last
// unit (2^128 - 2^103), from which on rounding gives infinity.
constexpr bool fitsFloat(double value) {
  constexpr double kOverflow = 340282356779733661637539395458142568448.0; // 2^128 - 2^103
  return value < kOverflow && value > -kOverflow;
}

template <typename T>
void decodeValue(T& out, simdjson::dom::element element, DecodeErrors& errors, const Path& path);

template <JsonRecord R>
void decodeRecord(R& out, simdjson::dom::object object, DecodeErrors& errors, const Path& path);

template <typename T>
void decodeValue(T& out, simdjson::dom::element element, DecodeErrors& errors, const Path& path) {
  using simdjson::dom::element_type;
  const element_type type = element.type();
  if constexpr (IsOptional<T>::value) {
    if (type == element_type::NULL_VALUE) {
      out.reset();
      return;
    }
    // A value of the wrong type leaves an optional empty rather than holding an empty value.
    if (!acceptsType<typename T::value_type>(type)) {
      if (errors.ok()) errors.typeMismatch(path.str(), type, expectedName<typename T::value_type>());
      return;
    }
    if (!out) out.emplace();
    decodeValue(*out, element, errors, path);
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    out = toAny(element);
  } else if constexpr (AnyPart<T>) {
    out.assignAny(element);
  } else {
    if (type == element_type::NULL_VALUE) {
      // Null leaves values as they are and empties lists and maps.
      if constexpr (IsVector<T>::value || IsStringMap<T>::value || AnyObjectPart<T>) out.clear();
      return;
    }
    if constexpr (std::is_same_v<T, bool>) {
      if (type == element_type::BOOL) {
        out = element.get_bool().value_unsafe();
        return;
      }
    } else if constexpr (std::is_integral_v<T>) {
      if (type == element_type::INT64) {
        const std::int64_t v = element.get_int64().value_unsafe();
        if (v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max()) {
          out = static_cast<T>(v);
          return;
        }
      }
    } else if constexpr (std::is_floating_point_v<T>) {
      if (type == element_type::DOUBLE || type == element_type::INT64 || type == element_type::UINT64) {
        const double value = element.get_double().value_unsafe();
        if constexpr (std::is_same_v<T, float>) {
          // A number that a 32-bit float cannot hold is a value of the wrong kind: the field
          // keeps what it had.
          if (!fitsFloat(value)) {
            if (errors.ok()) errors.typeMismatch(path.str(), type, expectedName<T>());
            return;
          }
        }
        out = static_cast<T>(value);
        return;
      }
    } else if constexpr (std::is_same_v<T, std::string>) {
      if (type == element_type::STRING) {
        out.assign(element.get_string().value_unsafe());
        return;
      }
    } else if constexpr (IsVector<T>::value) {
      if (type == element_type::ARRAY) {
        simdjson::dom::array array = element.get_array().value_unsafe();
        out.clear();
        out.resize(arrayLength(array));
        std::size_t i = 0;
        for (simdjson::dom::element item : array) decodeValue(out[i++], item, errors, path);
        return;
      }
    } else if constexpr (IsStringMap<T>::value) {
      if (type == element_type::OBJECT) {
        const simdjson::dom::object members = element.get_object().value_unsafe();
        for (auto [key, value] : members) {
          const Path child{&path, key};
          decodeValue(out[std::string(key)], value, errors, child);
        }
        return;
      }
    } else if constexpr (AnyObjectPart<T>) {
      if (type == element_type::OBJECT) {
        out.mergeWith(element.get_object().value_unsafe()); // a new value holds no members
        return;
      }
    } else if constexpr (JsonRecord<T>) {
      if (type == element_type::OBJECT) {
        decodeRecord(out, element.get_object().value_unsafe(), errors, path);
        return;
      }
    } else {
      static_assert(sizeof(T) == 0, "type cannot be decoded from JSON");
    }
    if (errors.ok()) errors.typeMismatch(path.str(), type, expectedName<T>());
  }
}

// The keys of a record's fields, and for each key length the fields whose keys have it, so that a
// key is compared only with the keys of its own length.
template <std::size_t N>
class FieldKeys {
 public:
  constexpr explicit FieldKeys(const std::array<std::string_view, N>& keys) : keys_(keys) {
    if constexpr (N <= 64) {
      for (std::size_t i = 0; i < N; ++i) {
        if (keys_[i].size() < kLengths) byLength_[keys_[i].size()] |= std::uint64_t{1} << i;
      }
    }
  }

  // The field for `key`: an exact match first, then the first field whose key differs in letter
  // case only; -1 for none.
  int find(std::string_view key) const {
    int foldedMatch = -1;
    const auto tryField = [&](std::size_t i) {
      const std::string_view candidate = keys_[i]; // as long as `key`
      if (sameBytes(candidate.data(), key.data(), key.size())) return true;
      if (foldedMatch < 0) {
        std::size_t k = 0;
        while (k < key.size() && lower(candidate[k]) == lower(key[k])) ++k;
        if (k == key.size()) foldedMatch = static_cast<int>(i);
      }
      return false;
    };
    if (N <= 64 && key.size() < kLengths) {
      for (std::uint64_t fields = byLength_[key.size()]; fields != 0; fields &= fields - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(fields));
        if (tryField(i)) return static_cast<int>(i);
      }
      return foldedMatch;
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (keys_[i].size() == key.size() && tryField(i)) return static_cast<int>(i);
    }
    return foldedMatch;
  }

 private:
  // Records of up to 64 fields mark their keys shorter than this many bytes; other keys, and the
  // fields of bigger records, are looked for among all fields.
  static constexpr std::size_t kLengths = 48;
  static constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

  // Whether the `n` bytes at `a` and `b` are the same: keys are short, and a few word compares
  // cost less than a byte loop whose end the processor cannot foresee.
  template <typename Word>
  static Word wordAt(const char* p) {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  static bool sameBytes(const char* a, const char* b, std::size_t n) {
    if (n >= 8) {
      for (std::size_t k = 0; k + 8 < n; k += 8) {
        if (wordAt<std::uint64_t>(a + k) != wordAt<std::uint64_t>(b + k)) return false;
      }
      return wordAt<std::uint64_t>(a + n - 8) == wordAt<std::uint64_t>(b + n - 8);
    }
    if (n >= 4) {
      return ((wordAt<std::uint32_t>(a) ^ wordAt<std::uint32_t>(b)) |
              (wordAt<std::uint32_t>(a + n - 4) ^ wordAt<std::uint32_t>(b + n - 4))) == 0;
    }
    if (n >= 2) {
      return ((wordAt<std::uint16_t>(a) ^ wordAt<std::uint16_t>(b)) |
              (wordAt<std::uint16_t>(a + n - 2) ^ wordAt<std::uint16_t>(b + n - 2))) == 0;
    }
    return n == 0 || a[0] == b[0];
  }

  std::array<std::string_view, N> keys_;
  std::array<std::uint64_t, kLengths> byLength_{};
};

template <JsonRecord R>
struct RecordDecoder {
  using Fields = decltype(R::jsonFields());
  static constexpr std::size_t kCount = std::tuple_size_v<Fields>;
  using DecodeFn = void (*)(R&, simdjson::dom::element, DecodeErrors&, const Path&);

  template <std::size_t... I>
  static constexpr std::array<std::string_view, kCount> keys(std::index_sequence<I...>) {
    constexpr Fields fields = R::jsonFields();
    return {std::get<I>(fields).key...};
  }

  template <std::size_t I>
  static void decodeField(R& record, simdjson::dom::element element, DecodeErrors& errors, const Path& path) {
    constexpr auto f = std::get<I>(R::jsonFields());
    const Path child{&path, f.key};
    decodeValue(record.*(f.member), element, errors, child);
  }

  template <std::size_t... I>
  static constexpr std::array<DecodeFn, kCount> decoders(std::index_sequence<I...>) {
    return {&decodeField<I>...};
  }

  static constexpr FieldKeys<kCount> kKeys{keys(std::make_index_sequence<kCount>{})};
  static constexpr auto kDecoders = decoders(std::make_index_sequence<kCount>{});
};

template <JsonRecord R>
void decodeRecord(R& out, simdjson::dom::object object, DecodeErrors& errors, const Path& path) {
  using D = RecordDecoder<R>;
  for (auto [key, value] : object) {
    const int index = D::kKeys.find(key);
    if (index >= 0) D::kDecoders[static_cast<std::size_t>(index)](out, value, errors, path);
  }
}

// The entry of `map` with this key; maps without transparent lookup take the key as a text.
template <typename Map>
typename Map::iterator findKey(Map& map, std::string_view key) {
  if constexpr (requires { map.find(key); }) {
    return map.find(key);
  } else {
    return map.find(std::string(key));
  }
}

// Maps whose entries are refilled in place when their key is given again. Entries that are
// records would merge when a key is given twice, so those maps are decoded anew.
template <typename T>
constexpr bool isRefilledMap() {
  if constexpr (IsStringMap<T>::value) {
    return !JsonRecord<typename T::mapped_type>;
  } else {
    return false;
  }
}

// Decoding into a value that holds an earlier decode (see decodeElementReusing).
template <typename T>
void refillValue(T& out, simdjson::dom::element element, DecodeErrors& errors, const Path& path,
                 const T& initial);

template <JsonRecord R>
struct RecordRefiller {
  static constexpr std::size_t kCount = RecordDecoder<R>::kCount;
  using RefillFn = void (*)(R&, simdjson::dom::element, DecodeErrors&, const Path&);
  using ResetFn = void (*)(R&);

  template <std::size_t I>
  static void refillField(R& record, simdjson::dom::element element, DecodeErrors& errors, const Path& path) {
    constexpr auto f = std::get<I>(R::jsonFields());
    const Path child{&path, f.key};
    refillValue(record.*(f.member), element, errors, child, initialValue<R>().*(f.member));
  }

  template <std::size_t I>
  static void resetField(R& record) {
    constexpr auto f = std::get<I>(R::jsonFields());
    resetValue(record.*(f.member), initialValue<R>().*(f.member));
  }

  template <std::size_t... I>
  static constexpr std::array<RefillFn, kCount> refillers(std::index_sequence<I...>) {
    return {&refillField<I>...};
  }
  template <std::size_t... I>
  static constexpr std::array<ResetFn, kCount> resetters(std::index_sequence<I...>) {
    return {&resetField<I>...};
  }

  static constexpr auto kRefillers = refillers(std::make_index_sequence<kCount>{});
  static constexpr auto kResetters = resetters(std::make_index_sequence<kCount>{});
};

template <typename T>
void refillValue(T& out, simdjson::dom::element element, DecodeErrors& errors, const Path& path,
                 const T& initial) {
  using simdjson::dom::element_type;
  if constexpr (JsonRecord<T>) {
    if (element.type() == element_type::OBJECT) {
      using D = RecordDecoder<T>;
      using F = RecordRefiller<T>;
      std::bitset<F::kCount> seen;
      const simdjson::dom::object members = element.get_object().value_unsafe();
      for (auto [key, value] : members) {
        const int found = D::kKeys.find(key);
        if (found < 0) continue;
        const auto index = static_cast<std::size_t>(found);
        // A key seen twice decodes into what the first one left, as it does in a new value.
        if (seen[index]) {
          D::kDecoders[index](out, value, errors, path);
        } else {
          F::kRefillers[index](out, value, errors, path);
          seen.set(index);
        }
      }
      for (std::size_t i = 0; i < F::kCount; ++i) {
        if (!seen[i]) F::kResetters[i](out);
      }
      return;
    }
  } else if constexpr (std::is_same_v<T, nlohmann::json>) {
    refillAny(out, element);
    return;
  } else if constexpr (AnyPart<T>) {
    out.assignAny(element);
    return;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (element.type() == element_type::STRING) { // a text replaces the old one whole
      out.assign(element.get_string().value_unsafe());
      return;
    }
  } else if constexpr (AnyObjectPart<T>) {
    if (element.type() == element_type::OBJECT) {
      out.replaceWith(element.get_object().value_unsafe());
      return;
    }
  } else if constexpr (isRefilledMap<T>()) {
    if (element.type() == element_type::OBJECT) {
      const simdjson::dom::object members = element.get_object().value_unsafe();
      if (members.size() <= kRefillMemberLimit) {
        using Mapped = typename T::mapped_type;
        for (auto [key, value] : members) {
          auto it = findKey(out, key);
          if (it == out.end()) it = out.emplace(std::string(key), Mapped{}).first;
          const Path child{&path, key};
          refillValue(it->second, value, errors, child, initialValue<Mapped>());
        }
        eraseKeysNotIn(out, members);
        return;
      }
    }
  } else if constexpr (IsOptional<T>::value) {
    // A value held before is refilled by a present one; null or a value of the wrong type is
    // decoded as into a new record.
    using Value = typename T::value_type;
    if (out && acceptsType<Value>(element.type()) && element.type() != element_type::NULL_VALUE) {
      refillValue(*out, element, errors, path, initialValue<Value>());
      return;
    }
  } else if constexpr (IsVector<T>::value) {
    if (element.type() == element_type::ARRAY) {
      simdjson::dom::array array = element.get_array().value_unsafe();
      const std::size_t count = arrayLength(array);
      const std::size_t kept = std::min(out.size(), count);
      out.resize(count);
      std::size_t i = 0;
      for (simdjson::dom::element item : array) {
        if (i < kept) {
          refillValue(out[i], item, errors, path, initialValue<typename T::value_type>());
        } else {
          decodeValue(out[i], item, errors, path);
        }
        ++i;
      }
      return;
    }
  }
  resetValue(out, initial);
  decodeValue(out, element, errors, path);
}

} // namespace detail

// Decodes `element` into `out`, which may hold the result of an earlier decode: `out` ends as
// decodeElement would leave a new value, and keeps the storage of its texts and list elements.
template <typename T>
Result<void> decodeElementReusing(T& out, simdjson::dom::element element) {
  DecodeErrors errors;
  const detail::Path root{nullptr, ""};
  detail::refillValue(out, element, errors, root, initialValue<T>());
  return errors.result();
}

// Decodes one element into `out` (a record or any supported field type).
template <typename T>
Result<void> decodeElement(T& out, simdjson::dom::element element) {
  DecodeErrors errors;
  const detail::Path root{nullptr, ""};
  detail::decodeValue(out, element, errors, root);
  return errors.result();
}

// Parses `text` and decodes it into `out`. Not valid JSON: an error and `out` unchanged.
template <typename T>
Result<void> decodeJson(T& out, std::string_view text) {
  thread_local JsonParser parser;
  auto element = parser.parse(text);
  if (!element) return std::move(element).error();
  return decodeElement(out, *element);
}

} // namespace vantrel::json
