// The library's own way into the private members of KivAttribute and
// KivAttributes: what loaders, saves and CreateNew set on attributes, and the
// collection's members and pending deletions. The only friend of both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kiv/attributes.hpp"

namespace kiv::detail {

class AttributeAccess {
 public:
  // --- KivAttribute ---------------------------------------------------------
  static std::shared_ptr<KivAttribute> NewAttribute() { return KivAttribute::New(); }
  static std::shared_ptr<KivConnection> GetConnection(const KivAttribute& a) {
    return a.GetConnection();
  }
  static void SetConnection(KivAttribute& a, const std::shared_ptr<KivConnection>& connection) {
    a.SetConnection(connection);
  }
  static void SetID(KivAttribute& a, std::int32_t value) { a.SetID(value); }
  static void SetIsNew(KivAttribute& a, bool flag) { a.SetIsNew(flag); }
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
  static void ClearChangeFlags(KivAttribute& a, bool flag) { a.ClearChangeFlags(flag); }
  static bool LoadParameters(KivAttribute& a) { return a.LoadParameters(); }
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

  // --- KivAttributes --------------------------------------------------------
  static std::shared_ptr<KivAttributes> NewAttributes() { return KivAttributes::New(); }
  static std::shared_ptr<KivAttribute> AddWithID(KivAttributes& attributes, std::int32_t id) {
    return attributes.AddWithID(id);
  }
  static const std::vector<std::shared_ptr<KivAttribute>>& Members(
      const KivAttributes& attributes) {
    return attributes.members_;
  }
  static std::vector<std::int32_t>& GetPendingDeletions(KivAttributes& attributes) {
    return attributes.GetPendingDeletions();
  }
  static bool HasChanges(const KivAttributes& attributes) { return attributes.HasChanges(); }
  static void Clear(KivAttributes& attributes) { attributes.Clear(); }
};

}  // namespace kiv::detail
