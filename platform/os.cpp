#include "platform/os.h"

#include <cstdlib>

namespace irdesk {
namespace {
OsServices* installed = nullptr;
}

OsServices& Os() {
  if (installed == nullptr) std::abort();  // no backend installed: a programming error
  return *installed;
}

OsServices* InstallOs(OsServices* backend) {
  OsServices* previous = installed;
  installed = backend;
  return previous;
}

}  // namespace irdesk
