# Writes a C++ file that holds the given files as byte arrays, for
# EmbeddedFiles() (embedded_files.hpp).
# cmake -DOUTPUT=file.cpp -DFILES="a;b" -P embed_files.cmake
set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "constexpr unsigned char kFile${index}[] = {\n${bytes}};\n")
  string(APPEND entries "    {\"${name}\", View(kFile${index}, sizeof kFile${index})},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(text "// Made by embed_files.cmake from the built viewer; not to be edited.
#include \"viewer/embedded_files.hpp\"

namespace kiv::portal::viewer {
namespace {
[[maybe_unused]] std::string_view View(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}
${arrays}const EmbeddedFile kFiles[] = {
${entries}    {\"\", {}}};
}  // namespace

std::span<const EmbeddedFile> EmbeddedFiles() {
  return std::span<const EmbeddedFile>(kFiles).first(${index});
}

}  // namespace kiv::portal::viewer
")
file(WRITE "${OUTPUT}" "${text}")
