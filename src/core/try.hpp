#pragma once
// Propagation helpers for std::expected results.
//
//   ORBEL_TRY(auto manifest, read_manifest(root));  // returns the error upward
//   ORBEL_TRY_VOID(commit(staging));
//
// The error converts implicitly when the caller's error type is constructible
// from the callee's.

#include <expected>
#include <utility>

#define ORBEL_TRY_CAT_(a, b) a##b
#define ORBEL_TRY_CAT(a, b) ORBEL_TRY_CAT_(a, b)

#define ORBEL_TRY_IMPL_(tmp, decl, expr)                  \
  auto tmp = (expr);                                      \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  decl = std::move(*tmp)

#define ORBEL_TRY(decl, expr) ORBEL_TRY_IMPL_(ORBEL_TRY_CAT(orbel_try_, __LINE__), decl, expr)

#define ORBEL_TRY_VOID(expr)                                        \
  do {                                                              \
    auto orbel_try_void_ = (expr);                                  \
    if (!orbel_try_void_) return std::unexpected(std::move(orbel_try_void_).error()); \
  } while (0)
