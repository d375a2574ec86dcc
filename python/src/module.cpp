// The kivclient._core extension module: the library's object model.
#include "bind.hpp"

// Looks up Python's date and decimal objects first, since the conversions read them as bare
// handles, then lets each Bind function add its part to the module.
PYBIND11_MODULE(_core, m) {
  m.doc() = "KivClient's object model (see the kivclient package for the Python helpers).";
  kivpy::InitValueConversions();
  kivpy::BindCore(m);
  kivpy::BindEnums(m);
  kivpy::BindConnection(m);
  kivpy::BindElements(m);
  kivpy::BindSecurity(m);
  kivpy::BindRequests(m);
  kivpy::BindIcons(m);
  kivpy::BindSelfTest(m);
  kivpy::BindTables(m);
  kivpy::BindEmbedded(m);
  kivpy::BindExactRequests(m);
  kivpy::BindSubscriptions(m);
}
