#pragma once

// Every query the field rows can make (their second tries, the format
// fields' units, the frame size's pairs), each (stream kind, parameter) pair
// once, in the order the rows first name them. The worker answers all of
// them for each file it opens, and the plugin reads its reply by index into
// this table: both sides are built from the same rows, and the hello compares
// the table's size and hash.

#include <array>
#include <cstddef>
#include <cstdint>

#include "extract/field_table.h"

namespace avf::worker {

namespace query_table {

constexpr bool SameText(const wchar_t* a, const wchar_t* b) {
  for (; *a != L'\0' || *b != L'\0'; ++a, ++b) {
    if (*a != *b) return false;
  }
  return true;
}

constexpr bool SameQuery(const Query& a, const Query& b) {
  return a.kind == b.kind && SameText(a.parameter, b.parameter);
}

// Room enough for every query of every row.
inline constexpr std::size_t kRoom = kFieldCount * 4 + 2 * kFormatUnitCount;

struct Collected {
  std::array<Query, kRoom> queries{};
  std::size_t count = 0;
  constexpr void Add(const Query& query) {
    if (query.parameter == nullptr) return;
    for (std::size_t i = 0; i < count; ++i) {
      if (SameQuery(queries[i], query)) return;
    }
    queries[count++] = query;
  }
};

consteval Collected Collect() {
  Collected collected;
  for (const FieldRow& row : field_table::kFields) {
    for (const Query& query : row.queries) collected.Add(query);
    if (row.format_units != nullptr) {
      for (const FormatUnit& unit : *row.format_units) collected.Add(unit.query);
    }
  }
  return collected;
}

inline constexpr Collected kCollected = Collect();

}  // namespace query_table

inline constexpr std::size_t kQueryCount = query_table::kCollected.count;

consteval std::array<Query, kQueryCount> MakeQueries() {
  std::array<Query, kQueryCount> queries{};
  for (std::size_t i = 0; i < kQueryCount; ++i) queries[i] = query_table::kCollected.queries[i];
  return queries;
}
inline constexpr std::array<Query, kQueryCount> kQueries = MakeQueries();

// FNV-1a over each query's kind and parameter, code point by code point, so
// that the width of wchar_t does not change it.
consteval std::uint32_t HashQueries() {
  std::uint32_t hash = 2166136261u;
  const auto mix = [&hash](std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      hash ^= (value >> shift) & 0xFFu;
      hash *= 16777619u;
    }
  };
  for (const Query& query : kQueries) {
    mix(static_cast<std::uint32_t>(query.kind));
    for (const wchar_t* c = query.parameter; *c != L'\0'; ++c) mix(static_cast<std::uint32_t>(*c));
    mix(0);
  }
  return hash;
}
inline constexpr std::uint32_t kQueryHash = HashQueries();

// The index of the query for `parameter` of `kind` in kQueries; kQueryCount
// when the rows make no such query.
constexpr std::size_t QueryIndex(medialib::StreamKind kind, const wchar_t* parameter) {
  for (std::size_t i = 0; i < kQueryCount; ++i) {
    if (kQueries[i].kind == kind &&
        (kQueries[i].parameter == parameter || query_table::SameText(kQueries[i].parameter, parameter))) {
      return i;
    }
  }
  return kQueryCount;
}

}  // namespace avf::worker
