// Inputs the program must refuse, with the whole error line each one gets.
// Shared by the in-process tests of run() and the tests of the executable.
#pragma once

#include <string>
#include <vector>

namespace esym::test {

// One case pairs an input with the exact text expected for it. The message holds no trailing
// newline, so a comparison with printed output has to account for one.
struct Refusal {
  std::string what;  // the class of fault, for failure messages
  // A std::string rather than a C string, because one case carries a NUL byte inside its input.
  std::string input;
  std::string message;
};

inline std::vector<Refusal> refusals() {
  using namespace std::string_literals;
  // Far longer than the quoted part of a message: of these 100 nines the expected text keeps 32,
  // then "...".
  const std::string digits_100(100, '9');
  return {
      {"empty", "", "esym: the input is empty: expected n and k"},
      {"blank", " \n\t\r\n ", "esym: the input is empty: expected n and k"},
      {"no k", "5\n", "esym: the input ends after n: expected k"},
      {"too few values", "3 1\n1 2\n", "esym: the input ends after 2 of 3 values"},
      {"extra token", "2 1\n1 2\n3\n",
       "esym: line 3: unexpected '3' after the last of the 2 values"},
      {"word for n", "x 1 1", "esym: line 1: n is not an integer: 'x'"},
      {"decimal point", "1 2.5 3", "esym: line 1: k is not an integer: '2.5'"},
      {"hexadecimal", "2 1\n0x10 1", "esym: line 2: value 1 is not an integer: '0x10'"},
      {"comma", "2 1\n1,2", "esym: line 2: value 1 is not an integer: '1,2'"},
      {"double sign", "1 1 --1", "esym: line 1: value 1 is not an integer: '--1'"},
      {"lone sign", "1 1 -", "esym: line 1: value 1 is not an integer: '-'"},
      {"trailing letters", "2 1 5 3abc", "esym: line 1: value 2 is not an integer: '3abc'"},
      {"NUL byte", "1 1\n\n\n4\0"s, "esym: line 4: value 1 is not an integer: '4\\x00'"},
      {"non-ASCII digit", "1 1 \xd9\xa1", "esym: line 1: value 1 is not an integer: '\\xd9\\xa1'"},
      {"above int32", "1 2147483648 0",
       "esym: line 1: k is outside the 32-bit signed range: '2147483648'"},
      {"below int32", "1 1\n-2147483649",
       "esym: line 2: value 1 is outside the 32-bit signed range: '-2147483649'"},
      {"many digits, cut", "1 1 " + digits_100,
       "esym: line 1: value 1 is outside the 32-bit signed range: '" + std::string(32, '9') +
           "...'"},
      {"n zero", "0 5", "esym: line 1: n must be at least 1, found 0"},
      {"n negative", "-3 5 1", "esym: line 1: n must be at least 1, found -3"},
      {"n too large, refused before k", "2147483648",
       "esym: line 1: n is outside the 32-bit signed range: '2147483648'"},
  };
}

}  // namespace esym::test
