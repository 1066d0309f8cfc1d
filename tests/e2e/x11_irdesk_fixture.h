// The ground of the Linux end-to-end tests of irdesk with a display: LinuxIrdeskTest's, with an
// Xvfb of the test's own, an observer of irdesk's window, and a window titled "TV" that records
// the keys and clicks it receives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/linux_irdesk_fixture.h"
#include "tests/e2e/process.h"
#include "tests/e2e/x11_client.h"
#include "tests/e2e/x11_server.h"

namespace irdesk::e2e {

// A section "Codes" with `entries` (bits, name) and `extra` lines before them.
inline std::string Codes(const std::vector<std::pair<std::string, std::string>>& entries,
                         const std::string& extra = "") {
  std::string text = "[Codes]\r\n" + extra + "Max=" + std::to_string(entries.size() - 1) + "\r\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    text += std::to_string(i) + "=" + entries[i].first + ";" + entries[i].second + "\r\n";
  }
  return text;
}

class X11IrdeskTest : public LinuxIrdeskTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LinuxIrdeskTest::SetUp());
    xvfb_ = std::make_unique<Xvfb>(folder_.path());
    ASSERT_TRUE(xvfb_->started()) << xvfb_->error();
    observer_ = std::make_unique<Observer>(*xvfb_);
    ASSERT_TRUE(observer_->connected());
    tv_ = std::make_unique<TvWindow>(*xvfb_);
    ASSERT_NE(tv_->window(), 0u);
  }

  // irdesk's window, once it is shown.
  Window WindowOf(Process& irdesk) {
    Window window = observer_->WindowOf(irdesk.pid());
    EXPECT_NE(window, 0u) << "irdesk shows no window; its errors: " << irdesk.Stderr();
    return window;
  }

  // Closes irdesk's window as a user does and waits for the program to end.
  void Close(Process& irdesk, Window window) {
    observer_->RequestClose(window);
    EXPECT_EQ(irdesk.Wait(5000ms), 0) << irdesk.Stderr();
  }

  std::unique_ptr<Xvfb> xvfb_;
  std::unique_ptr<Observer> observer_;
  std::unique_ptr<TvWindow> tv_;
};

}  // namespace irdesk::e2e
