#pragma once
// Plain virtual objects for the frame benchmark's baseline, defined in their own file so the
// compiler cannot see through the virtual call (as for real components).
#include <memory>

struct Plain {
  virtual ~Plain() = default;
  virtual void Update();
};

std::unique_ptr<Plain> MakePlain();
