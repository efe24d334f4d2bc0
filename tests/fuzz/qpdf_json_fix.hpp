#pragma once
// Included ahead of every source of the fuzz build (clang with libstdc++ 12).
//
// libqpdf's JSON.hh holds a std::vector<JSON> in a class nested inside JSON, whose
// defaulted virtual destructor clang defines while JSON is still incomplete. In C++20 and
// later that destructor calls vector's constexpr destructor, which clang instantiates at
// once, and rejects for the incomplete element type (g++ waits until the end of the file).
// Declaring the destructor of std::vector<JSON> as an explicit specialization here stops
// that instantiation; qpdf_json_fix.cpp defines it once JSON is complete.

#include <vector>

class JSON;

namespace std {
template <>
constexpr vector<JSON>::~vector() noexcept;
}  // namespace std
