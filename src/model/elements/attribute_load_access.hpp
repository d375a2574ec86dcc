// What the attribute loader sets on the attributes it builds from the
// service's rows: the fields past the write guard, the owning item and
// connection, and the parameters, permissions and properties it fills.
// A friend of KivAttribute and KivAttributes; only attribute_loader.cpp
// includes it (KivAttributes::CreateNew reaches KivAttribute as its friend).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kiv/attributes.hpp"

namespace kiv::detail {

class AttributeLoadAccess {
 public:
  // --- KivAttribute ---------------------------------------------------------
  static std::shared_ptr<KivConnection> GetConnection(const KivAttribute& a) {
    return a.GetConnection();
  }
  static void SetConnection(KivAttribute& a, const std::shared_ptr<KivConnection>& connection) {
    a.SetConnection(connection);
  }
  static void SetAccessType(KivAttribute& a, std::int32_t value) { a.SetAccessType(value); }
  static void SetDataFormat(KivAttribute& a, std::int32_t value) { a.SetDataFormat(value); }
  static void SetDataType(KivAttribute& a, std::int32_t value) { a.SetDataType(value); }
  static void SetIcon(KivAttribute& a, std::int32_t value) { a.SetIcon(value); }
  static void SetPath(KivAttribute& a, std::string text) { a.SetPath(std::move(text)); }
  static void SetSource(KivAttribute& a, std::string text) { a.SetSource(std::move(text)); }
  static void SetParentItem(KivAttribute& a, const std::shared_ptr<KivItem>& item) {
    a.SetParentItem(item);
  }
  static void SetParameters(KivAttribute& a, std::shared_ptr<KivParameters> collection) {
    a.SetParameters(std::move(collection));
  }
  static void SetPermissions(KivAttribute& a, std::shared_ptr<KivPermissions> collection) {
    a.SetPermissions(std::move(collection));
  }
  static void SetProperties(KivAttribute& a, std::shared_ptr<KivProperties> collection) {
    a.SetProperties(std::move(collection));
  }

  // --- KivAttributes --------------------------------------------------------
  static std::shared_ptr<KivAttribute> AddWithID(KivAttributes& attributes, std::int32_t id) {
    return attributes.AddWithID(id);
  }
};

}  // namespace kiv::detail
