// The configuration file of `kiv-portal serve --config FILE`: lines
// NAME = VALUE, NAME an option of serve without its dashes ("port = 8417",
// "public-name = ["a.example", "b.example"]"), # starting a comment. The
// file's options go before those of the command line, which win where
// both give one. What the file holds never appears on the command line, so
// `ps` does not show it.
#pragma once

#include <string>
#include <vector>

namespace kiv::portal::daemon {

// The arguments (without the program's name) with the options of the
// configuration file that `serve --config FILE` (or --config=FILE) names
// put in right after "serve"; the arguments as they are when they start
// with no "serve" or name no file. Throws CLI::ParseError (a CLI::FileError
// for a file that cannot be read, a CLI::ConversionError for a section,
// which serve does not have).
std::vector<std::string> WithConfigFile(std::vector<std::string> args);

}  // namespace kiv::portal::daemon
