#pragma once

namespace Zentrik::Data {

// Base of serialisable data records; Dispose lets a record release what it holds.
class IData {
 public:
  virtual ~IData() = default;
  virtual void Dispose() {}
};

}  // namespace Zentrik::Data
