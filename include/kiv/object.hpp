// Base of every library object a Variant can refer to (Recordsets, items,
// attributes, pictures, service objects).
#pragma once

#include <memory>

#include "kiv/export.hpp"

namespace kiv {

class KIV_API Object {
 public:
  virtual ~Object() = default;

 protected:
  Object() = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;
};

using ObjectPtr = std::shared_ptr<Object>;

}  // namespace kiv
