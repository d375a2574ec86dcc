// kiv icons [--png DIR]: the icons the portal configures, and on request
// their pictures as PNG files.
#include "kiv/icons.hpp"

#include <fmt/core.h>

#include <cstdio>
#include <filesystem>

#include "cli.hpp"
#include "kiv/picture.hpp"
#include "output.hpp"
#include "session.hpp"

namespace kiv::cli {
namespace {

std::string SizeText(const PicturePtr& picture) {
  return picture ? fmt::format("{}x{}", picture->Width(), picture->Height()) : "";
}

// Writes DIR/icon-ID-KIND.png; the file name is made of the ID only, never of
// text that comes from the portal. Returns the number of files written.
int WritePngs(const std::filesystem::path& folder, KivIcon& icon) {
  int written = 0;
  const auto write = [&](const PicturePtr& picture, const char* kind) {
    if (!picture) return;
    picture->WritePng(folder / fmt::format("icon-{}-{}.png", icon.ID(), kind));
    ++written;
  };
  write(icon.SmallIcon(), "small");
  write(icon.SelectedIcon(), "selected");
  write(icon.LargeIcon().As<Picture>(), "large");
  return written;
}

}  // namespace

Command AddIcons(CLI::App& app, const Settings& settings) {
  auto folder = std::make_shared<std::string>();
  Command command;
  command.app = app.add_subcommand("icons", "List the icons; write their pictures as PNG files");
  command.app->add_option("--png", *folder, "Folder to write icon-ID-small|selected|large.png to")
      ->check(CLI::ExistingDirectory);
  command.run = [&settings, folder] {
    Session session(settings);
    auto& connection = session.Open();
    Table table("icons", {"id", "name", "small", "selected", "large"});
    int files = 0;
    for (const auto& icon : *connection.Icons()) {
      table.Add({icon->ID(), icon->Name(), SizeText(icon->SmallIcon()),
                 SizeText(icon->SelectedIcon()), SizeText(icon->LargeIcon().As<Picture>())});
      if (!folder->empty()) files += WritePngs(*folder, *icon);
    }
    table.Print(settings);
    std::fflush(stdout);
    if (!folder->empty()) fmt::print(stderr, "wrote {} PNG files to {}\n", files, *folder);
    return 0;
  };
  return command;
}

}  // namespace kiv::cli
