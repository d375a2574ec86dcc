// The connection's icon cache: the icons configured on the server, loaded in
// one exchange and looked up by the icon ID that items and attributes carry.
//
// A KivIcon holds its ID, its name and three pictures decoded from the
// icon-file bytes the server delivers: Small (16x16, from "Normal"),
// Selected (16x16, from "Selected"; the Small picture when that image gives
// none) and Large (32x32, from "Large"), each from an image of 4 bits per
// pixel. An image that is missing or cannot be decoded gives no picture.
//
// Ownership: the connection owns its KivIcons, which owns its icons; an icon
// shares its pictures with whoever else holds them. The link back to the
// connection is weak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kiv/detail/id_cache.hpp"
#include "kiv/export.hpp"
#include "kiv/object.hpp"
#include "kiv/picture.hpp"
#include "kiv/variant.hpp"

namespace kiv {

namespace detail {
// The library's own access to the private members below (src/).
class IconAccess;
}  // namespace detail

class KivConnection;

class KIV_API KivIcon : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made only through the library (Token is private).
  explicit KivIcon(Token) {}
  std::int32_t ID() const { return id_; }
  // The Large picture as an object Variant; an empty object reference when
  // there is none.
  Variant LargeIcon() const { return Variant(ObjectPtr(large_)); }
  const std::string& Name() const { return name_; }
  // The Selected and Small pictures, or none.
  PicturePtr SelectedIcon() const { return selected_; }
  PicturePtr SmallIcon() const { return small_; }

 private:
  friend class KivIcons;

  std::int32_t id_ = 0;
  std::string name_;
  PicturePtr small_;
  PicturePtr selected_;
  PicturePtr large_;
};

class KIV_API KivIcons : public Object {
  struct Token {
    explicit Token() = default;
  };

 public:
  // Made only through the library (Token is private).
  explicit KivIcons(Token) {}
  using Iterator = detail::IdCache<KivIcon>::Iterator;

  std::int32_t Count() const { return static_cast<std::int32_t>(icons_.Size()); }
  // The icon with that ID, or none; never raises.
  std::shared_ptr<KivIcon> Item(std::int32_t IconID) const { return icons_.Find(IconID); }
  std::shared_ptr<KivIcon> operator[](std::int32_t IconID) const { return Item(IconID); }
  // The icon at a 1-based position, or none; never raises.
  std::shared_ptr<KivIcon> ItemByIndex(std::int32_t Index) const { return icons_.At(Index); }
  // Adds the server's icons whose IDs are not held yet (held icons keep
  // their name and pictures; nothing is removed). A record that gives
  // neither a Small nor a Selected picture, or whose ID does not convert,
  // is skipped. True, also for an answer that is no open table. A failed
  // exchange raises kivErrUnableToLoadItems "Data request failed" from
  // "KivClient.KivConnection", composed with the inner error ("Cannot
  // connect to server" when the cache has no connection).
  bool Load();

  Iterator begin() const { return icons_.begin(); }
  Iterator end() const { return icons_.end(); }

 private:
  friend class detail::IconAccess;
  static std::shared_ptr<KivIcons> New();

  void SetConnection(const std::shared_ptr<KivConnection>& connection) { connection_ = connection; }
  // The new icon, or none (and nothing added) when the ID is held.
  std::shared_ptr<KivIcon> AddIcon(std::int32_t id, std::string name, PicturePtr small,
                                   PicturePtr selected, PicturePtr large);
  bool RemoveIcon(std::int32_t id) { return icons_.Remove(id); }

  detail::IdCache<KivIcon> icons_;
  std::weak_ptr<KivConnection> connection_;
};

}  // namespace kiv
