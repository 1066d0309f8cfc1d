// The ground of the Linux end-to-end tests of the real irdesk: a copy of the program in a folder
// of the test's own (irdesk reads Settings.ini from the folder that holds it), a private runtime
// folder, and irsim serving a receiver of this test only.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/process.h"

namespace irdesk::e2e {

class LinuxIrdeskTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(IRDESK_BINARY, Program());
    ASSERT_EQ(mkdir(Runtime().c_str(), 0700), 0);
  }

  std::string Program() const { return folder_.path() + "/irdesk"; }
  std::string Settings() const { return folder_.path() + "/Settings.ini"; }
  std::string Runtime() const { return folder_.path() + "/run"; }
  // A receiver name of this test only.
  std::string Simulator() const { return "e2e-" + std::filesystem::path(folder_.path()).filename().string(); }
  // Where irsim serves: the per-user folder userFolder_ in the runtime folder.
  std::string Socket() const { return Runtime() + "/" + userFolder_ + "/" + Simulator() + ".sock"; }

  void WriteSettings(const std::string& text) { std::ofstream(Settings(), std::ios::binary) << text; }

  // irsim serving the test's receiver with `script` (and `options` besides), once its socket is
  // there.
  std::unique_ptr<Process> StartIrsim(const std::string& script, const std::vector<std::string>& options = {}) {
    std::string path = folder_.path() + "/script.irsim";
    std::ofstream(path, std::ios::binary) << script;
    std::vector<std::string> argv = {IRSIM_BINARY, "--name", Simulator(), "--timeout", "20"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    auto irsim = std::make_unique<Process>(argv, std::map<std::string, std::string>{{"XDG_RUNTIME_DIR", Runtime()}});
    EXPECT_TRUE(WaitUntil([&] { return Exists(Socket()); }, 5000ms)) << irsim->Stderr();
    return irsim;
  }

  // irdesk started from its folder with the test's runtime folder and receiver, and `env` and
  // the arguments `args` besides.
  std::unique_ptr<Process> StartIrdesk(std::map<std::string, std::string> env, std::vector<std::string> args = {}) {
    env["XDG_RUNTIME_DIR"] = Runtime();
    env["IRDESK_SIMULATOR"] = Simulator();
    args.insert(args.begin(), Program());
    auto irdesk = std::make_unique<Process>(args, env, folder_.path());
    EXPECT_TRUE(irdesk->started());
    return irdesk;
  }

  TempFolder folder_;
  std::string userFolder_ = "irdesk";
};

}  // namespace irdesk::e2e
