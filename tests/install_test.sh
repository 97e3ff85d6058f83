#!/usr/bin/env bash
# What users get from esym, one case per CTest test:
#   install_test.sh CASE BUILD SOURCE VERSION CXX
# BUILD is the tested build, SOURCE the source tree, CXX the compiler that
# built it. Work happens in BUILD/install-test; the builds made there are
# kept, so that a second run only rebuilds what changed.
#   prefix        installs BUILD into a fresh prefix (the setup of the next four)
#   program       the installed executable and its man page
#   readme        a project made of the README's CMake lines, and the README's
#                 code block against examples/consumer
#   pkg-config    a consumer compiled by hand with pkg-config's flags
#   plugin        a loadable module that links the static library (examples/plugin)
#   shared        a shared-library build: soname, exported symbols, and a
#                 consumer that runs from the prefix without LD_LIBRARY_PATH
#   fetchcontent  esym built inside another project (examples/fetchcontent),
#                 which keeps its build type and installs esym's files only
#                 with ESYM_INSTALL=ON
set -euo pipefail
case=$1 build=$2 source=$3 version=$4 cxx=$5
work=$build/install-test
prefix=$work/prefix
mkdir -p "$work"
# Quiet unless something fails: then the step's output is shown.
quiet() {
  local log
  log=$(mktemp)
  "$@" > "$log" 2>&1 || { cat "$log"; rm -f "$log"; return 1; }
  rm -f "$log"
}
configure() { quiet cmake -DCMAKE_CXX_COMPILER="$cxx" "$@"; }
compile() { quiet cmake --build "$1" -j 2; }
fresh() { rm -rf "$1" && mkdir -p "$1"; }
expected_consumer_output="11 6 6 6 0 801112068 3 2 499122177"

case $case in
prefix)
  fresh "$prefix"
  quiet cmake --install "$build" --prefix "$prefix"
  ;;

program)
  [ "$(printf '3 2\n1 2 3\n' | "$prefix/bin/esym")" = 6 ]
  version_text=$("$prefix/bin/esym" --version)
  [ "${version_text%%$'\n'*}" = "esym $version" ]
  page=$(LC_ALL=C MANWIDTH=200 man -l "$prefix/share/man/man1/esym.1" 2>&1)
  grep -q "esym - weighted sum of the elementary symmetric values" <<< "$page"
  grep -q "esym $version" <<< "$page"
  # The licence travels with the program, and the packages name it.
  cmp "$prefix/share/doc/esym/LICENSE" "$source/LICENSE"
  grep -qx 'License: MIT' "$prefix"/lib*/pkgconfig/esym.pc
  grep -q 'set(esym_LICENSE "MIT")' "$prefix"/lib*/cmake/esym/esymConfig.cmake
  ;;

readme)
  # The README shows the consumer's code; it must be the code built here.
  awk '/^```cpp consumer/{on=1; next} /^```/{on=0} on' "$source/README.md" |
    diff - "$source/examples/consumer/main.cpp"
  # The README's CMake lines alone, in a project that sets no C++ standard.
  lines=$(awk '/^```cmake package/{on=1; next} /^```/{on=0} on' "$source/README.md")
  grep -q find_package <<< "$lines"
  project=$work/readme
  fresh "$project"
  cp "$source/examples/consumer/main.cpp" "$project/"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(readme LANGUAGES CXX)' \
    'add_executable(your_program main.cpp)' "$lines" > "$project/CMakeLists.txt"
  configure -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$prefix"
  compile "$project/build"
  [ "$("$project/build/your_program")" = "$expected_consumer_output" ]
  ;;

pkg-config)
  # pkg-config cannot say which standard to compile as; the README says C++20.
  out=$work/pkg-config
  fresh "$out"
  export PKG_CONFIG_PATH
  PKG_CONFIG_PATH=$(printf '%s:' "$prefix"/lib*/pkgconfig)
  [ "$(pkg-config --modversion esym)" = "$version" ]
  # shellcheck disable=SC2046 # the flags are words
  "$cxx" -std=c++20 "$source/examples/consumer/main.cpp" -o "$out/consumer" \
    $(pkg-config --cflags --libs esym)
  [ "$("$out/consumer")" = "$expected_consumer_output" ]
  ;;

plugin)
  out=$work/plugin
  configure -S "$source/examples/plugin" -B "$out" -DCMAKE_PREFIX_PATH="$prefix"
  compile "$out"
  [ "$("$out/host" "$out/esym_plugin.so")" = 6 ]
  # The module exports its entry point, and none of the esym code inside it.
  symbols=$(nm -D -C --defined-only "$out/esym_plugin.so")
  grep -q ' T esym_plugin_answer$' <<< "$symbols"
  if grep 'esym::' <<< "$symbols"; then exit 1; fi
  ;;

shared)
  # Until 1.0 the soname carries the minor version (see CMakeLists.txt).
  major=${version%%.*} minor=${version#*.} minor=${minor%%.*}
  soname=libesym_core.so.$major
  [ "$major" = 0 ] && soname=$soname.$minor
  esym_build=$work/shared-build shared_prefix=$work/shared-prefix consumer=$work/shared-consumer
  configure -S "$source" -B "$esym_build" -DBUILD_SHARED_LIBS=ON
  compile "$esym_build"
  fresh "$shared_prefix"
  quiet cmake --install "$esym_build" --prefix "$shared_prefix"
  library=$(echo "$shared_prefix"/lib*/"$soname")
  grep -q "Library soname: \[$soname\]" <<< "$(readelf -d "$library")"
  # Exported: the functions of esym.hpp and fft.hpp, Modulus, the exception
  # that callers catch, and nothing else of esym.
  nm -D -C --defined-only "$library" | grep 'esym::' | sed 's/^[0-9a-f]* [A-Za-z] //' | sort |
    diff - <(sort <<'EOF'
esym::FFT::DFT(std::span<int, 18446744073709551615ul>, int)
esym::FFT::mult(std::vector<int, std::allocator<int> >&, std::vector<int, std::allocator<int> > const&)
esym::answer(std::span<int const, 18446744073709551615ul>, long)
esym::answer(std::span<long const, 18446744073709551615ul>, long)
esym::answer(std::span<unsigned long const, 18446744073709551615ul>, long)
esym::elementary_symmetric(std::span<int const, 18446744073709551615ul>)
esym::elementary_symmetric(std::span<int const, 18446744073709551615ul>, unsigned long)
esym::elementary_symmetric(std::span<long const, 18446744073709551615ul>)
esym::elementary_symmetric(std::span<long const, 18446744073709551615ul>, unsigned long)
esym::elementary_symmetric(std::span<unsigned long const, 18446744073709551615ul>)
esym::elementary_symmetric(std::span<unsigned long const, 18446744073709551615ul>, unsigned long)
esym::answer(std::span<int const, 18446744073709551615ul>, long, esym::Modulus)
esym::elementary_symmetric(std::span<int const, 18446744073709551615ul>, esym::Modulus)
esym::elementary_symmetric(std::span<int const, 18446744073709551615ul>, unsigned long, esym::Modulus)
esym::weighted_sum(std::span<int const, 18446744073709551615ul>, long, esym::Modulus)
esym::weighted_sums(std::span<int const, 18446744073709551615ul>, std::span<long const, 18446744073709551615ul>, esym::Modulus)
esym::answer(std::span<long const, 18446744073709551615ul>, long, esym::Modulus)
esym::elementary_symmetric(std::span<long const, 18446744073709551615ul>, esym::Modulus)
esym::elementary_symmetric(std::span<long const, 18446744073709551615ul>, unsigned long, esym::Modulus)
esym::weighted_sum(std::span<long const, 18446744073709551615ul>, long, esym::Modulus)
esym::weighted_sums(std::span<long const, 18446744073709551615ul>, std::span<long const, 18446744073709551615ul>, esym::Modulus)
esym::answer(std::span<unsigned long const, 18446744073709551615ul>, long, esym::Modulus)
esym::elementary_symmetric(std::span<unsigned long const, 18446744073709551615ul>, esym::Modulus)
esym::elementary_symmetric(std::span<unsigned long const, 18446744073709551615ul>, unsigned long, esym::Modulus)
esym::weighted_sum(std::span<unsigned long const, 18446744073709551615ul>, long, esym::Modulus)
esym::weighted_sums(std::span<unsigned long const, 18446744073709551615ul>, std::span<long const, 18446744073709551615ul>, esym::Modulus)
esym::Modulus::Modulus(unsigned long)
esym::Modulus::Modulus(unsigned long)
esym::set_threads(unsigned long)
esym::threads()
esym::weighted_sum(std::span<int const, 18446744073709551615ul>, long)
esym::weighted_sum(std::span<long const, 18446744073709551615ul>, long)
esym::weighted_sum(std::span<unsigned long const, 18446744073709551615ul>, long)
esym::weighted_sums(std::span<int const, 18446744073709551615ul>, std::span<long const, 18446744073709551615ul>)
esym::weighted_sums(std::span<long const, 18446744073709551615ul>, std::span<long const, 18446744073709551615ul>)
esym::weighted_sums(std::span<unsigned long const, 18446744073709551615ul>, std::span<long const, 18446744073709551615ul>)
typeinfo for esym::OutOfMemory
typeinfo name for esym::OutOfMemory
vtable for esym::OutOfMemory
EOF
  )
  # A consumer that asks for an older standard still gets the C++20 esym needs.
  # Installed and with its build removed, it runs from the prefix alone.
  fresh "$consumer"
  configure -S "$source/examples/consumer" -B "$consumer" -DCMAKE_PREFIX_PATH="$shared_prefix" \
    -DCMAKE_CXX_STANDARD=17
  compile "$consumer"
  quiet cmake --install "$consumer" --prefix "$shared_prefix"
  rm -rf "$consumer"
  program=$shared_prefix/bin/consumer
  dynamic=$(readelf -d "$program")
  grep -q "Shared library: \[$soname\]" <<< "$dynamic"
  # shellcheck disable=SC2016 # a literal $ORIGIN
  grep -Eq 'R(UN)?PATH.*\[\$ORIGIN/\.\./lib' <<< "$dynamic"
  [ "$(env -u LD_LIBRARY_PATH "$program")" = "$expected_consumer_output" ]
  ;;

fetchcontent)
  out=$work/fetchcontent
  # -U: ESYM_INSTALL and the build type back to their defaults, whatever the
  # last run left.
  configure -S "$source/examples/fetchcontent" -B "$out" -U ESYM_INSTALL -U CMAKE_BUILD_TYPE \
    -DFETCHCONTENT_SOURCE_DIR_ESYM="$source"
  compile "$out"
  [ "$("$out/fetchcontent_consumer")" = "$expected_consumer_output" ]
  # The build type is the parent's to choose; esym picks Release only for itself.
  grep -qx 'CMAKE_BUILD_TYPE:STRING=' "$out/CMakeCache.txt"
  fresh "$out-prefix"
  quiet cmake --install "$out" --prefix "$out-prefix"
  [ "$(cd "$out-prefix" && find . -type f)" = ./bin/fetchcontent_consumer ]
  configure "$out" -DESYM_INSTALL=ON
  fresh "$out-prefix"
  quiet cmake --install "$out" --prefix "$out-prefix"
  [ -f "$out-prefix/include/esym/esym.hpp" ]
  ls "$out-prefix"/lib*/libesym_core.a "$out-prefix"/lib*/cmake/esym/esymConfig.cmake > /dev/null
  ;;

*)
  echo "install_test.sh: unknown case '$case'" >&2
  exit 2
  ;;
esac
