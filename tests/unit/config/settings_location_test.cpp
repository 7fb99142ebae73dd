/*
 * Checks how DefaultSettingsFile picks the settings file from a SettingsPlaces description, with
 * one parameterised case per situation. The cases expect the program's own folder for a portable
 * copy. Otherwise they expect the user's folder: an absolute XDG_CONFIG_HOME plus tonegate, or
 * else the home folder plus .config/tonegate. The program's folder is the fallback when no
 * absolute home is known.
 */
#include "config/settings_location.h"

#include <gtest/gtest.h>

namespace tonegate {
namespace {

// One case: a readable name for the test output, the places passed to DefaultSettingsFile, and the
// path it must return.
struct PlaceCase {
  const char* What;
  SettingsPlaces Places;
  const char* Expected;
};

void PrintTo(const PlaceCase& c, std::ostream* out) {
  *out << c.What;
}

class SettingsLocation : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SettingsLocation, FollowsTheProgramOrTheUsersConfigFolder) {
  // The two sides are compared as paths, not as strings.
  EXPECT_EQ(DefaultSettingsFile(GetParam().Places), std::filesystem::path(GetParam().Expected));
}

INSTANTIATE_TEST_SUITE_P(
    Places, SettingsLocation,
    ::testing::Values(
        // `make clean` must not take the settings with it.
        PlaceCase{"build folder",
                  {"/home/ann/tonegate/build/src/app", true, false, "", "/home/ann", true},
                  "/home/ann/.config/tonegate/tonegate.ini"},
        PlaceCase{"portable copy, XDG set",
                  {"/media/usb/tonegate", true, false, "/home/ann/cfg", "/home/ann"},
                  "/media/usb/tonegate/tonegate.ini"},
        PlaceCase{"installed, user",
                  {"/usr/bin", false, true, "", "/home/ann"},
                  "/home/ann/.config/tonegate/tonegate.ini"},
        // Root may write /usr/bin, but keeps no settings there.
        PlaceCase{
            "installed, root", {"/usr/bin", true, true, "", "/root"}, "/root/.config/tonegate/tonegate.ini"},
        PlaceCase{"folder not writable",
                  {"/opt/tonegate", false, false, "", "/home/ann"},
                  "/home/ann/.config/tonegate/tonegate.ini"},
        PlaceCase{"XDG_CONFIG_HOME",
                  {"/usr/bin", false, true, "/srv/config", "/home/ann"},
                  "/srv/config/tonegate/tonegate.ini"},
        // The base-directory rules ignore relative paths.
        PlaceCase{"XDG_CONFIG_HOME relative",
                  {"/usr/bin", false, true, "config", "/home/ann"},
                  "/home/ann/.config/tonegate/tonegate.ini"},
        PlaceCase{"no home at all", {"/usr/bin", false, true, "", ""}, "/usr/bin/tonegate.ini"},
        PlaceCase{"relative home", {"/usr/bin", false, true, "", "ann"}, "/usr/bin/tonegate.ini"}),
    [](const auto& info) {
      // Test names may hold only letters and digits, so every other character becomes an
      // underscore; for example, "build folder" becomes build_folder.
      std::string name = info.param.What;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace tonegate
