#pragma once
// Partial records: a record that declares only some of the fields of a full record, for a reader
// that needs just those, reads them exactly as the full record does when readsAsPartOf<Part,
// Full>() holds. That is checked at compile time, so a full record cannot change under a partial
// one unnoticed:
//
//   - every key of Part is a key of Full, and no other key of Full differs from it in letter case
//     only (a JSON key then matches the same field in both, exactly or without regard to case);
//   - the two fields' types read alike: the same type; records of which the one reads as part of
//     the other; lists, optionals and text-keyed maps of types that read alike; or, for a member of
//     any JSON type (nlohmann::json) or a free-form object (AnyMap), one of the parts of
//     any_parts.h.
//
// Keys that Part leaves out are skipped by its decoder as unknown keys are, which is what the full
// decoder does with the value of a field that the reader does not look at.

#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "json/any_parts.h"
#include "json/record.h"

namespace vantrel::json {

namespace detail {

template <typename F>
struct FieldMember;
template <typename Record, typename Member>
struct FieldMember<Field<Record, Member>> {
  using type = Member;
};
template <typename F>
using FieldMemberType = typename FieldMember<std::remove_cvref_t<F>>::type;

constexpr bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

template <typename Part, typename Full>
constexpr bool readsAlike();

// Whether `key`, of a field of type PartMember, is one key of Full whose field reads alike.
template <typename PartMember, typename Full, std::size_t... I>
constexpr bool readsAsFieldOf(std::string_view key, std::index_sequence<I...>) {
  constexpr auto fields = Full::jsonFields();
  int sameKeys = 0;
  int sameButCase = 0;
  bool alike = false;
  (
      [&] {
        constexpr auto f = std::get<I>(fields);
        if (f.key == key) {
          ++sameKeys;
          alike = readsAlike<PartMember, FieldMemberType<decltype(f)>>();
        }
        if (sameIgnoringCase(f.key, key)) ++sameButCase;
      }(),
      ...);
  return sameKeys == 1 && sameButCase == 1 && alike;
}

template <typename Part, typename Full, std::size_t... I>
constexpr bool recordReadsAsPartOf(std::index_sequence<I...>) {
  constexpr auto fields = Part::jsonFields();
  constexpr auto fullFields = std::make_index_sequence<std::tuple_size_v<decltype(Full::jsonFields())>>{};
  return (readsAsFieldOf<FieldMemberType<decltype(std::get<I>(fields))>, Full>(std::get<I>(fields).key,
                                                                               fullFields) &&
          ...);
}

template <typename Part, typename Full>
constexpr bool readsAlike() {
  if constexpr (std::is_same_v<Part, Full>) {
    return true;
  } else if constexpr (AnyPart<Part>) {
    return std::is_same_v<Full, nlohmann::json>;
  } else if constexpr (AnyObjectPart<Part>) {
    return std::is_same_v<Full, AnyMap>;
  } else if constexpr (JsonRecord<Part> && JsonRecord<Full>) {
    return recordReadsAsPartOf<Part, Full>(
        std::make_index_sequence<std::tuple_size_v<decltype(Part::jsonFields())>>{});
  } else if constexpr (IsOptional<Part>::value && IsOptional<Full>::value) {
    return readsAlike<typename Part::value_type, typename Full::value_type>();
  } else if constexpr (IsVector<Part>::value && IsVector<Full>::value) {
    return readsAlike<typename Part::value_type, typename Full::value_type>();
  } else if constexpr (IsStringMap<Part>::value && IsStringMap<Full>::value) {
    return readsAlike<typename Part::mapped_type, typename Full::mapped_type>();
  } else {
    return false;
  }
}

} // namespace detail

template <JsonRecord Part, JsonRecord Full>
constexpr bool readsAsPartOf() {
  return detail::readsAlike<Part, Full>();
}

} // namespace vantrel::json
