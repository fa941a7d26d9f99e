#pragma once
// A record's JSON form is its list of fields, written once beside the type:
//
//   template <> struct RecordFields<MountedVolume> {
//       static constexpr auto list = std::tuple{field("availableBytes", &MountedVolume::availableBytes), ...};
//   };
//
// The printer (`writeRecord`) and the reader (`readRecord`, RecordReader.h)
// both walk that list, so a field cannot be printed under one name and read
// under another, or be forgotten by one of them. The list is in ascending key
// order, the order the printer needs; the compiler checks it.

#include <optional>
#include <string_view>
#include <tuple>

namespace vantrel {

template <typename Record, typename Value>
struct Field {
    std::string_view key;  // measured once, by the compiler
    Value Record::*member;
};

template <typename Record, typename Value>
constexpr Field<Record, Value> field(std::string_view key, Value Record::*member) {
    return {key, member};
}

template <typename Record>
struct RecordFields;

template <typename Record>
concept DescribedRecord = requires { RecordFields<Record>::list; };

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

namespace detail {

template <typename Tuple, size_t... I>
constexpr bool keysAscending(const Tuple& fields, std::index_sequence<I...>) {
    if constexpr (sizeof...(I) < 2) {
        return true;
    } else {
        const std::string_view keys[] = {std::get<I>(fields).key...};
        for (size_t i = 1; i < sizeof...(I); ++i)
            if (!(keys[i - 1] < keys[i])) return false;
        return true;
    }
}

}  // namespace detail

template <DescribedRecord Record>
constexpr bool fieldsInKeyOrder() {
    constexpr auto& fields = RecordFields<Record>::list;
    return detail::keysAscending(fields, std::make_index_sequence<std::tuple_size_v<std::decay_t<decltype(fields)>>>{});
}

}  // namespace vantrel
