// The connection's icon cache: the icons configured on the server, loaded in
// one exchange and looked up by the icon ID that items and attributes carry.
//
// A KivIcon holds its ID, its name and the raw icon-file bytes of its three
// images as the server delivered them ("Normal", "Selected", "Large"); an
// image the server did not deliver is empty, and a missing "Selected" image
// is the "Normal" one. Turning the bytes into pictures is the job of the
// icon decoder; this cache treats an image as present when its bytes are.
//
// Ownership: the connection owns its KivIcons, which owns its icons; the link
// back to the connection is weak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "kiv/detail/friends.hpp"
#include "kiv/detail/id_cache.hpp"
#include "kiv/object.hpp"
#include "kiv/variant.hpp"

namespace kiv {

class KivConnection;

class KivIcon : public Object {
 public:
  std::int32_t ID() const { return id_; }
  const std::string& Name() const { return name_; }
  // Icon-file bytes of the 16x16 image, the 16x16 selected image and the
  // 32x32 image; empty when there is none.
  const Bytes& SmallImage() const { return small_; }
  const Bytes& SelectedImage() const { return selected_; }
  const Bytes& LargeImage() const { return large_; }

 private:
  KIV_LIBRARY_FRIENDS;
  KivIcon() = default;

  std::int32_t id_ = 0;
  std::string name_;
  Bytes small_;
  Bytes selected_;
  Bytes large_;
};

class KivIcons : public Object {
 public:
  using Iterator = detail::IdCache<KivIcon>::Iterator;

  std::int32_t Count() const { return static_cast<std::int32_t>(icons_.Size()); }
  // The icon with that ID, or none; never raises.
  std::shared_ptr<KivIcon> Item(std::int32_t IconID) const { return icons_.Find(IconID); }
  std::shared_ptr<KivIcon> operator[](std::int32_t IconID) const { return Item(IconID); }
  // The icon at a 1-based position, or none; never raises.
  std::shared_ptr<KivIcon> ItemByIndex(std::int32_t Index) const { return icons_.At(Index); }
  // Adds the server's icons whose IDs are not held yet (held icons keep
  // their name and images; nothing is removed). A record with neither a
  // "Normal" nor a "Selected" image, or whose ID does not convert, is
  // skipped. True, also for an answer that is no open table. A failed
  // exchange raises kivErrUnableToLoadItems "Data request failed" from
  // "KivClient.KivConnection", composed with the inner error ("Cannot
  // connect to server" when the cache has no connection).
  bool Load();

  Iterator begin() const { return icons_.begin(); }
  Iterator end() const { return icons_.end(); }

 private:
  KIV_LIBRARY_FRIENDS;
  KivIcons() = default;
  static std::shared_ptr<KivIcons> New();

  void SetConnection(const std::shared_ptr<KivConnection>& connection) { connection_ = connection; }
  // The new icon, or none (and nothing added) when the ID is held.
  std::shared_ptr<KivIcon> AddIcon(std::int32_t id, std::string name, Bytes small, Bytes selected,
                                   Bytes large);
  bool RemoveIcon(std::int32_t id) { return icons_.Remove(id); }

  detail::IdCache<KivIcon> icons_;
  std::weak_ptr<KivConnection> connection_;
};

}  // namespace kiv
