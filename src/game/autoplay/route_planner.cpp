/*
 * Routes are searched by simulation: candidate finger paths are built on the navigation mesh,
 * turned into the route the game would record, and walked by simple walkers to see who serves what
 * and how near they come. OptionsFor lists one waiter's candidates from simple to elaborate, and
 * Plans combines them across waiters in that order, scoring each combination with PredictMoving.
 * Geometry is worked out on the ground plane, with height dropped by Flat. HumanizeRoute stands
 * apart from the search and distorts a finished route the way a hand would.
 */
#include "game/autoplay/route_planner.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

namespace Brovana::Autoplay {

namespace {

constexpr float kPi = 3.14159265358979f;

Vector3 Flat(Vector3 v) { return {v.x, 0.0f, v.z}; }
float FlatDistance(Vector3 a, Vector3 b) { return Flat(a - b).Magnitude(); }

// Consecutive legs share a stop, which would otherwise appear twice. Points within 1 mm of the
// last one kept are dropped, and what is kept is flattened to height zero.
void AppendSkippingDuplicate(std::vector<Vector3>& out, const std::vector<Vector3>& more) {
  for (const Vector3& p : more) {
    if (!out.empty() && FlatDistance(out.back(), p) < 1e-3f) continue;
    out.push_back(Flat(p));
  }
}

// Unit vector to the left of a horizontal direction.
Vector3 LeftOf(Vector3 dir) {
  // Facing +z, (0, 0, 1), this gives (-1, 0, 0), so left is towards -x.
  Vector3 d = Flat(dir).Normalized();
  return {-d.z, 0.0f, d.x};
}

// Positive angles turn from +x towards +z: (1, 0, 0) turned by 90 degrees becomes (0, 0, 1).
Vector3 Rotated(Vector3 dir, float degrees) {
  float r = degrees * kPi / 180.0f;
  float c = std::cos(r), s = std::sin(r);
  return {dir.x * c - dir.z * s, 0.0f, dir.x * s + dir.z * c};
}

}  // namespace

int Plan::Changes() const {
  int n = 0;
  for (const RoutePlan& r : routes) n += r.loops + r.detours;
  return n;
}

std::string Plan::Describe() const {
  std::string out;
  for (std::size_t i = 0; i < routes.size(); ++i) {
    // Waiters and tables are printed by their index from zero, unlike the names used in the
    // prover's messages.
    const RoutePlan& r = routes[i];
    if (!out.empty()) out += "; ";
    out += fmt::format("waiter {}:", i);
    if (r.points.empty()) {
      out += " no drawing";
      continue;
    }
    out += " tables";
    for (int t : r.order) out += fmt::format(" {}", t);
    if (r.loops) out += fmt::format(", {} wait loop{}", r.loops, r.loops == 1 ? "" : "s");
    if (r.detours) out += fmt::format(", {} detour{}", r.detours, r.detours == 1 ? "" : "s");
    out += fmt::format(", {:.1f} m", r.length);
  }
  // A separation this large means that no pair of waiters was measured, so the text leaves it out.
  if (prediction.separation < 1e6f)
    out +=
        fmt::format(" (separation {:.2f} m, {:.1f} s)", prediction.separation, prediction.duration);
  else
    out += fmt::format(" ({:.1f} s)", prediction.duration);
  return out;
}

float PolylineLength(const std::vector<Vector3>& polyline) {
  float len = 0;
  for (std::size_t i = 1; i < polyline.size(); ++i)
    len += FlatDistance(polyline[i - 1], polyline[i]);
  return len;
}

// Each segment is divided evenly and its corners are kept, so the spacing is at most the step:
// 0.25 m at a step of 0.1 m becomes 3 pieces of about 0.083 m. A segment of zero length still adds
// its end point.
std::vector<Vector3> Resample(const std::vector<Vector3>& polyline, float step) {
  std::vector<Vector3> out;
  if (polyline.empty()) return out;
  // Written as a negation so that a NaN step is refused along with zero and negative ones.
  if (!(step > 0)) throw std::invalid_argument("Resample: the step must be positive");
  out.push_back(polyline.front());
  for (std::size_t i = 1; i < polyline.size(); ++i) {
    Vector3 a = polyline[i - 1], b = polyline[i];
    float len = FlatDistance(a, b);
    int pieces = std::max(1, static_cast<int>(std::ceil(len / step)));
    for (int k = 1; k <= pieces; ++k)
      out.push_back(Vector3::LerpUnclamped(a, b, static_cast<float>(k) / pieces));
  }
  return out;
}

float DistanceToPolyline(Vector3 p, const std::vector<Vector3>& polyline) {
  if (polyline.empty()) return 1e9f;
  float best = FlatDistance(p, polyline.front());
  for (std::size_t i = 1; i < polyline.size(); ++i) {
    Vector3 a = Flat(polyline[i - 1]), b = Flat(polyline[i]), q = Flat(p);
    Vector3 ab = b - a;
    float len2 = ab.SqrMagnitude();
    // The clamp keeps the nearest point on the segment: from (0, 0) to (4, 0), the point (5, 1)
    // projects to t = 1.25 and is measured from the end at t = 1. A segment of zero length is
    // treated as its first point.
    float t = len2 > 0 ? std::clamp(Vector3::Dot(q - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    best = std::min(best, (a + ab * t - q).Magnitude());
  }
  return best;
}

// Replays how a drag becomes a route: a point is recorded once it lies more than drawStep from the
// last recorded one, and a table counts as reached when the finger enters its ring, in whatever
// order. An empty result means that the finger ended before reaching every table.
std::vector<Vector3> DrawnRoute(const std::vector<Vector3>& finger,
                                const std::vector<Vector3>& tables, const PlayTunables& tunables) {
  if (finger.empty()) return {};
  std::vector<Vector3> positions{Flat(finger.front())};
  Vector3 last = positions.front();
  std::vector<bool> reached(tables.size(), false);
  std::size_t reachedCount = 0;
  // The loop starts at the second point, so a ring that already contains the first one is not
  // reached until the finger moves.
  for (std::size_t i = 1; i < finger.size(); ++i) {
    Vector3 p = Flat(finger[i]);
    int lastReached = -1;
    for (std::size_t t = 0; t < tables.size(); ++t) {
      if (reached[t]) continue;
      if (FlatDistance(tables[t], p) < tunables.ringRadius) {
        reached[t] = true;
        ++reachedCount;
        lastReached = static_cast<int>(t);
      }
    }
    // This test comes before the spacing test, so the finishing point is recorded however near it
    // lies to the previous one. The centre of the table reached last follows it, and the rest of
    // the finger path is ignored.
    if (reachedCount == tables.size()) {
      positions.push_back(p);
      if (lastReached >= 0)
        positions.push_back(Flat(tables[static_cast<std::size_t>(lastReached)]));
      return positions;
    }
    if (FlatDistance(last, p) > tunables.drawStep) {
      last = p;
      positions.push_back(p);
    }
  }
  return {};
}

Prediction PredictMoving(const std::vector<Vector3>& starts,
                         const std::vector<std::vector<Vector3>>& routes,
                         const std::vector<std::vector<Vector3>>& tables,
                         const PlayTunables& tunables, const PlannerSettings& settings) {
  // A walker's next is a valid index only while following is true. Its speed falls to zero at
  // stops, so it has to accelerate again afterwards.
  struct Walker {
    Vector3 pos;
    std::size_t next = 0;
    bool following = false;
    float speed = 0;
    float pause = 0;
    std::vector<bool> served;
    std::size_t servedCount = 0;
  };
  const std::size_t n = starts.size();
  std::vector<Walker> w(n);
  for (std::size_t i = 0; i < n; ++i) {
    w[i].pos = Flat(starts[i]);
    // A waiter without a route stands still but still counts in the distances, and its unserved
    // tables keep the prediction from succeeding.
    w[i].following = !routes[i].empty();
    w[i].served.assign(tables[i].size(), false);
  }
  Prediction out;
  const float dt = settings.frame;
  for (float t = 0; t <= settings.maxTime; t += dt) {
    bool allServed = true;
    for (std::size_t i = 0; i < n; ++i) {
      Walker& k = w[i];
      const auto& route = routes[i];
      const bool done = k.servedCount == tables[i].size();
      // The follower hands over points whatever the speed.
      while (k.following && FlatDistance(k.pos, route[k.next]) < tunables.handoverRadius) {
        if (++k.next == route.size()) k.following = false;
      }
      if (k.pause > 0) {
        k.pause -= dt;
        k.speed = 0;
      } else if (t >= tunables.startDelay && !done && k.following) {
        // Speed builds up frame by frame: with an acceleration of 8 and a frame of 0.02 s it gains
        // 0.16 m/s per frame up to walkSpeed.
        k.speed = std::min(tunables.walkSpeed, k.speed + tunables.acceleration * dt);
        Vector3 target = Flat(route[k.next]);
        float dist = FlatDistance(k.pos, target);
        float stepLen = k.speed * dt;
        // Landing on the target prevents overshoot and also covers a distance of zero, where there
        // is no direction to normalize.
        if (stepLen >= dist) {
          k.pos = target;  // arrival stops the agent dead
          k.speed = 0;
        } else {
          k.pos += (target - k.pos).Normalized() * stepLen;
        }
      }
      // Serving is tested even before the start delay and while pausing, so a table within reach
      // of the start is served at once. Two tables served in one frame share a single pause,
      // because the time is set and not added.
      for (std::size_t e = 0; e < tables[i].size(); ++e) {
        if (k.served[e]) continue;
        if (FlatDistance(tables[i][e], k.pos) <= tunables.serveRadius) {
          k.served[e] = true;
          ++k.servedCount;
          k.pause = tunables.serveTime;
          k.speed = 0;
        }
      }
      if (k.servedCount != tables[i].size()) allServed = false;
    }
    // Pairs are compared after every walker has moved, so both positions belong to the same
    // moment. This also comes before the exit below, so the final frame is included.
    for (std::size_t a = 0; a < n; ++a)
      for (std::size_t b = a + 1; b < n; ++b) {
        float d = FlatDistance(w[a].pos, w[b].pos);
        // Equal distances are skipped, so the time and the tables belong to the first moment at
        // which the minimum occurred.
        if (d >= out.separation) continue;
        out.separation = d;
        out.closeA = static_cast<int>(a);
        out.closeB = static_cast<int>(b);
        out.closeTime = t;
        auto heading = [&](std::size_t i) {
          // The unserved table nearest along the rest of the route.
          int best = -1;
          // Distance is measured straight across the ground. If the waiter has served everything,
          // best stays -1, which the prover prints as "done".
          float bestD = 1e9f;
          for (std::size_t e = 0; e < tables[i].size(); ++e) {
            if (w[i].served[e]) continue;
            float dd = FlatDistance(tables[i][e], w[i].pos);
            if (dd < bestD) bestD = dd, best = static_cast<int>(e);
          }
          return best;
        };
        out.tableA = heading(a);
        out.tableB = heading(b);
      }
    if (allServed) {
      out.allServed = true;
      out.duration = t;
      return out;
    }
    // Nobody can move any more: the rest is standing still.
    bool anyMoving = t < tunables.startDelay;
    // A pausing walker counts as moving because it may walk on afterwards. Stopping early does not
    // shorten the reported duration, which is maxTime whenever a table stays unserved.
    for (std::size_t i = 0; i < n && !anyMoving; ++i)
      anyMoving = w[i].pause > 0 || (w[i].following && w[i].servedCount != tables[i].size());
    if (!anyMoving) break;
  }
  out.duration = settings.maxTime;
  return out;
}

// ---------------------------------------------------------------- planner

Planner::Planner(std::shared_ptr<const Runtime::Navigation::NavMesh> mesh,
                 std::vector<WaiterTask> waiters, PlayTunables tunables, PlannerSettings settings)
    : mesh_(std::move(mesh)),
      waiters_(std::move(waiters)),
      tunables_(tunables),
      settings_(settings) {}

// Appends the path from a to b to out, or returns false and leaves out untouched. It fails without
// a built mesh, on an incomplete path, or when the path's last corner lies farther from b than the
// ring radius.
bool Planner::Leg(Vector3 a, Vector3 b, std::vector<Vector3>& out) const {
  if (!mesh_ || !mesh_->IsBuilt()) return false;
  Runtime::Navigation::NavPath path = mesh_->FindPath(a, b);
  if (!path.complete || path.corners.empty()) return false;
  // A ring centre off the mesh is fine while the waiter can still come near enough to serve.
  if (FlatDistance(path.corners.back(), b) > tunables_.ringRadius) return false;
  // The path ends on the mesh point nearest b; the finger goes on to b itself (a ring centre
  // just beside an obstacle's margin).
  std::vector<Vector3> corners = path.corners;
  corners.push_back(b);
  AppendSkippingDuplicate(out, corners);
  return true;
}

// Builds one wait loop, a circle that passes through the start because its centre lies one radius
// away from it. The first direction that fits is used; false means that none of the eight did and
// out is unchanged.
bool Planner::LoopPoints(std::size_t waiter, Vector3 away, std::vector<Vector3>& out) const {
  const WaiterTask& me = waiters_[waiter];
  const float r = settings_.loopRadius;
  const Vector3 start = Flat(me.start);
  if (Flat(away).Magnitude() < 1e-4f) away = Vector3::Back();
  // The preferred direction comes first and the others fan out from it in turn to both sides, so
  // the loop stays as far from the given side as the room allows.
  for (float angle : {0.0f, 45.0f, -45.0f, 90.0f, -90.0f, 135.0f, -135.0f, 180.0f}) {
    Vector3 dir = Rotated(Flat(away).Normalized(), angle);
    Vector3 centre = start + dir * r;
    bool ok = true;
    // Sixteen points around the circle are tested: each has to be on the mesh and keep the
    // clearance from the other waiters' starts, where those waiters may still be standing.
    for (int k = 0; k < 16 && ok; ++k) {
      float th = 2.0f * kPi * static_cast<float>(k) / 16.0f;
      Vector3 p = centre + Vector3(std::cos(th), 0, std::sin(th)) * r;
      if (mesh_ && !mesh_->IsOnMesh(p, 0.3f)) ok = false;
      for (std::size_t o = 0; o < waiters_.size() && ok; ++o)
        if (o != waiter && FlatDistance(p, waiters_[o].start) < settings_.clearance) ok = false;
    }
    if (!ok) continue;
    Vector3 from = start - centre;
    float th0 = std::atan2(from.z, from.x);
    // Points lie roughly 0.1 m apart, with at least 12 of them: a radius of 0.5 m gives 31.
    const int perLoop = std::max(12, static_cast<int>(2.0f * kPi * r / 0.1f));
    // Counting from 1 leaves out the start, which the caller has already added, and the last step
    // closes the circle there. Loops can therefore be appended one after another.
    for (int k = 1; k <= perLoop; ++k) {
      float th = th0 + 2.0f * kPi * static_cast<float>(k) / static_cast<float>(perLoop);
      out.push_back(centre + Vector3(std::cos(th), 0, std::sin(th)) * r);
    }
    return true;
  }
  return false;
}

std::vector<Planner::Option> Planner::OptionsFor(std::size_t waiter) const {
  const WaiterTask& me = waiters_[waiter];
  std::vector<Option> options;
  // Such a waiter has nothing to draw, but it still gets one option so that the combinations in
  // Plans include it. A fixed route is passed on as walked, so other waiters are checked against
  // it.
  if (me.fixedRoute || me.tables.empty()) {
    Option o;
    if (me.fixedRoute) o.walked = me.route;
    options.push_back(std::move(o));
    return options;
  }
  const Vector3 start = Flat(me.start);
  std::vector<int> order(me.tables.size());
  // The order has to begin sorted, because next_permutation stops after the last arrangement and
  // would miss the ones before its starting point.
  std::iota(order.begin(), order.end(), 0);
  int permutations = 0;
  do {
    // 24 covers every order of four tables. With five tables the first 24 of the 120 orders are
    // tried, and those visit table 0 first.
    if (++permutations > 24) break;
    // Stops of this order: the start, then each table.
    std::vector<Vector3> stops{start};
    for (int t : order) stops.push_back(Flat(me.tables[static_cast<std::size_t>(t)]));

    // Each leg either straight along the mesh or bent through a waypoint beside its middle.
    struct LegChoice {
      int leg;
      float offset;
    };
    // Leg -1 stands for no detour and comes first, so that its length is known when the detours
    // are compared with it. Two tables make two legs and so 1 + 2 * 4 = 9 choices.
    std::vector<LegChoice> choices{{-1, 0.0f}};
    for (int leg = 0; leg + 1 < static_cast<int>(stops.size()); ++leg)
      for (float off : {1.5f, -1.5f, 3.0f, -3.0f}) choices.push_back({leg, off});

    float baseLength = -1;
    for (const LegChoice& choice : choices) {
      std::vector<Vector3> legs{start};
      bool ok = true;
      for (int leg = 0; leg + 1 < static_cast<int>(stops.size()) && ok; ++leg) {
        Vector3 a = stops[static_cast<std::size_t>(leg)],
                b = stops[static_cast<std::size_t>(leg) + 1];
        if (leg == choice.leg) {
          Vector3 mid = (a + b) * 0.5f;
          // A positive offset lies to the left of the leg and a negative one to the right. The
          // point is then snapped to the mesh, and the choice is dropped if no mesh lies close by.
          Vector3 wp = mid + LeftOf(b - a) * choice.offset;
          std::optional<Vector3> snapped =
              mesh_ ? mesh_->FindNearest(wp, {0.6f, 2.0f, 0.6f}) : std::optional<Vector3>{};
          if (!snapped) {
            ok = false;
            break;
          }
          ok = Leg(a, *snapped, legs) && Leg(*snapped, b, legs);
        } else {
          ok = Leg(a, b, legs);
        }
      }
      if (!ok) continue;
      float legLength = PolylineLength(legs);
      if (choice.leg < 0) {
        // A bend that adds less than 0.3 m is no real alternative and would only cost evaluations.
        // If the direct route failed, baseLength is still -1 and the detours are kept whatever
        // their length.
        baseLength = legLength;
      } else if (baseLength >= 0 && legLength - baseLength < 0.3f) {
        continue;  // the waypoint lay on the straight path anyway
      }
      // The loop is placed opposite to the first leg, behind the waiter, so that it does not lie
      // over the route about to be walked.
      Vector3 away = legs.size() > 1 ? start - legs[1] : Vector3::Back();
      std::vector<Vector3> loop;
      bool canLoop = LoopPoints(waiter, away, loop);
      for (int loops = 0; loops <= settings_.maxLoops; ++loops) {
        if (loops > 0 && !canLoop) break;
        Option o;
        o.plan.order = order;
        o.plan.detours = choice.leg < 0 ? 0 : 1;
        o.plan.loops = loops;
        o.plan.points.push_back(start);
        for (int l = 0; l < loops; ++l)
          o.plan.points.insert(o.plan.points.end(), loop.begin(), loop.end());
        // The first point of legs is the start, which is already in the list, possibly followed by
        // loops that end there.
        AppendSkippingDuplicate(o.plan.points, std::vector<Vector3>(legs.begin() + 1, legs.end()));
        o.plan.length = PolylineLength(o.plan.points);
        // The option keeps the route the game would record and not the finger path, since that is
        // what the walkers follow. If the drag would miss a ring, the option is dropped.
        o.walked = DrawnRoute(Resample(o.plan.points, settings_.fingerStep), me.tables, tunables_);
        if (o.walked.empty()) continue;
        options.push_back(std::move(o));
      }
    }
  } while (std::next_permutation(order.begin(), order.end()));
  // Plans tries options by their position in this list, so fewer changes, then shorter drawings,
  // have to come first. Ties keep the order in which they were generated.
  std::stable_sort(options.begin(), options.end(), [](const Option& a, const Option& b) {
    int ca = a.plan.loops + a.plan.detours, cb = b.plan.loops + b.plan.detours;
    if (ca != cb) return ca < cb;
    return a.plan.length < b.plan.length;
  });
  return options;
}

// Repeats the conversion made in OptionsFor for a plan given from outside. An empty drawing yields
// an empty route, so the waiter stands still.
std::vector<Vector3> Planner::WalkedRoute(std::size_t waiter, const RoutePlan& plan) const {
  const WaiterTask& me = waiters_.at(waiter);
  if (me.fixedRoute) return me.route;
  if (me.tables.empty() || plan.points.empty()) return {};
  return DrawnRoute(Resample(plan.points, settings_.fingerStep), me.tables, tunables_);
}

// Expects one route per waiter in the planner's order; a shorter list throws.
Prediction Planner::Predict(const std::vector<RoutePlan>& routes) const {
  std::vector<Vector3> starts;
  std::vector<std::vector<Vector3>> walked, tables;
  for (std::size_t i = 0; i < waiters_.size(); ++i) {
    starts.push_back(waiters_[i].start);
    walked.push_back(WalkedRoute(i, routes.at(i)));
    tables.push_back(waiters_[i].tables);
  }
  return PredictMoving(starts, walked, tables, tunables_, settings_);
}

std::vector<Plan> Planner::Plans() {
  evaluations_ = 0;
  feasibleCount_ = 0;
  const std::size_t n = waiters_.size();
  std::vector<std::vector<Option>> options(n);
  std::size_t widest = 0;
  for (std::size_t i = 0; i < n; ++i) {
    options[i] = OptionsFor(i);
    // A single waiter without options makes every combination impossible, so the search ends here
    // with both counters at zero.
    if (options[i].empty()) return {};
    widest = std::max(widest, options[i].size());
  }
  std::vector<Vector3> starts;
  std::vector<std::vector<Vector3>> tables;
  for (const WaiterTask& w : waiters_) {
    starts.push_back(w.start);
    tables.push_back(w.tables);
  }

  std::vector<Plan> feasible, others;
  std::vector<std::size_t> idx(n, 0);
  std::vector<std::vector<Vector3>> walked(n);
  evaluations_ = 0;
  // Widen the choice per waiter step by step, so that the simplest combinations are tried first.
  for (std::size_t k = 1; k <= widest && evaluations_ < settings_.maxEvaluations; ++k) {
    std::fill(idx.begin(), idx.end(), 0);
    bool more = true;
    while (more && evaluations_ < settings_.maxEvaluations) {
      // A combination is new in this round only if some waiter uses its k-th option; the others
      // were evaluated in an earlier round and would use up the limit twice.
      bool onFrontier = k == 1;
      for (std::size_t i = 0; i < n; ++i)
        if (idx[i] + 1 == k) onFrontier = true;
      if (onFrontier) {
        Plan plan;
        for (std::size_t i = 0; i < n; ++i) {
          plan.routes.push_back(options[i][idx[i]].plan);
          walked[i] = options[i][idx[i]].walked;
        }
        plan.prediction = PredictMoving(starts, walked, tables, tunables_, settings_);
        ++evaluations_;
        plan.feasible =
            plan.prediction.allServed && plan.prediction.separation >= settings_.clearance;
        (plan.feasible ? feasible : others).push_back(std::move(plan));
      }
      // Odometer over idx[i] < min(k, options[i].size()).
      more = false;
      // The first waiter's index turns fastest, and one that reaches its limit returns to zero and
      // carries to the next. When all of them wrap around, more stays false and the round is over.
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t limit = std::min(k, options[i].size());
        if (++idx[i] < limit) {
          more = true;
          break;
        }
        idx[i] = 0;
      }
    }
    // Tested between rounds, so a round is finished even when enough plans exist. The feasible
    // count can therefore exceed maxPlans, and it covers just the rounds that were run.
    if (static_cast<int>(feasible.size()) >= settings_.maxPlans) break;
  }
  feasibleCount_ = static_cast<int>(feasible.size());
  std::stable_sort(feasible.begin(), feasible.end(), [](const Plan& a, const Plan& b) {
    if (a.Changes() != b.Changes()) return a.Changes() < b.Changes();
    return a.prediction.duration < b.prediction.duration;
  });
  // The near misses are ranked too, because the prover names the first of them as the closest
  // attempt when nothing feasible exists.
  std::stable_sort(others.begin(), others.end(), [](const Plan& a, const Plan& b) {
    if (a.prediction.allServed != b.prediction.allServed) return a.prediction.allServed;
    return a.prediction.separation > b.prediction.separation;
  });
  std::vector<Plan> out;
  for (auto& p : feasible) {
    if (static_cast<int>(out.size()) >= settings_.maxPlans) break;
    out.push_back(std::move(p));
  }
  // Infeasible plans fill the places left after the feasible ones, so the caller can still try
  // them in the game; their feasible flag stays false.
  for (auto& p : others) {
    if (static_cast<int>(out.size()) >= settings_.maxPlans) break;
    out.push_back(std::move(p));
  }
  return out;
}

// Takes the tables in their listed order, without detours or loops. If one leg has no path, that
// waiter's whole route stays empty, and the prediction then counts its tables as unserved.
Plan Planner::NaivePlan() const {
  Plan plan;
  for (const WaiterTask& me : waiters_) {
    RoutePlan r;
    if (!me.fixedRoute && !me.tables.empty()) {
      std::vector<Vector3> points{Flat(me.start)};
      Vector3 from = Flat(me.start);
      bool ok = true;
      for (std::size_t t = 0; t < me.tables.size() && ok; ++t) {
        ok = Leg(from, Flat(me.tables[t]), points);
        from = Flat(me.tables[t]);
      }
      if (ok) {
        r.points = std::move(points);
        for (std::size_t t = 0; t < me.tables.size(); ++t) r.order.push_back(static_cast<int>(t));
        r.length = PolylineLength(r.points);
      }
    }
    plan.routes.push_back(std::move(r));
  }
  plan.prediction = Predict(plan.routes);
  plan.feasible = plan.prediction.allServed && plan.prediction.separation >= settings_.clearance;
  return plan;
}

// Each table is tested directly from the waiter's start, independent of the others. An empty
// result therefore says nothing about whether a drawn route reaches every ring.
std::vector<std::pair<int, int>> Planner::Unreachable() const {
  std::vector<std::pair<int, int>> out;
  for (std::size_t i = 0; i < waiters_.size(); ++i) {
    const WaiterTask& me = waiters_[i];
    if (me.fixedRoute) continue;
    for (std::size_t t = 0; t < me.tables.size(); ++t) {
      std::vector<Vector3> scratch;
      if (!Leg(Flat(me.start), Flat(me.tables[t]), scratch))
        out.emplace_back(static_cast<int>(i), static_cast<int>(t));
    }
  }
  return out;
}

// ---------------------------------------------------------------- human-like redrawing

std::vector<Vector3> HumanizeRoute(const std::vector<Vector3>& points,
                                   const std::vector<Vector3>& tables, float ringRadius,
                                   float depth, float wobble, std::uint32_t seed,
                                   const Runtime::Navigation::NavMesh* mesh) {
  // The route is resampled finely so that single points can be pushed aside smoothly; with fewer
  // than three points there is nothing to bend, and they are returned as they are.
  std::vector<Vector3> dense = Resample(points, 0.05f);
  if (dense.size() < 3) return dense;
  // Distances along the route are taken before any bending and kept, so the wave and the bends
  // refer to fixed positions while the points move.
  std::vector<float> s(dense.size(), 0.0f);
  for (std::size_t j = 1; j < dense.size(); ++j)
    s[j] = s[j - 1] + FlatDistance(dense[j - 1], dense[j]);
  auto tangentAt = [&](std::size_t j) {
    std::size_t a = j == 0 ? 0 : j - 1, b = std::min(j + 1, dense.size() - 1);
    return Flat(dense[b] - dense[a]).Normalized();
  };
  // Near the start the finger has to stay on the marker.
  auto startRamp = [&](std::size_t j) { return std::clamp(s[j] / 0.6f, 0.0f, 1.0f); };

  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> phase(0.0f, 2.0f * kPi);
  // Two phases drawn from the seed shift the waves, so the same seed gives the same hand.
  const float p1 = phase(rng), p2 = phase(rng);
  std::vector<Vector3> normals(dense.size());
  // The normals are computed in a pass of their own, before any point moves; otherwise the wobble
  // of one point would tilt the direction of the next.
  for (std::size_t j = 0; j < dense.size(); ++j) normals[j] = LeftOf(tangentAt(j));
  for (std::size_t j = 0; j < dense.size(); ++j) {
    // A slow wave of 1.3 m and a quick one of 0.45 m are mixed 0.6 to 0.4, so the shift stays
    // within wobble: 4 cm for 0.04.
    float w = wobble * (0.6f * std::sin(2.0f * kPi * s[j] / 1.3f + p1) +
                        0.4f * std::sin(2.0f * kPi * s[j] / 0.45f + p2));
    // The ramp is 0 at the start, 0.5 after 0.3 m and 1 from 0.6 m on, so the first point stays in
    // place here and in the bends below.
    dense[j] += normals[j] * (w * startRamp(j));
  }

  // The distance from the table centre at which the route should pass: a ring of 0.5 m and a depth
  // of 0.1 m give 0.4 m.
  const float target = ringRadius - depth;
  const float width = 1.2f;  // half-width of the bend, along the path
  // Bending towards one table also shifts points near another, so the tables are gone through
  // repeatedly until they settle within 4 mm, at most ten times.
  for (int pass = 0; pass < 10; ++pass) {
    for (const Vector3& table : tables) {
      std::size_t best = 0;
      float bestD = 1e9f;
      for (std::size_t j = 0; j < dense.size(); ++j) {
        float d = FlatDistance(dense[j], table);
        if (d < bestD) bestD = d, best = j;
      }
      if (bestD >= ringRadius + 0.2f) continue;  // this path does not pass the table
      if (std::fabs(bestD - target) < 0.004f) continue;
      // The push runs along the line from the table to the nearest point, outwards if the route
      // passes too close and inwards if it passes too far away.
      Vector3 dir = Flat(dense[best] - table);
      if (dir.Magnitude() > 1e-3f) {
        dir = dir.Normalized();
      } else {
        // Through the centre: a line that turns there is bent into its corner (its arms then
        // move away from the table), a straight one is shifted sideways.
        std::size_t a = best, b = best;
        while (a > 0 && s[best] - s[a] < 0.3f) --a;
        while (b + 1 < dense.size() && s[b] - s[best] < 0.3f) ++b;
        Vector3 in = Flat(dense[best] - dense[a]).Normalized();
        Vector3 out = Flat(dense[b] - dense[best]).Normalized();
        // The difference points into the inside of the turn. Its length is about 1.41 for a right
        // angle and 0 for a straight line; 0.35 corresponds to a turn of about 20 degrees.
        Vector3 corner = out - in;
        dir = corner.Magnitude() > 0.35f ? corner.Normalized() : normals[best];
      }
      Vector3 goal = Flat(table) + dir * target;
      // The opposite side is an alternative only when the route runs within 5 cm of the centre,
      // where neither side is nearer. It is taken if the goal is off the mesh and the mirrored
      // point is on it.
      if (mesh && !mesh->IsOnMesh(goal, 0.3f) && bestD < 0.05f) {
        Vector3 other = Flat(table) - dir * target;
        if (mesh->IsOnMesh(other, 0.3f)) goal = other;
      }
      Vector3 delta = goal - Flat(dense[best]);
      for (std::size_t j = 0; j < dense.size(); ++j) {
        float u = std::fabs(s[j] - s[best]) / width;
        if (u >= 1.0f) continue;
        // The push fades with a cosine: full at the nearest point, half at 0.6 m along the route
        // and zero at 1.2 m, so the bend joins the rest without a kink.
        float bump = 0.5f * (1.0f + std::cos(kPi * u));
        dense[j] += delta * (bump * startRamp(j));
      }
    }
  }
  return dense;
}

}  // namespace Brovana::Autoplay
