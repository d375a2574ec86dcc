// What the code that builds attributes sets on them: the attribute loader
// filling an attribute from its row and parts, and KivAttributes::CreateNew
// copying a base attribute. A friend of KivAttribute and KivAttributes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "kiv/attributes.hpp"

namespace kiv::detail {

class AttributeBuildAccess {
 public:
  static std::shared_ptr<KivAttribute> NewAttribute() { return KivAttribute::New(); }
  static std::shared_ptr<KivAttribute> AddWithID(KivAttributes& attributes, std::int32_t id) {
    return attributes.AddWithID(id);
  }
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
  static const std::string& GetSource(const KivAttribute& a) { return a.GetSource(); }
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
  // The attribute's collections as they are, without loading them.
  static const std::shared_ptr<KivParameters>& RawParameters(const KivAttribute& a) {
    return a.parameters_;
  }
  static const std::shared_ptr<KivPermissions>& RawPermissions(const KivAttribute& a) {
    return a.permissions_;
  }
  static const std::shared_ptr<KivProperties>& RawProperties(const KivAttribute& a) {
    return a.properties_;
  }
};

}  // namespace kiv::detail
