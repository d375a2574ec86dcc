// Icons and their pictures.
#include "kiv/icons.hpp"

#include <pybind11/numpy.h>

#include "bind.hpp"
#include "collections.hpp"
#include "kiv/picture.hpp"

namespace kivpy {

// Registers Picture before KivIcon and KivIcons. None of them has a constructor, so Python reaches
// pictures through icons and icons through the collection.
void BindIcons(py::module_& m) {
  using kiv::KivIcon;
  using kiv::KivIcons;
  using kiv::Picture;

  py::class_<Picture, kiv::Object, std::shared_ptr<Picture>>(
      m, "Picture", "An icon's pixels as RGBA, the mask as alpha.")
      .def_property_readonly("Width", &Picture::Width)
      .def_property_readonly("Height", &Picture::Height)
      .def(
          "to_numpy",
          [](const Picture& p) {
            const auto& pixels = p.Pixels();
            // Height comes first because the pixels are stored row by row: a picture 32 wide and
            // 16 high gives shape (16, 32, 4), or 2048 bytes.
            py::array_t<std::uint8_t> array({p.Height(), p.Width(), 4});
            // The copy runs to the end of the pixels, so they must number exactly Height * Width *
            // 4. The array owns its memory, and changing it in Python leaves the picture as it
            // was.
            std::copy(pixels.begin(), pixels.end(), array.mutable_data());
            return array;
          },
          "The pixels as a (Height, Width, 4) uint8 array.")
      .def(
          "EncodePng",
          [](const Picture& p) {
            const auto png = p.EncodePng();
            // The size is passed explicitly because PNG data contains zero bytes, which would end
            // a C string early.
            return py::bytes(reinterpret_cast<const char*>(png.data()), png.size());
          },
          "The picture as PNG file bytes.")
      .def(
          "WritePng", [](const Picture& p, const std::string& path) { p.WritePng(path); },
          py::arg("path"));

  py::class_<KivIcon, kiv::Object, std::shared_ptr<KivIcon>>(
      m, "KivIcon", "A configured icon with its small, selected and large pictures.")
      .def_property_readonly("ID", &KivIcon::ID)
      .def_property_readonly("Name", &KivIcon::Name)
      .def_property_readonly("SmallIcon", &KivIcon::SmallIcon)
      .def_property_readonly("SelectedIcon", &KivIcon::SelectedIcon)
      .def_property_readonly("LargeIcon", [](const KivIcon& i) { return ToPython(i.LargeIcon()); });

  py::class_<KivIcons, kiv::Object, std::shared_ptr<KivIcons>> icons(
      m, "KivIcons", "The portal's icons, keyed by ID.");
  BindSequence(icons);
  // Brackets take an icon ID and, like Item, give None for an unknown one instead of raising
  // KeyError.
  icons.def("Item", &KivIcons::Item, py::arg("IconID"), "None when there is none.")
      .def("__getitem__", &KivIcons::Item, py::arg("IconID"))
      .def("ItemByIndex", &KivIcons::ItemByIndex, py::arg("Index"), "1-based; None past the end.")
      .def("Load", &KivIcons::Load, py::call_guard<py::gil_scoped_release>());
}

}  // namespace kivpy
