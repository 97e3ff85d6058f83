#!/usr/bin/env bash
# Includes point down only: a module of src/esym/ includes its own headers and
# those of the modules below it, never one above or beside it. The public
# headers at the top (esym.hpp, fft.hpp, mod.hpp) are included by nobody
# inside; export.hpp and error.hpp, which include nothing of esym's, by anyone.
# It reads the files themselves, so it works outside a git checkout too.
#   tests/layering_test.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The modules from the bottom up; modules on one line are side by side, and
# neither may include the other.
layers=(
  "runtime"
  "arith"
  "isa"
  "ntt"
  "tree reader modulus"
  "cli"
)
declare -A rank
for i in "${!layers[@]}"; do
  for module in ${layers[$i]}; do rank[$module]=$i; done
done
top=${#layers[@]}  # the public interface, above every module

layer_of() {  # the module a path under src/esym/ belongs to, or "top"
  local rest=${1#src/esym/}
  [[ "$rest" == */* ]] && echo "${rest%%/*}" || echo top
}

failed=0
for folder in src/esym/*/; do
  module=$(basename "$folder")
  [ -n "${rank[$module]+set}" ] || { echo "layering: $folder is in no layer of this table" >&2; exit 1; }
done
while IFS=: read -r file line include; do
  # Every include of esym's own is "esym/<path>": no relative paths, no <esym/...>.
  if ! [[ "$include" =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"esym/([^\"]+)\" ]]; then
    echo "$file:$line: includes esym's own headers only as \"esym/...\": $include" >&2
    failed=1
    continue
  fi
  target=${BASH_REMATCH[1]}
  from=$(layer_of "$file")
  to=$(layer_of "src/esym/$target")
  [ "$from" = "$to" ] || [ "$from" = top ] && continue
  case "$target" in export.hpp | error.hpp) continue ;; esac
  if [ "$to" = top ] || [ "${rank[$to]:-$top}" -ge "${rank[$from]}" ]; then
    echo "$file:$line: $from includes esym/$target, which is not below it" >&2
    failed=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*("|<esym/)' src/esym \
           --include='*.hpp' --include='*.cpp')
[ "$failed" -eq 0 ] && echo "layering: every include of src/esym/ points down"
exit "$failed"
