#pragma once
// Detour state behind NavMesh, shared with NavAgent. Not part of the public interface.

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/navigation/navigation.h"

namespace Runtime::Navigation {

inline constexpr unsigned short kPolyFlagWalk = 0x01;
inline constexpr int kMaxPathPolys = 512;

struct NavMeshFree {
  void operator()(dtNavMesh* m) const { dtFreeNavMesh(m); }
};
struct NavQueryFree {
  void operator()(dtNavMeshQuery* q) const { dtFreeNavMeshQuery(q); }
};

struct NavMesh::Impl {
  std::unique_ptr<dtNavMesh, NavMeshFree> mesh;
  // Detour queries keep scratch state, so even read-only queries need a mutable query object.
  mutable std::unique_ptr<dtNavMeshQuery, NavQueryFree> query;
  dtQueryFilter filter;
  NavMeshSettings settings;
  std::uint64_t generation = 0;
  float boundsMin[3] = {0, 0, 0};
  float boundsMax[3] = {0, 0, 0};

  bool Built() const { return mesh != nullptr && query != nullptr; }

  // Nearest polygon within the box; false when there is none.
  bool Nearest(const float* point, const float* halfExtents, dtPolyRef& ref, float* nearest) const;
  // Nearest polygon anywhere on the mesh: the default box first, then one covering the mesh.
  // Remembered per point (to the bit) until the mesh is rebuilt: a route follower plans
  // towards the same points again on every lap, and the answer only depends on the mesh.
  bool NearestAnywhere(const float* point, dtPolyRef& ref, float* nearest) const;
  // Forgets every remembered answer; a rebuild calls it.
  void ForgetNearest() const;

  struct Plan {
    // Room for the longest corridor, kept between plans (not cleared and filled again for each);
    // the first `count` are the corridor.
    std::vector<dtPolyRef> polys;
    std::size_t count = 0;
    float target[3] = {0, 0, 0};
    bool complete = false;
  };
  // Polygon corridor from (startRef, startPos) towards the mesh point nearest `end`; false when
  // no corridor could be found.
  bool PlanPath(dtPolyRef startRef, const float* startPos, const float* end, Plan& plan) const;

 private:
  bool SearchAnywhere(const float* point, dtPolyRef& ref, float* nearest) const;

  // A few ways of a few sets, keyed by the point's bits: enough for the routes of a room full
  // of walkers without a search, no allocation, and a miss costs one search as before.
  static constexpr std::size_t kNearestSets = 64, kNearestWays = 4;
  struct NearestEntry {
    std::uint32_t key[3];
    bool used = false;
    bool found = false;
    dtPolyRef ref = 0;
    float nearest[3];
  };
  mutable std::array<std::array<NearestEntry, kNearestWays>, kNearestSets> nearestMemo_{};
  mutable std::array<std::uint8_t, kNearestSets> nearestNext_{};
};

inline void ToArray(Vector3 v, float* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}
inline Vector3 ToVector(const float* p) { return {p[0], p[1], p[2]}; }

}  // namespace Runtime::Navigation
