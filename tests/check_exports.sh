#!/usr/bin/env bash
# The module's dynamic symbol table must define exactly the names of the
# export list: a host finds them, and nothing else of ours leaks into its
# process's symbol space.
set -euo pipefail
module=$1 def=$2
expected=$(sed -n 's/^[[:space:]]\+\([A-Za-z_0-9]\+\).*/\1/p' "$def" | sort)
actual=$(nm -D --defined-only "$module" | awk '{print $3}' | sort)
if [ "$expected" != "$actual" ]; then
  echo "exports differ from $def:"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "$(echo "$actual" | wc -l) exports, as listed"
