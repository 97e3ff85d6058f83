#!/usr/bin/env bash
# Code compiled for an instruction set must stay in its target's namespace:
# a function outside it is one the linker may merge with another object's
# copy, so it must run on any processor. For every object file of a module's
# targets/ folder among the arguments (targets/<name>.cpp.o, the namespace
# ...::<name>::), this disassembles each global or weak function defined
# outside that namespace and fails on any instruction a baseline x86-64
# processor lacks: AVX and AVX-512 registers and encodings, BMI, BMI2, LZCNT
# and POPCNT. (TZCNT is GCC's encoding of BSF for nonzero inputs, so it is
# not among them.)
#   tests/isa_leak_test.sh OBJECT...   (or lists of them joined by ';')
set -euo pipefail

# Mnemonics only processors past the baseline run.
forbidden='^v|^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|lzcnt|popcnt|kmov|kand|kor|kxor|knot|kshift|ktest|kortest|kunpck|kadd)'

# CMake hands its lists of objects over as one argument each, joined by ';'.
objects=()
for argument in "$@"; do
  IFS=';' read -ra parts <<< "$argument"
  objects+=("${parts[@]}")
done

checked=0 failed=0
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
  [ ${#outside[@]} -eq 0 ] && continue
  # Each function's instructions, "symbol mnemonic operands" a line.
  while read -r symbol mnemonic operands; do
    if [[ "$mnemonic" =~ $forbidden ]] || [[ "$operands" =~ %[yz]mm|%k[0-7] ]]; then
      echo "$object: $(c++filt "$symbol") is outside namespace $target but has '$mnemonic $operands'"
      failed=1
    fi
  done < <(objdump -d --no-show-raw-insn "$object" | awk -v list="${outside[*]}" '
    BEGIN { n = split(list, names, " "); for (i = 1; i <= n; i++) wanted[names[i]] = 1 }
    /^[0-9a-f]+ <.*>:$/ { name = substr($2, 2, length($2) - 3); keep = (name in wanted); next }
    keep && /^ +[0-9a-f]+:/ { sub(/^ +[0-9a-f]+:[ \t]+/, ""); print name, $0 }' | sort -u)
done
if [ "$checked" -eq 0 ]; then
  echo "isa_leak_test: no object of a targets/ folder among the arguments" >&2
  exit 1
fi
[ "$failed" -eq 0 ] && echo "isa_leak_test: $checked target objects, none with target code outside its namespace"
exit "$failed"
