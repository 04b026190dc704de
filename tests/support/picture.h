#pragma once
// A PNG read back as 8-bit RGB, for tests that look at what a window showed.

#include <stb/stb_image.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/math/math.h"

namespace TestSupport {

struct Rgb {
  int r = 0, g = 0, b = 0;
};

class Picture {
 public:
  explicit Picture(const std::string& path) {
    unsigned char* data = stbi_load(path.c_str(), &w_, &h_, &channels_, 3);
    if (data) pixels_.assign(data, data + static_cast<std::size_t>(w_) * h_ * 3);
    stbi_image_free(data);
  }
  bool ok() const { return !pixels_.empty(); }
  int width() const { return w_; }
  int height() const { return h_; }
  // Pixels outside the picture read as the nearest one on its edge.
  Rgb At(int x, int y) const {
    x = std::clamp(x, 0, w_ - 1), y = std::clamp(y, 0, h_ - 1);
    const std::size_t i = (static_cast<std::size_t>(y) * w_ + x) * 3;
    return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
  }
  // A screen point (pixels, top-left origin) as the camera projects it.
  Rgb At(Runtime::Vector3 screen) const {
    return At(static_cast<int>(screen.x), static_cast<int>(screen.y));
  }

 private:
  int w_ = 0, h_ = 0, channels_ = 0;
  std::vector<unsigned char> pixels_;
};

}  // namespace TestSupport
