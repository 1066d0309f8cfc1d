// The objects behind the backend's handles, in one table: events, devices, device information
// sets, arrival registrations and sockets. One table, so that a value names one object whatever its
// kind, as on Windows: CloseHandle finds a socket's value and refuses it, and a value given again
// after a close is never another kind's at the same time. (The main window's handle comes from
// another range and is never reused: linux_program_window.h.)
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/types.h"

namespace irdesk::linux_backend {

struct Object {
  virtual ~Object() = default;
  virtual bool Closable() const { return false; }  // what CloseHandle accepts
};

// 32-bit values for objects, never 0 or -1. As on Windows, a freed value is given out again, the
// most recently freed first, so that a use after close shows here as well.
class HandleTable {
 public:
  HandleTable() = default;
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  Handle Add(std::shared_ptr<Object> object);
  void Remove(Handle value);

  template <class T>
  std::shared_ptr<T> Get(Handle value) const {
    auto found = objects_.find(value);
    return found == objects_.end() ? nullptr : std::dynamic_pointer_cast<T>(found->second);
  }

  template <class T>
  std::vector<std::shared_ptr<T>> All() const {
    std::vector<std::shared_ptr<T>> found;
    for (const auto& entry : objects_) {
      if (auto object = std::dynamic_pointer_cast<T>(entry.second)) found.push_back(object);
    }
    return found;
  }

  // Calls visit with every object of type T; visit must not add or remove handles.
  template <class T, class Visit>
  void ForEach(Visit visit) const {
    for (const auto& entry : objects_) {
      if (auto object = std::dynamic_pointer_cast<T>(entry.second)) visit(object);
    }
  }

 private:
  std::unordered_map<Handle, std::shared_ptr<Object>> objects_;
  std::vector<Handle> free_;
  Handle next_ = 4;
};

}  // namespace irdesk::linux_backend
