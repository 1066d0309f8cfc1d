// The program's target window for the end-to-end tests on Windows: a top-level window titled "TV"
// (by default) on a thread of its own, recording, in the order received, every key-down, key-up and
// left double click that reaches it, and the left button's down and up, the system keys (with
// Alt) and, for each message, the modifier keys then held (what real input changes and posted
// messages do not).
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

namespace irdesk::e2e {

struct WindowMessage {
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  bool operator==(const WindowMessage&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const WindowMessage& m) {
  const char* name = m.message == WM_KEYDOWN         ? "WM_KEYDOWN"
                     : m.message == WM_KEYUP         ? "WM_KEYUP"
                     : m.message == WM_LBUTTONDBLCLK ? "WM_LBUTTONDBLCLK"
                     : m.message == WM_LBUTTONDOWN   ? "WM_LBUTTONDOWN"
                     : m.message == WM_LBUTTONUP     ? "WM_LBUTTONUP"
                     : m.message == WM_SYSKEYDOWN    ? "WM_SYSKEYDOWN"
                     : m.message == WM_SYSKEYUP      ? "WM_SYSKEYUP"
                                                     : "message";
  return out << "{" << name << " 0x" << std::hex << m.message << ", wParam 0x" << m.wParam << ", lParam 0x" << m.lParam
             << std::dec << "}";
}

inline WindowMessage KeyDown(WPARAM key) { return {WM_KEYDOWN, key, 1}; }
inline WindowMessage KeyUp(WPARAM key) { return {WM_KEYUP, key, 1}; }

// The modifier keys held as a message arrived, as the receiving thread's key state has them.
struct HeldKeys {
  bool control = false;
  bool shift = false;
  bool alt = false;
  bool operator==(const HeldKeys&) const = default;
};

class TvWindow {
 public:
  // Placed out of the way of the program's window, so that a screenshot of that one is not covered.
  explicit TvWindow(const char* title = "TV") : title_(title) {
    thread_ = std::thread([this] { Run(); });
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return started_; });
  }
  ~TvWindow() {
    if (threadId_ != 0) PostThreadMessageA(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  TvWindow(const TvWindow&) = delete;
  TvWindow& operator=(const TvWindow&) = delete;

  HWND handle() const { return window_; }

  std::vector<WindowMessage> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }

  // The modifiers held at each message of Messages(), in the same order.
  std::vector<HeldKeys> Held() const {
    std::lock_guard lock(mutex_);
    return held_;
  }

  // When each message of Messages() arrived, in the same order.
  std::vector<std::chrono::steady_clock::time_point> Arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
  }

  // The messages once `count` have arrived or `limit` has passed, whichever comes first.
  std::vector<WindowMessage> WaitForMessages(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
    return messages_;
  }

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TvWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    const bool recorded = message == WM_KEYDOWN || message == WM_KEYUP || message == WM_LBUTTONDBLCLK ||
                          message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_SYSKEYDOWN ||
                          message == WM_SYSKEYUP;
    if (self != nullptr && recorded) {
      const HeldKeys held{(GetKeyState(VK_CONTROL) & 0x8000) != 0, (GetKeyState(VK_SHIFT) & 0x8000) != 0,
                          (GetKeyState(VK_MENU) & 0x8000) != 0};
      std::lock_guard lock(self->mutex_);
      self->messages_.push_back({message, wParam, lParam});
      self->held_.push_back(held);
      self->arrivals_.push_back(std::chrono::steady_clock::now());
      self->changed_.notify_all();
      return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

  void Run() {
    static const ATOM kClass = [] {
      WNDCLASSA windowClass{};
      windowClass.style = CS_DBLCLKS;
      windowClass.lpfnWndProc = Procedure;
      windowClass.hInstance = GetModuleHandleA(nullptr);
      windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
      windowClass.lpszClassName = "irdesk-e2e-tv";
      return RegisterClassA(&windowClass);
    }();
    HWND window = CreateWindowExA(0, MAKEINTATOM(kClass), title_, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 1000, 760, 240, 200,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window != nullptr) SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    {
      std::lock_guard lock(mutex_);
      window_ = window;
      threadId_ = window != nullptr ? GetCurrentThreadId() : 0;
      started_ = true;
      changed_.notify_all();
    }
    if (window == nullptr) return;
    // No TranslateMessage: the posted keys are recorded as they came, with no WM_CHAR made of them.
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }

  const char* title_;
  std::thread thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool started_ = false;
  HWND window_ = nullptr;
  DWORD threadId_ = 0;
  std::vector<WindowMessage> messages_;
  std::vector<HeldKeys> held_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

}  // namespace irdesk::e2e
