#!/bin/sh
# on_cpus.sh CPUS LEAST COMMAND...: runs COMMAND on the CPUs CPUS (a
# taskset list), which every process it starts inherits. Exits 77, which
# CTest takes for a skip, with the reason, where fewer than LEAST of them
# may be used here.
cpus=$1 least=$2
shift 2
if ! command -v taskset >/dev/null 2>&1; then
  echo "skipped: no taskset (util-linux) to pin the run to CPUs $cpus"
  exit 77
fi
if ! usable=$(taskset -c "$cpus" nproc 2>/dev/null); then
  echo "skipped: CPUs $cpus cannot be used here"
  exit 77
fi
if [ "$usable" -lt "$least" ]; then
  echo "skipped: $usable of CPUs $cpus can be used here, $least needed"
  exit 77
fi
exec taskset -c "$cpus" "$@"
