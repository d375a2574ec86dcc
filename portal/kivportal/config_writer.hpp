// Writes configuration and data rows directly (no access checks): what
// `init` uses to build the demo plant and the self-test fixture, and what
// tests use to set up small databases. IDs are assigned by the database
// unless one is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kiv/variant.hpp"
#include "store.hpp"

namespace kiv::portal {

class ConfigWriter {
 public:
  using Id = std::int64_t;
  using OptId = std::optional<Id>;

  explicit ConfigWriter(Connection& connection) : connection_(connection) {}

  // Icon-file bytes of the normal, selected and large image.
  Id Icon(const std::string& name, const Bytes& normal, const Bytes& selected, const Bytes& large,
          OptId id = {});
  // parent: nullopt for the top level; type 1, 32 or 64.
  Id Item(OptId parent, int type, const std::string& name, const std::string& description, Id icon,
          OptId id = {});
  Id Attribute(Id item, const std::string& name, const std::string& description, int dataType,
               int dataFormat, Id icon, const std::string& source, OptId base = {}, OptId id = {});
  void Parameter(Id attribute, const std::string& name, int dataType, const std::string& value,
                 int index);
  void ItemProperty(Id item, const std::string& name, const std::string& value);
  void AttributeProperty(Id attribute, const std::string& name, const std::string& value);
  // passwordHash: nullopt for a login that cannot log in with a password.
  Id User(const std::string& name, const std::string& description,
          const std::optional<std::string>& passwordHash, int systemRights, OptId id = {},
          bool integrated = false);
  Id Group(const std::string& name, const std::string& description, int systemRights,
           OptId id = {});
  void Member(Id group, Id member);
  Id ItemPermission(Id item, Id login, int flags, OptId id = {});
  Id AttributePermission(Id attribute, Id login, int flags, OptId id = {});

  void SingleValue(Id attribute, const std::string& canonicalValue, std::int64_t time);
  void MultiValue(Id attribute, int index, const std::string& name, const std::string& value);
  void Alarm(Id attribute, std::int64_t time, int priority, const std::string& state,
             const std::string& message);
  void Document(Id attribute, const std::string& title, const std::string& contentType,
                const std::string& content);
  void TableColumn(Id attribute, int position, const std::string& name, int typeCode, int size);
  // value: Long, Double, String, Boolean or Null; dates as UTC text.
  void TableCell(Id attribute, int row, int position, const Variant& value);

 private:
  Connection& connection_;
};

}  // namespace kiv::portal
