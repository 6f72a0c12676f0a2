// The names of the two work files that a run in place makes beside the
// lists: the new list while it is written, and the old list during the swap.
// The work list never takes them.
#pragma once

namespace listhop::text {

inline constexpr char kDstWorkName[] = "lsthptmp.dst";
inline constexpr char kTmpWorkName[] = "lsthptmp.tmp";

}  // namespace listhop::text
