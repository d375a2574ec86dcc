// The viewer's built files, compiled into the program by embed_files.cmake.
#pragma once

#include <span>
#include <string_view>

namespace kiv::portal::viewer {

struct EmbeddedFile {
  std::string_view name;  // file name, e.g. "viewer.js"
  std::string_view bytes;
};

// Empty when the program was built without the viewer.
std::span<const EmbeddedFile> EmbeddedFiles();

}  // namespace kiv::portal::viewer
