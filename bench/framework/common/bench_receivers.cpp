/*
 * Builds the receivers that the bus and the direct loop both call, and reads their totals back
 * through the same interface.
 */
#include "bench_receivers.h"

namespace SpineBench {

namespace {
struct Other {};

class Adder : public Zentrik::Common::IReceive<Hit>, public Zentrik::Common::IReceive<Other> {
 public:
  long long total = 0;
  void HandleSignal(const Hit& h) override { total += h.amount; }
  void HandleSignal(const Other&) override { --total; }
};

class Doubler : public Adder {
 public:
  void HandleSignal(const Hit& h) override { total += 2 * h.amount; }
};
}  // namespace

std::unique_ptr<Zentrik::Common::IReceive<Hit>> MakeReceiver(int index) {
  // Even indices give an Adder and odd ones a Doubler, so eight receivers hold four of each and
  // neighbouring calls change target.
  if (index % 2 == 0) return std::make_unique<Adder>();
  return std::make_unique<Doubler>();
}

long long Total(const Zentrik::Common::IReceive<Hit>& receiver) {
  return dynamic_cast<const Adder&>(receiver).total;
}

}  // namespace SpineBench
