// quolla-config-build: the build step that turns the configuration data and the front end's build
// output into C++ sources in the build tree.
//
//   quolla-config-build assets <dist folder> <output.cpp>
//   quolla-config-build configuration <config folder> <32x32.png> <output.cpp>

#include <iostream>
#include <string_view>

#include "assets.hpp"
#include "configuration.hpp"

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  try {
    if (command == "assets" && argc == 4) return quolla::config::build::generateAssets(argv[2], argv[3]);
    if (command == "configuration" && argc == 5)
      return quolla::config::build::generateConfiguration(argv[2], argv[3], argv[4]);
  } catch (const std::exception& error) {
    std::cerr << "quolla-config-build: " << error.what() << "\n";
    return 1;
  }
  std::cerr
      << "usage: quolla-config-build assets <dist> <out.cpp> | configuration <config> <icon.png> <out.cpp>\n";
  return 2;
}
