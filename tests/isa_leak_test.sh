#!/usr/bin/env bash
# Code compiled for an instruction set must stay in its target's namespace:
# a function outside it is one the linker may merge with another object's
# copy, so it must run on any processor. For every object file of a module's
# targets/ folder among the arguments (targets/<name>.cpp.o, the namespace
# ...::<name>::), this disassembles each global or weak function defined
# outside that namespace and fails on any instruction a baseline x86-64
# processor lacks: AVX and AVX-512 registers and encodings, BMI, BMI2, LZCNT
# and POPCNT. (TZCNT is GCC's encoding of BSF, whose callers never pass it 0,
# so it is not among them: a real TZCNT and BSF differ only on 0.) A target
# object may not have a static initializer either: it would run region code
# at start-up, on any processor.
#
# With --sources DIR it also reads the targets/ files under DIR/src/esym: a
# region may include only the set's wrapper (esym/isa/simd/) and generic code
# (esym/<module>/kernels/), which include no headers from outside it, so that
# nothing shared is first compiled inside a region.
#   tests/isa_leak_test.sh [--sources DIR] OBJECT...   (or lists joined by ';')
set -euo pipefail

sources=
if [ "${1:-}" = --sources ]; then
  sources=$2
  shift 2
fi

# Mnemonics only processors past the baseline run.
forbidden='^v|^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|lzcnt|popcnt|kmov|kand|kor|kxor|knot|kshift|ktest|kortest|kunpck|kadd)'

# CMake hands its lists of objects over as one argument each, joined by ';'.
objects=()
for argument in "$@"; do
  IFS=';' read -ra parts <<< "$argument"
  objects+=("${parts[@]}")
done

checked=0 failed=0
if [ -n "$sources" ]; then
  for file in "$sources"/src/esym/*/targets/*.cpp; do
    # The includes between the region's begin and end.
    while IFS= read -r include; do
      case "$include" in
        '"esym/isa/simd/'* | '"esym/'*'/kernels/'* | '"esym/isa/end.hpp"') ;;
        *)
          echo "$file: includes $include inside its target region"
          failed=1
          ;;
      esac
    done < <(awk '/#include "esym\/isa\/begin_/ {on = 1; next} on && /^[ \t]*#[ \t]*include/ {
                    sub(/^[ \t]*#[ \t]*include[ \t]*/, ""); print $1}' "$file")
  done
  for header in "$sources"/src/esym/*/kernels/*.hpp "$sources"/src/esym/isa/simd/*.hpp; do
    if grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$header"; then
      echo "$header: a header of a target region includes a system header"
      failed=1
    fi
  done
fi
for object in "${objects[@]}"; do
  [[ "$object" == */targets/*.cpp.o ]] || continue
  [ -f "$object" ] || { echo "isa_leak_test: no such object: $object" >&2; exit 1; }
  target=$(basename "$object" .cpp.o)
  checked=$((checked + 1))
  # Global and weak functions defined here, mangled, that are outside the
  # target's namespace.
  mapfile -t outside < <(nm --defined-only "$object" | awk '$2 ~ /^[TW]$/ {print $3}' |
    while read -r symbol; do
      demangled=$(c++filt "$symbol")
      [[ "$demangled" == *"::$target::"* ]] || echo "$symbol"
    done)
  if grep -q '_GLOBAL__sub_I_' <(nm "$object"); then
    echo "$object: has a static initializer, which would run region code at start-up"
    failed=1
  fi
  [ ${#outside[@]} -eq 0 ] && continue
  # Each function's instructions, "symbol mnemonic operands" a line.
  while read -r symbol mnemonic operands; do
    if [[ "$mnemonic" =~ $forbidden ]] || [[ "$operands" =~ %[yz]mm|%k[0-7] ]]; then
      echo "$object: $(c++filt "$symbol") is outside namespace $target but has '$mnemonic $operands'"
      failed=1
    fi
  done < <(objdump -d --no-show-raw-insn "$object" | awk -v list="${outside[*]}" '
    BEGIN { n = split(list, names, " "); for (i = 1; i <= n; i++) wanted[names[i]] = 1 }
    /^[0-9a-f]+ <.*>:$/ {
      name = substr($2, 2, length($2) - 3)
      sub(/\.cold(\.[0-9]+)?$/, "", name)  # a function'"'"'s cold part is the function'"'"'s
      keep = (name in wanted)
      next
    }
    keep && /^ +[0-9a-f]+:/ { sub(/^ +[0-9a-f]+:[ \t]+/, ""); print name, $0 }' | sort -u)
done
if [ "$checked" -eq 0 ] && [ -z "$sources" ]; then
  echo "isa_leak_test: no object of a targets/ folder among the arguments" >&2
  exit 1
fi
[ "$failed" -eq 0 ] && echo "isa_leak_test: $checked target objects, none with target code outside its namespace"
exit "$failed"
