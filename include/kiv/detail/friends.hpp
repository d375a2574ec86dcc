// Library-internal members of the public classes (SetConnection, Loading,
// LoadChildren, Raise..., ...) are private; the library's own units reach them
// as friends. Every public class puts KIV_LIBRARY_FRIENDS in its private
// section, so the list of units that may touch internals lives here alone.
#pragma once
// The friend list names every class, including the one it is expanded in;
// GCC warns about a class befriending itself with no option to silence it,
// so this header is treated as a system header.
#pragma GCC system_header

namespace kiv {
class KivConnection;
class KivItems;
class KivItem;
class KivAttributes;
class KivAttribute;
class KivParameters;
class KivParameter;
class KivProperties;
class KivProperty;
class KivLogins;
class KivLogin;
class KivPermissions;
class KivPermission;
class KivDataRequests;
class KivDataRequest;
class KivDataParameters;
class KivIcons;
class KivIcon;
class ComponentTest;
namespace detail {
class ItemLoader;
class AttributeLoader;
class ItemSave;
class AttributeSave;
class PermissionLoader;
class RequestExecution;
// Defined by unit tests that need to reach internal members.
class TestAccess;
}  // namespace detail
}  // namespace kiv

#define KIV_LIBRARY_FRIENDS                     \
  friend class ::kiv::KivConnection;            \
  friend class ::kiv::KivItems;                 \
  friend class ::kiv::KivItem;                  \
  friend class ::kiv::KivAttributes;            \
  friend class ::kiv::KivAttribute;             \
  friend class ::kiv::KivParameters;            \
  friend class ::kiv::KivParameter;             \
  friend class ::kiv::KivProperties;            \
  friend class ::kiv::KivProperty;              \
  friend class ::kiv::KivLogins;                \
  friend class ::kiv::KivLogin;                 \
  friend class ::kiv::KivPermissions;           \
  friend class ::kiv::KivPermission;            \
  friend class ::kiv::KivDataRequests;          \
  friend class ::kiv::KivDataRequest;           \
  friend class ::kiv::KivDataParameters;        \
  friend class ::kiv::KivIcons;                 \
  friend class ::kiv::KivIcon;                  \
  friend class ::kiv::ComponentTest;            \
  friend class ::kiv::detail::ItemLoader;       \
  friend class ::kiv::detail::AttributeLoader;  \
  friend class ::kiv::detail::ItemSave;         \
  friend class ::kiv::detail::AttributeSave;    \
  friend class ::kiv::detail::PermissionLoader; \
  friend class ::kiv::detail::RequestExecution; \
  friend class ::kiv::detail::TestAccess
