#include "platform/linux/handle_table.h"

namespace irdesk::linux_backend {

Handle HandleTable::Add(std::shared_ptr<Object> object) {
  Handle value;
  if (!free_.empty()) {
    value = free_.back();
    free_.pop_back();
  } else {
    value = next_;
    next_ += 4;
  }
  objects_[value] = std::move(object);
  return value;
}

void HandleTable::Remove(Handle value) {
  if (objects_.erase(value) > 0) free_.push_back(value);
}

}  // namespace irdesk::linux_backend
