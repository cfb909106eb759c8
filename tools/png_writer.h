// 8-bit indexed PNG files for the tools' pictures (libpng).
#pragma once

#include <cstdint>
#include <string>

// palette: 256 entries of 8-bit red, green, blue. False with a message in error on failure.
bool WriteIndexedPng(const std::string& path, uint32_t width, uint32_t height,
                     const uint8_t* pixels, const uint8_t* palette, std::string* error);
