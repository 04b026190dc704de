// NavMesh: Recast build of a single-tile Detour mesh, and the path queries on it.
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/Recast.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/navigation/nav_mesh_impl.h"

namespace Runtime::Navigation {
namespace {

// Largest grid side accepted: Recast stores polygon vertices as 16-bit cell coordinates, and a
// level bigger than this is almost certainly a unit mistake.
constexpr int kMaxGridCells = 4096;

// Collects Recast's error messages so that a failed step can say why.
class BuildContext : public rcContext {
 public:
  // Logging must be on for doLog to be called; the timers are not needed.
  BuildContext() : rcContext(true) { enableTimer(false); }
  std::string errors;

 protected:
  // Keeps errors and drops progress and warning messages. Several errors are joined, as in "first;
  // second", and StepFailed appends them to its own text. The max stops a negative length from
  // turning into a huge size_t.
  void doLog(const rcLogCategory category, const char* msg, const int len) override {
    if (category != RC_LOG_ERROR) return;
    if (!errors.empty()) errors += "; ";
    errors.append(msg, static_cast<size_t>(std::max(0, len)));
  }
};

// Recast objects must go back through Recast's own free functions. Held in unique_ptr with these
// deleters, they are also released when a phase throws halfway.
struct HeightfieldFree {
  void operator()(rcHeightfield* p) const { rcFreeHeightField(p); }
};
struct CompactFree {
  void operator()(rcCompactHeightfield* p) const { rcFreeCompactHeightfield(p); }
};
struct ContourFree {
  void operator()(rcContourSet* p) const { rcFreeContourSet(p); }
};
struct PolyMeshFree {
  void operator()(rcPolyMesh* p) const { rcFreePolyMesh(p); }
};
struct DetailFree {
  void operator()(rcPolyMeshDetail* p) const { rcFreePolyMeshDetail(p); }
};

bool Finite(float v) { return std::isfinite(v); }
bool Finite(Vector3 v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

BuildResult Fail(std::string message) { return {false, "navmesh build: " + std::move(message)}; }

// Returns an empty string when the settings are usable, otherwise the first problem found. Both
// cell sizes must be above zero because Configure divides by them, whereas a zero radius or climb
// is a valid request.
std::string CheckSettings(const NavMeshSettings& s) {
  auto positive = [](float v) { return Finite(v) && v > 0; };
  auto nonNegative = [](float v) { return Finite(v) && v >= 0; };
  if (!nonNegative(s.agentRadius)) return "agentRadius must be a finite value >= 0";
  if (!positive(s.agentHeight)) return "agentHeight must be a finite value > 0";
  if (!nonNegative(s.agentMaxClimb)) return "agentMaxClimb must be a finite value >= 0";
  if (!Finite(s.agentMaxSlope) || s.agentMaxSlope <= 0 || s.agentMaxSlope >= 90)
    return "agentMaxSlope must lie strictly between 0 and 90 degrees";
  if (!positive(s.cellSize)) return "cellSize must be a finite value > 0";
  if (!positive(s.cellHeight)) return "cellHeight must be a finite value > 0";
  return {};
}

// Convex hull (counter-clockwise in x/z) of the points' horizontal footprint.
std::vector<Vector2> Hull(std::vector<Vector2> p) {
  // The chains below need the points ordered by x, then y. Duplicates are normal here: the eight
  // corners of an upright box project onto four points.
  std::sort(p.begin(), p.end(),
            [](Vector2 a, Vector2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3) return p;
  auto cross = [](Vector2 o, Vector2 a, Vector2 b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  // Room for both chains before popping trims them.
  std::vector<Vector2> h(2 * p.size());
  size_t k = 0;
  // Lower chain: a point is popped when the turn through it is not to the left. For (0,0), (1,0),
  // (2,0) the cross product is 0, so the middle point goes and no collinear points stay on an
  // edge.
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // Upper chain, walked back from the second-last point, since the last one already ends the lower
  // chain. The limit t keeps the popping from eating into the lower chain.
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  // The walk back ends on the starting point, so that repeat is cut off. Points that all lie on
  // one line leave two entries, which CarveObstacles skips.
  h.resize(k - 1);
  return h;
}

// ---------------------------------------------------------------- build phases
// Each phase throws BuildFailure with the message for the caller; Build turns it into a result.

struct BuildFailure {
  std::string message;
};

using HeightfieldPtr = std::unique_ptr<rcHeightfield, HeightfieldFree>;
using CompactPtr = std::unique_ptr<rcCompactHeightfield, CompactFree>;

// Gives "regions failed", for instance, followed by a colon and Recast's errors if it logged any.
[[noreturn]] void StepFailed(const BuildContext& ctx, const char* step) {
  throw BuildFailure{std::string(step) + " failed" + (ctx.errors.empty() ? "" : ": " + ctx.errors)};
}

// Rejects what Recast cannot take: no floor, non-finite values, empty rectangles, broken boxes.
void CheckSource(const NavMeshSource& source) {
  if (source.triangles.empty() && source.rects.empty())
    throw BuildFailure{
        "no walkable floor geometry (give at least one floor triangle or rectangle)"};
  for (size_t i = 0; i < source.triangles.size(); ++i) {
    const FloorTriangle& t = source.triangles[i];
    if (!Finite(t.a) || !Finite(t.b) || !Finite(t.c))
      throw BuildFailure{"floor triangle " + std::to_string(i) + " has a non-finite coordinate"};
  }
  for (size_t i = 0; i < source.rects.size(); ++i) {
    const FloorRect& r = source.rects[i];
    if (!Finite(r.minX) || !Finite(r.minZ) || !Finite(r.maxX) || !Finite(r.maxZ) || !Finite(r.y))
      throw BuildFailure{"floor rectangle " + std::to_string(i) + " has a non-finite coordinate"};
    // Equal bounds are refused as well as reversed ones, since such a rectangle has no area.
    if (!(r.minX < r.maxX) || !(r.minZ < r.maxZ))
      throw BuildFailure{"floor rectangle " + std::to_string(i) +
                         " is empty (min must be below max)"};
  }
  for (size_t i = 0; i < source.obstacles.size(); ++i) {
    const Obstacle& o = source.obstacles[i];
    const Quaternion& q = o.rotation;
    if (!Finite(o.center) || !Finite(o.halfExtents) || !Finite(Vector3{q.x, q.y, q.z}) ||
        !Finite(q.w))
      throw BuildFailure{"obstacle " + std::to_string(i) + " has a non-finite value"};
    // Zero is allowed: a box flat in height still has a footprint, and one without a footprint is
    // skipped when carving.
    if (o.halfExtents.x < 0 || o.halfExtents.y < 0 || o.halfExtents.z < 0)
      throw BuildFailure{"obstacle " + std::to_string(i) + " has a negative half extent"};
    // The rotation need not have unit length, because CarveObstacles normalises it, but a length
    // below about 1e-6 gives no usable direction.
    if (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w < 1e-12f)
      throw BuildFailure{"obstacle " + std::to_string(i) + " has a zero rotation quaternion"};
  }
}

// Three floats per vertex and three indices per triangle, the flat layout Recast reads. Triangles
// do not share vertices.
struct FloorSoup {
  std::vector<float> verts;
  std::vector<int> tris;
  int VertexCount() const { return static_cast<int>(verts.size() / 3); }
  int TriangleCount() const { return static_cast<int>(tris.size() / 3); }
};

// The floor as one triangle soup, every triangle facing up.
FloorSoup GatherFloor(const NavMeshSource& source) {
  FloorSoup soup;
  auto addTri = [&](Vector3 a, Vector3 b, Vector3 c) {
    // Recast judges slope by the normal's y, so a downward-facing triangle would count as
    // unwalkable. With edges (1,0,0) and (0,0,1) the cross product's y is -1; swapping b and c
    // makes it +1.
    if (Vector3::Cross(b - a, c - a).y < 0) std::swap(b, c);
    int base = soup.VertexCount();
    for (Vector3 v : {a, b, c}) soup.verts.insert(soup.verts.end(), {v.x, v.y, v.z});
    soup.tris.insert(soup.tris.end(), {base, base + 1, base + 2});
  };
  for (const FloorTriangle& t : source.triangles) addTri(t.a, t.b, t.c);
  for (const FloorRect& r : source.rects) {
    // The rectangle is split along its min-to-max diagonal, and both halves are already wound to
    // face up.
    addTri({r.minX, r.y, r.minZ}, {r.minX, r.y, r.maxZ}, {r.maxX, r.y, r.maxZ});
    addTri({r.minX, r.y, r.minZ}, {r.maxX, r.y, r.maxZ}, {r.maxX, r.y, r.minZ});
  }
  return soup;
}

// Recast's configuration in cells for the floor's bounds; refuses grids Recast cannot hold.
rcConfig Configure(const FloorSoup& floor, const NavMeshSettings& s) {
  float bmin[3], bmax[3];
  rcCalcBounds(floor.verts.data(), floor.VertexCount(), bmin, bmax);
  // Room below the floor for rasterisation and above it for the agent's headroom. Recast puts a
  // flat triangle's surface on the cell boundary above floor((y - bmin) / ch) + 1, so a floor
  // exactly on a boundary would be lifted by a whole cell: nudge bmin up until the lowest floor
  // sits just below a boundary, which puts its surface back at its own height.
  const float ich = 1.0f / s.cellHeight;
  const float floorY = bmin[1];
  // With cell height 0.25 and the floor at 0, bmin starts at -0.5 and the floor falls exactly on
  // cell 2. One nudge puts it in cell 1, whose upper boundary lies at about 0 again.
  bmin[1] = floorY - 2 * s.cellHeight;
  while (std::floor((floorY - bmin[1]) * ich) >= 2) bmin[1] = std::nextafter(bmin[1], FLT_MAX);
  bmax[1] += s.agentHeight + 2 * s.cellHeight;

  rcConfig cfg;
  // Fields not set below, such as the border size, stay 0, as a single tile without neighbours
  // needs.
  std::memset(&cfg, 0, sizeof(cfg));
  cfg.cs = s.cellSize;
  cfg.ch = s.cellHeight;
  cfg.walkableSlopeAngle = s.agentMaxSlope;
  // Both roundings lean to the strict side. At cell height 0.25, a 1.8 tall agent needs 8 cells
  // (7.2 rounded up), and a climb of 0.4 allows 1 cell (1.6 rounded down).
  cfg.walkableHeight = static_cast<int>(std::ceil(s.agentHeight / s.cellHeight));
  cfg.walkableClimb = static_cast<int>(std::floor(s.agentMaxClimb / s.cellHeight));
  // Rounded up so that the clearance is never below the requested radius.
  cfg.walkableRadius = static_cast<int>(std::ceil(s.agentRadius / s.cellSize - 1e-4f));
  cfg.maxEdgeLen = static_cast<int>(12.0f / s.cellSize);
  cfg.maxSimplificationError = 1.3f;
  // World areas turned into cell counts, so the thresholds keep their meaning at other cell sizes.
  // At cell size 0.25 a cell covers 0.0625: regions below 4 cells are dropped and those below 64
  // are merged into neighbours where possible.
  cfg.minRegionArea = static_cast<int>(std::ceil(0.25f / (s.cellSize * s.cellSize)));
  cfg.mergeRegionArea = static_cast<int>(std::ceil(4.0f / (s.cellSize * s.cellSize)));
  // Detour refuses polygons with more vertices than this.
  cfg.maxVertsPerPoly = DT_VERTS_PER_POLYGON;
  cfg.detailSampleDist = 6 * s.cellSize;
  cfg.detailSampleMaxError = s.cellHeight;
  rcVcopy(cfg.bmin, bmin);
  rcVcopy(cfg.bmax, bmax);
  // Computed in double so that a huge floor reports its size instead of overflowing an int.
  double gridW = std::ceil((double(bmax[0]) - bmin[0]) / s.cellSize);
  double gridH = std::ceil((double(bmax[2]) - bmin[2]) / s.cellSize);
  double gridY = std::ceil((double(bmax[1]) - bmin[1]) / s.cellHeight);
  if (gridW > kMaxGridCells || gridH > kMaxGridCells)
    throw BuildFailure{"floor spans " + std::to_string(static_cast<long long>(gridW)) + " x " +
                       std::to_string(static_cast<long long>(gridH)) + " cells at cell size " +
                       std::to_string(s.cellSize) + "; at most " + std::to_string(kMaxGridCells) +
                       " per side"};
  // Recast spans keep their heights in a few bits, so a taller grid could not be represented.
  if (gridY > RC_SPAN_MAX_HEIGHT)
    throw BuildFailure{"floor height range is too large for cell height " +
                       std::to_string(s.cellHeight)};
  rcCalcGridSize(cfg.bmin, cfg.bmax, cfg.cs, &cfg.width, &cfg.height);
  // rcCalcGridSize rounds to the nearest cell: a floor 0.1 wide at cell size 0.25 gives 0.4, hence
  // 0 cells, and would leave an empty grid.
  cfg.width = std::max(cfg.width, 1);
  cfg.height = std::max(cfg.height, 1);
  return cfg;
}

// The walkable spans of the floor, filtered for the agent and compacted.
CompactPtr Rasterise(BuildContext& ctx, const FloorSoup& floor, const rcConfig& cfg) {
  // Needed just until the compact form is built; it is freed on return.
  HeightfieldPtr hf(rcAllocHeightfield());
  if (!hf ||
      !rcCreateHeightfield(&ctx, *hf, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
    StepFailed(ctx, "heightfield allocation");
  // Starts as unwalkable. The marking call raises the triangles that are flat enough, and steep
  // ones are still rasterised, so they remain as solid surfaces.
  std::vector<unsigned char> areas(static_cast<size_t>(floor.TriangleCount()), 0);
  rcMarkWalkableTriangles(&ctx, cfg.walkableSlopeAngle, floor.verts.data(), floor.VertexCount(),
                          floor.tris.data(), floor.TriangleCount(), areas.data());
  if (!rcRasterizeTriangles(&ctx, floor.verts.data(), floor.VertexCount(), floor.tris.data(),
                            areas.data(), floor.TriangleCount(), *hf, cfg.walkableClimb))
    StepFailed(ctx, "rasterisation");
  // The order matters. This filter turns low steps walkable again, while the next two remove spans
  // at drops and spans without headroom. Run last, it could bring back spans those two had
  // rejected.
  rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
  rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
  rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);

  CompactPtr chf(rcAllocCompactHeightfield());
  if (!chf || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf))
    StepFailed(ctx, "compact heightfield");
  return chf;
}

// Marks the floor under each obstacle's box unwalkable. Runs before erosion, so that the agent
// radius is kept around obstacles as around walls.
void CarveObstacles(BuildContext& ctx, const std::vector<Obstacle>& obstacles,
                    const NavMeshSettings& s, rcCompactHeightfield& chf) {
  for (const Obstacle& o : obstacles) {
    // A rotation that is not of unit length would scale the box.
    Quaternion q = o.rotation.Normalized();
    std::vector<Vector2> foot;
    float minY = FLT_MAX, maxY = -FLT_MAX;
    // The bits of c pick the sign on each axis: c = 5, binary 101, is the corner +x, -y, +z.
    for (int c = 0; c < 8; ++c) {
      Vector3 local{(c & 1) ? o.halfExtents.x : -o.halfExtents.x,
                    (c & 2) ? o.halfExtents.y : -o.halfExtents.y,
                    (c & 4) ? o.halfExtents.z : -o.halfExtents.z};
      Vector3 w = o.center + q * local;
      foot.push_back({w.x, w.z});
      // The vertical extent after rotation. A box from y 3 to 4 with an agent height of 2 blocks
      // floors from y 1 to 4, so the agent cannot walk beneath it either.
      minY = std::min(minY, w.y);
      maxY = std::max(maxY, w.y);
    }
    std::vector<Vector2> hull = Hull(foot);
    if (hull.size() < 3) continue;  // a box with no footprint blocks nothing
    std::vector<float> poly;
    // The y of these vertices is not read; the height range is passed separately.
    for (Vector2 p : hull) poly.insert(poly.end(), {p.x, 0.0f, p.y});
    // A floor span at height y is blocked when the box overlaps [y, y + agentHeight].
    rcMarkConvexPolyArea(&ctx, poly.data(), static_cast<int>(hull.size()), minY - s.agentHeight,
                         maxY, RC_NULL_AREA, chf);
  }
}

struct Polygons {
  std::unique_ptr<rcPolyMesh, PolyMeshFree> mesh;
  std::unique_ptr<rcPolyMeshDetail, DetailFree> detail;
};

// Erodes by the agent radius, splits into regions and traces them into flagged polygons.
Polygons BuildPolygons(BuildContext& ctx, const rcConfig& cfg, CompactPtr chf) {
  // Has to come first: the distance field and the regions are computed from the area that is still
  // walkable, and a later erosion would not reach the polygons. The function owns chf, because the
  // detail mesh at the end still samples heights from it.
  if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf)) StepFailed(ctx, "erosion");
  if (!rcBuildDistanceField(&ctx, *chf)) StepFailed(ctx, "distance field");
  // Relies on the distance field built just above. The 0 means no border cells.
  if (!rcBuildRegions(&ctx, *chf, 0, cfg.minRegionArea, cfg.mergeRegionArea))
    StepFailed(ctx, "regions");

  std::unique_ptr<rcContourSet, ContourFree> cset(rcAllocContourSet());
  if (!cset || !rcBuildContours(&ctx, *chf, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset))
    StepFailed(ctx, "contours");
  Polygons out;
  out.mesh.reset(rcAllocPolyMesh());
  if (!out.mesh || !rcBuildPolyMesh(&ctx, *cset, cfg.maxVertsPerPoly, *out.mesh))
    StepFailed(ctx, "polygon mesh");
  // Caught here because Detour cannot build a tile without polygons and would fail with no
  // explanation.
  if (out.mesh->npolys == 0)
    throw BuildFailure{
        "no walkable area is left once obstacles are carved and the agent radius is kept from "
        "every edge"};
  out.detail.reset(rcAllocPolyMeshDetail());
  if (!out.detail || !rcBuildPolyMeshDetail(&ctx, *out.mesh, *chf, cfg.detailSampleDist,
                                            cfg.detailSampleMaxError, *out.detail))
    StepFailed(ctx, "detail mesh");

  // Recast leaves every polygon's flags at 0, which the default query filter rejects.
  rcPolyMesh& pm = *out.mesh;
  for (int i = 0; i < pm.npolys; ++i) pm.flags[i] = pm.areas[i] != RC_NULL_AREA ? kPolyFlagWalk : 0;
  return out;
}

// The query points into the mesh. Members are destroyed in reverse order, so the query goes first
// and this order must stay.
struct DetourMesh {
  std::unique_ptr<dtNavMesh, NavMeshFree> mesh;
  std::unique_ptr<dtNavMeshQuery, NavQueryFree> query;
};

// The single-tile Detour mesh of the polygons, and a query on it.
DetourMesh CreateDetourMesh(const BuildContext& ctx, const rcConfig& cfg, const NavMeshSettings& s,
                            const Polygons& polys) {
  const rcPolyMesh& pm = *polys.mesh;
  const rcPolyMeshDetail& dm = *polys.detail;
  dtNavMeshCreateParams params;
  // Zeroed fields mean no off-mesh connections and a tile at grid position 0.
  std::memset(&params, 0, sizeof(params));
  params.verts = pm.verts;
  params.vertCount = pm.nverts;
  params.polys = pm.polys;
  params.polyAreas = pm.areas;
  params.polyFlags = pm.flags;
  params.polyCount = pm.npolys;
  params.nvp = pm.nvp;
  params.detailMeshes = dm.meshes;
  params.detailVerts = dm.verts;
  params.detailVertsCount = dm.nverts;
  params.detailTris = dm.tris;
  params.detailTriCount = dm.ntris;
  // These three are in world units, unlike the fields of the same name in cfg, which count cells.
  params.walkableHeight = s.agentHeight;
  params.walkableRadius = s.agentRadius;
  params.walkableClimb = s.agentMaxClimb;
  // The polygon vertices are cell coordinates relative to these bounds, so bounds, cs and ch must
  // match the ones the polygons were built with.
  rcVcopy(params.bmin, pm.bmin);
  rcVcopy(params.bmax, pm.bmax);
  params.cs = cfg.cs;
  params.ch = cfg.ch;
  // Lets Detour's nearest-polygon queries skip most of the tile.
  params.buildBvTree = true;

  // Detour allocates this buffer, and until init has succeeded it belongs to this function, hence
  // the dtFree on both failure paths before StepFailed throws.
  unsigned char* data = nullptr;
  int dataSize = 0;
  if (!dtCreateNavMeshData(&params, &data, &dataSize)) StepFailed(ctx, "navmesh data");
  DetourMesh out;
  out.mesh.reset(dtAllocNavMesh());
  if (!out.mesh) {
    dtFree(data);
    StepFailed(ctx, "navmesh allocation");
  }
  // With DT_TILE_FREE_DATA the mesh owns `data` once init succeeds.
  if (dtStatusFailed(out.mesh->init(data, dataSize, DT_TILE_FREE_DATA))) {
    dtFree(data);
    StepFailed(ctx, "navmesh init");
  }
  out.query.reset(dtAllocNavMeshQuery());
  // The second argument is the size of the search's node pool. A search that uses it up ends at
  // the best polygon reached, which PlanPath reports as an incomplete path.
  if (!out.query || dtStatusFailed(out.query->init(out.mesh.get(), 2048)))
    StepFailed(ctx, "query init");
  return out;
}

}  // namespace

// Impl exists from the start, so the queries can use impl_ before any Build and get their empty
// answers from Built().
NavMesh::NavMesh() : impl_(std::make_unique<Impl>()) {}
NavMesh::~NavMesh() = default;

bool NavMesh::IsBuilt() const { return impl_->Built(); }
const NavMeshSettings& NavMesh::Settings() const { return impl_->settings; }
std::uint64_t NavMesh::Generation() const { return impl_->generation; }

// The phases work on locals, and impl_ is written after the last one that can throw BuildFailure,
// so a refused build leaves the previous mesh in use. Other exceptions, such as a failed
// allocation in a vector, pass through to the caller.
BuildResult NavMesh::Build(const NavMeshSource& source, const NavMeshSettings& settings) {
  try {
    if (std::string e = CheckSettings(settings); !e.empty()) throw BuildFailure{e};
    CheckSource(source);
    const FloorSoup floor = GatherFloor(source);
    const rcConfig cfg = Configure(floor, settings);
    BuildContext ctx;
    CompactPtr chf = Rasterise(ctx, floor, cfg);
    CarveObstacles(ctx, source.obstacles, settings, *chf);
    Polygons polys = BuildPolygons(ctx, cfg, std::move(chf));
    DetourMesh detour = CreateDetourMesh(ctx, cfg, settings, polys);

    // The query is replaced before the mesh so that the old query is gone before the mesh it
    // points into.
    impl_->query = std::move(detour.query);
    impl_->mesh = std::move(detour.mesh);
    impl_->filter = dtQueryFilter();
    // Must match the flag BuildPolygons sets, or the queries would find nothing.
    impl_->filter.setIncludeFlags(kPolyFlagWalk);
    impl_->filter.setExcludeFlags(0);
    impl_->settings = settings;
    rcVcopy(impl_->boundsMin, polys.mesh->bmin);
    rcVcopy(impl_->boundsMax, polys.mesh->bmax);
    // The remembered refs belong to the old mesh. Raising the generation next tells each NavAgent
    // to place itself and plan again.
    impl_->ForgetNearest();
    ++impl_->generation;
    return {true, {}};
  } catch (const BuildFailure& f) {
    return Fail(f.message);
  }
}

int NavMesh::PolygonCount() const {
  if (!impl_->Built()) return 0;
  const dtNavMesh& m = *impl_->mesh;
  int count = 0;
  for (int i = 0; i < m.getMaxTiles(); ++i) {
    const dtMeshTile* tile = m.getTile(i);
    // Tile slots without a header are empty.
    if (tile && tile->header) count += tile->header->polyCount;
  }
  return count;
}

std::vector<FloorTriangle> NavMesh::DebugTriangles() const {
  std::vector<FloorTriangle> out;
  if (!impl_->Built()) return out;
  const dtNavMesh& m = *impl_->mesh;
  for (int ti = 0; ti < m.getMaxTiles(); ++ti) {
    const dtMeshTile* tile = m.getTile(ti);
    if (!tile || !tile->header) continue;
    for (int i = 0; i < tile->header->polyCount; ++i) {
      const dtPoly& p = tile->polys[i];
      // Off-mesh connections have no surface and no detail triangles.
      if (p.getType() == DT_POLYTYPE_OFFMESH_CONNECTION) continue;
      const dtPolyDetail& pd = tile->detailMeshes[i];
      for (int j = 0; j < pd.triCount; ++j) {
        // Four bytes per triangle: three vertex indices and one byte of edge flags, which is not
        // used here.
        const unsigned char* t = &tile->detailTris[(pd.triBase + j) * 4];
        Vector3 v[3];
        for (int k = 0; k < 3; ++k) {
          // Indices below vertCount name the polygon's own vertices, and higher ones continue into
          // the detail vertices. With vertCount 4, index 5 is detail vertex vertBase + 1.
          const float* src = t[k] < p.vertCount
                                 ? &tile->verts[p.verts[t[k]] * 3]
                                 : &tile->detailVerts[(pd.vertBase + t[k] - p.vertCount) * 3];
          v[k] = ToVector(src);
        }
        out.push_back({v[0], v[1], v[2]});
      }
    }
  }
  return out;
}

bool NavMesh::Impl::Nearest(const float* point, const float* halfExtents, dtPolyRef& ref,
                            float* nearest) const {
  // Cleared up front because callers pass in uninitialised refs. The nearest point is meaningful
  // only when this returns true.
  ref = 0;
  if (!Built()) return false;
  // A miss is reported as success with ref 0, so the ref decides.
  dtStatus st = query->findNearestPoly(point, halfExtents, &filter, &ref, nearest);
  return dtStatusSucceed(st) && ref != 0;
}

// A small memo in front of SearchAnywhere: the point's hash picks a set, and its entries are
// compared in full. Misses are remembered as well, since they cost two searches. The memo is
// written even though the method is const.
bool NavMesh::Impl::NearestAnywhere(const float* point, dtPolyRef& ref, float* nearest) const {
  std::uint32_t key[3];
  // Keys are the raw float bits, so just bit-identical points match; 0.0 and -0.0 count as
  // different.
  std::memcpy(key, point, sizeof key);
  // Route points differ in a few low bits of x and z: mix all of them into the set's index.
  std::uint32_t hash = ((key[0] * 0x9E3779B1u) ^ key[1]) * 0x85EBCA77u ^ key[2];
  hash = (hash ^ (hash >> 16)) * 0x7FEB352Du;
  hash = (hash ^ (hash >> 15)) * 0x846CA68Bu;
  hash ^= hash >> 16;
  auto& set = nearestMemo_[hash % kNearestSets];
  for (const NearestEntry& e : set) {
    if (!e.used || e.key[0] != key[0] || e.key[1] != key[1] || e.key[2] != key[2]) continue;
    ref = e.ref;
    rcVcopy(nearest, e.nearest);
    return e.found;
  }
  const bool found = SearchAnywhere(point, ref, nearest);
  // The set is filled in turn, so a full set loses its oldest entry.
  std::uint8_t& next = nearestNext_[hash % kNearestSets];
  NearestEntry& e = set[next];
  next = static_cast<std::uint8_t>((next + 1) % kNearestWays);
  std::memcpy(e.key, key, sizeof key);
  e.used = true;
  e.found = found;
  e.ref = ref;
  // A miss may leave nearest unwritten, so the point itself fills the field.
  rcVcopy(e.nearest, found ? nearest : point);
  return found;
}

// Clearing the flags is enough, because lookups skip unused entries. The fill positions may stay
// where they are, as filling can start at any entry.
void NavMesh::Impl::ForgetNearest() const {
  for (auto& set : nearestMemo_)
    for (NearestEntry& e : set) e.used = false;
}

bool NavMesh::Impl::SearchAnywhere(const float* point, dtPolyRef& ref, float* nearest) const {
  float ext[3];
  ToArray(kDefaultSearchExtents, ext);
  // The small default box answers for points near the floor and spares them the wide search.
  if (Nearest(point, ext, ref, nearest)) return true;
  // Each half extent reaches past the farther bound. For x = 10 and bounds 0 to 4 it is max(10, 6)
  // + 1 = 11, so the box spans -1 to 21 and covers the mesh.
  for (int i = 0; i < 3; ++i)
    ext[i] = std::max(std::fabs(point[i] - boundsMin[i]), std::fabs(point[i] - boundsMax[i])) + 1;
  return Nearest(point, ext, ref, nearest);
}

// Finds the polygon path from startRef to the mesh point nearest `end`. True means a usable route,
// possibly one that stops short, so callers that care must read plan.complete. Just the first
// plan.count entries of plan.polys are valid.
bool NavMesh::Impl::PlanPath(dtPolyRef startRef, const float* startPos, const float* end,
                             Plan& plan) const {
  // Set first so that a failed call leaves an empty plan, not the previous one.
  plan.count = 0;
  dtPolyRef endRef = 0;
  float endPos[3];
  if (!Built() || startRef == 0 || !NearestAnywhere(end, endRef, endPos)) return false;
  if (plan.polys.size() != static_cast<std::size_t>(kMaxPathPolys))
    plan.polys.resize(kMaxPathPolys);
  int n = 0;
  dtStatus st = query->findPath(startRef, endRef, startPos, endPos, &filter, plan.polys.data(), &n,
                                kMaxPathPolys);
  if (dtStatusFailed(st) || n <= 0) return false;
  // If the end cannot be reached, findPath still succeeds and stops at the closest polygon it
  // found. The target then becomes that polygon's point closest to the wanted end, so polygons and
  // target agree.
  const dtPolyRef last = plan.polys[static_cast<std::size_t>(n) - 1];
  if (last == endRef) {
    rcVcopy(plan.target, endPos);
  } else if (dtStatusFailed(query->closestPointOnPoly(last, endPos, plan.target, nullptr))) {
    return false;
  }
  plan.count = static_cast<std::size_t>(n);
  plan.complete = last == endRef && !dtStatusDetail(st, DT_PARTIAL_RESULT);
  return true;
}

std::optional<Vector3> NavMesh::FindNearest(Vector3 point, Vector3 halfExtents) const {
  if (!Finite(point) || !Finite(halfExtents)) return std::nullopt;
  float p[3], ext[3], out[3];
  ToArray(point, p);
  // Negative half extents are read as their size.
  ToArray(Vector3{std::fabs(halfExtents.x), std::fabs(halfExtents.y), std::fabs(halfExtents.z)},
          ext);
  dtPolyRef ref;
  if (!impl_->Nearest(p, ext, ref, out)) return std::nullopt;
  return ToVector(out);
}

// The start must lie within the default search box of the mesh, while the end may be anywhere,
// because PlanPath searches the whole mesh for it. Failures return a path without corners.
NavPath NavMesh::FindPath(Vector3 start, Vector3 end) const {
  NavPath path;
  if (!Finite(start) || !Finite(end)) return path;
  float s[3], e[3], ext[3], startPos[3];
  ToArray(start, s);
  ToArray(end, e);
  ToArray(kDefaultSearchExtents, ext);
  dtPolyRef startRef;
  if (!impl_->Nearest(s, ext, startRef, startPos)) return path;
  Impl::Plan plan;
  if (!impl_->PlanPath(startRef, startPos, e, plan)) return path;
  std::vector<float> pts(kMaxPathPolys * 3);
  int count = 0;
  // Pulls the polygon path taut into its corner points, three floats each in pts.
  if (dtStatusFailed(impl_->query->findStraightPath(startPos, plan.target, plan.polys.data(),
                                                    static_cast<int>(plan.count), pts.data(),
                                                    nullptr, nullptr, &count, kMaxPathPolys)))
    return path;
  for (int i = 0; i < count; ++i) path.corners.push_back(ToVector(&pts[i * 3]));
  path.complete = plan.complete;
  return path;
}

bool NavMesh::IsOnMesh(Vector3 point, float maxVerticalDistance) const {
  if (!Finite(point) || !Finite(maxVerticalDistance)) return false;
  float p[3], out[3];
  ToArray(point, p);
  // The box is slightly larger than the tolerance so that rounding does not lose a polygon at its
  // edge; the return line applies the exact limits.
  float ext[3] = {0.05f, std::fabs(maxVerticalDistance) + 0.01f, 0.05f};
  dtPolyRef ref;
  if (!impl_->Nearest(p, ext, ref, out)) return false;
  float dx = out[0] - p[0], dz = out[2] - p[2];
  // Over the mesh, the nearest point has the same x and z up to 0.001. A point 0.03 outside an
  // edge is found by the search, but 0.0009 is not below 1e-6, so it is off the mesh.
  return dx * dx + dz * dz < 1e-6f && std::fabs(out[1] - p[1]) <= std::fabs(maxVerticalDistance);
}

// Walks along the mesh surface from the snapped start towards `end` until a boundary edge stops
// it. Height does not steer the ray.
NavRaycastHit NavMesh::Raycast(Vector3 start, Vector3 end) const {
  NavRaycastHit hit;
  if (!Finite(start) || !Finite(end)) return hit;
  float s[3], e[3], ext[3], startPos[3];
  ToArray(start, s);
  ToArray(end, e);
  ToArray(kDefaultSearchExtents, ext);
  dtPolyRef startRef;
  if (!impl_->Nearest(s, ext, startRef, startPos)) return hit;
  hit.startOnMesh = true;
  float t = 0, normal[3] = {0, 0, 0};
  dtPolyRef visited[kMaxPathPolys];
  int nvisited = 0;
  if (dtStatusFailed(impl_->query->raycast(startRef, startPos, e, &impl_->filter, &t, normal,
                                           visited, &nvisited, kMaxPathPolys))) {
    // A failed ray is reported just like a start off the mesh.
    hit.startOnMesh = false;
    return hit;
  }
  // Detour returns a huge t when the end is reached without meeting a wall, so values up to 1 mean
  // a hit and others are cut to 1 for the interpolation.
  hit.hit = t <= 1.0f;
  float f = hit.hit ? t : 1.0f;
  Vector3 sp = ToVector(startPos);
  Vector3 p = Vector3::LerpUnclamped(sp, end, f);
  // The interpolated y lies on a straight line through the air, so it is replaced by the surface
  // height in the last polygon crossed. If that lookup fails, the interpolated y stays.
  if (nvisited > 0) {
    float pa[3], h = 0;
    ToArray(p, pa);
    if (dtStatusSucceed(impl_->query->getPolyHeight(visited[nvisited - 1], pa, &h))) p.y = h;
  }
  hit.point = p;
  hit.normal = hit.hit ? ToVector(normal) : Vector3::Zero();
  // Measured in x/z from the snapped start: a ray from x 0 to x 10 with t = 0.4 gives 4, whatever
  // the slope.
  hit.distance = Vector2::Distance({sp.x, sp.z}, {p.x, p.z});
  return hit;
}

}  // namespace Runtime::Navigation
