// A private user for tests of the per-user places: the data folder, the
// config folders (browsers, autostart) and, on Windows, the per-user registry
// keys all point into a temporary folder or a scratch key.
#pragma once

#include <gtest/gtest.h>

#include "base/files.h"
#include "settings/config.h"
#include "tests/support/testdir.h"
#include "tests/support/testenv.h"
#include "tests/support/user_registry.h"

namespace navo {

class PrivateUser : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(makePrivateDirs(defaultDataDir())); }
  std::string file(std::string_view rel) const { return dir_.file(rel); }

 private:
  TestDir dir_;
  ScopedEnv local_{"LOCALAPPDATA", dir_.file("local")};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", dir_.file("xdg")};
  ScopedEnv xdgData_{"XDG_DATA_HOME", dir_.file("xdg-data")};
  ScopedEnv home_{"HOME", dir_.file("home")};
  ScopedUserRegistry registry_;
};

}  // namespace navo
