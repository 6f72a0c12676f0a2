// The primitives that every platform builds from the others alike.
#include "platform/services.h"

namespace listhop::platform {

bool IsOrdinaryFile(const Directory& dir, const std::string& name) { return KindOf(dir, name) == FileKind::kRegular; }

}  // namespace listhop::platform
