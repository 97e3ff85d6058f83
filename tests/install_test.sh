#!/usr/bin/env bash
# Installs the build into a temporary prefix, then checks what a user gets:
# the executable and its version, the man page, and the CMake package, by
# building examples/consumer against it and running it.
set -euo pipefail
build=$1 source=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" > /dev/null

[ "$(printf '3 2\n1 2 3\n' | "$prefix/bin/esym")" = 6 ]
[ "$("$prefix/bin/esym" --version | head -n 1)" = "esym $version" ]

page=$(LC_ALL=C MANWIDTH=200 man -l "$prefix/share/man/man1/esym.1" 2>&1)
grep -q "esym - weighted sum of the elementary symmetric values" <<< "$page"
grep -q "esym $version" <<< "$page"

cmake -S "$source/examples/consumer" -B "$prefix/consumer" -DCMAKE_PREFIX_PATH="$prefix" > /dev/null
cmake --build "$prefix/consumer" > /dev/null
[ "$("$prefix/consumer/consumer")" = "11 6 6 3 2 499122177" ]

# The README shows the consumer's code; it must be the code that was just built.
awk '/^```cpp consumer/{on=1; next} /^```/{on=0} on' "$source/README.md" | diff - "$source/examples/consumer/main.cpp"
echo "install test: ok"
