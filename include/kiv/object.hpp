// Base of every library object a Variant can refer to (Recordsets, items,
// attributes, pictures, service objects).
#pragma once

#include <memory>

namespace kiv {

class Object {
 public:
  virtual ~Object() = default;

 protected:
  Object() = default;
  Object(const Object&) = default;
  Object& operator=(const Object&) = default;
};

using ObjectPtr = std::shared_ptr<Object>;

}  // namespace kiv
