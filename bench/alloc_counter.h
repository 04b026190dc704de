#pragma once
// Counts heap allocations of the whole benchmark executable: this file's .cpp replaces the global
// operator new and delete, so only one such counter may exist per executable. Benchmarks that
// must not allocate measure a Scope around their loop.
#include <cstdint>

namespace BenchAlloc {

// Allocations (every form of operator new) since the process started, all threads.
std::uint64_t Count();

class Scope {
 public:
  Scope() : start_(Count()) {}
  std::uint64_t Allocations() const { return Count() - start_; }

 private:
  std::uint64_t start_;
};

}  // namespace BenchAlloc
