/*
 * Ties the marker's radius and colour to the names they carry in data.
 */
#include "framework/helpers/gizmo_sphere.h"

namespace Zentrik::Helpers {

void GizmoSphere::Reflect(Runtime::FieldVisitor& v) {
  Runtime::Field(v, "Radius", Radius);
  Runtime::Field(v, "Color", Color);
}

}  // namespace Zentrik::Helpers
