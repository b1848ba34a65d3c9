// clang 14 with libstdc++ 12 lacks the builtin that <source_location> needs,
// so the header defines nothing there. The fuzz build (clang) force-includes
// this file: it supplies the small part of std::source_location the door
// uses (line()) from __builtin_LINE, and nothing when the library has it.
#pragma once

#include <version>
#if defined(__clang__) && !defined(__cpp_lib_source_location)
#include <source_location>
#if !defined(__cpp_lib_source_location)
namespace std {
struct source_location {
  static constexpr source_location current(unsigned line = __builtin_LINE()) noexcept {
    source_location where;
    where.line_ = line;
    return where;
  }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return 0; }
  constexpr const char* file_name() const noexcept { return ""; }
  constexpr const char* function_name() const noexcept { return ""; }

 private:
  unsigned line_ = 0;
};
}  // namespace std
#endif
#endif
