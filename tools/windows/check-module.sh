#!/bin/bash
# check-module.sh OBJDUMP MODULE DEF: a Windows plugin module must export
# exactly the names of the export list, undecorated, and import only from the
# system DLLs that every Windows has (the runtime is linked in statically).
set -euo pipefail
objdump=$1 module=$2 def=$3
dump=$("$objdump" -p "$module")
expected=$(sed -n 's/^[[:space:]]\+\([A-Za-z_0-9]\+\).*/\1/p' "$def" | sort)
# The name table's rows: "[   0] Name" up to binutils 2.43, "[   0] +base[   1]
# 0000 Name" (ordinal and hint before the name) from 2.44; the name is the
# row's last word in both.
actual=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
              table && /^[[:space:]]*$/ { table = 0 }
              table && /^[[:space:]]*\[ *[0-9]+\]/ { print $NF }' <<<"$dump" | sort)
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump" | sort -f | tr '\n' ' ')
status=0
if [[ $expected != "$actual" ]]; then
  echo "exports of $module differ from $def:"
  diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi
if [[ $imports != "KERNEL32.dll msvcrt.dll " ]]; then
  echo "$module imports from: $imports(expected KERNEL32.dll msvcrt.dll only)"
  status=1
fi
if [[ $status == 0 ]]; then
  echo "$(wc -l <<<"$actual") exports, as listed; imports: $imports"
fi
exit $status
