// PNG files for the tools' pictures and the window's screenshots: 8-bit indexed, RGB for
// full-colour frames, and RGBA for the icons. Written on zlib alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// palette: 256 entries of 8-bit red, green, blue. Writes the image to fd, which stays open.
// A pixel aspect other than 1:1 (aspectX wide to aspectY tall) is stored in a pHYs chunk.
// False with the reason in *why.
bool WriteIndexedPng(int fd, uint32_t width, uint32_t height, const uint8_t* pixels,
                     const uint8_t* palette, std::string* why, uint32_t aspectX = 1,
                     uint32_t aspectY = 1);

// The same as a whole file at path, written through a temporary file beside it (see
// platform/os/os.h); an existing path is replaced only with force. False with a message
// in *error.
bool WriteIndexedPngFile(const std::string& path, bool force, uint32_t width, uint32_t height,
                         const uint8_t* pixels, const uint8_t* palette, std::string* error);
// pixels: width x height entries of red, green, blue and alpha, rows top to bottom; written as
// a whole file like WriteIndexedPngFile.
bool WriteRgbaPngFile(const std::string& path, bool force, uint32_t width, uint32_t height,
                      const uint8_t* pixels, std::string* error);
// pixels: width x height colours 0x00RRGGBB, rows top to bottom; written as a 24-bit RGB PNG,
// as a whole file like WriteIndexedPngFile.
bool WriteRgbPngFile(const std::string& path, bool force, uint32_t width, uint32_t height,
                     const uint32_t* pixels, std::string* error);
// The same written to fd, which stays open (a screenshot's new file). False with the reason
// in *why.
bool WriteRgbPng(int fd, uint32_t width, uint32_t height, const uint32_t* pixels, std::string* why);

// The indexed and the RGB PNG in memory, appended to *bytes, with title (when not empty) in a
// tEXt chunk as Latin-1 (a dash beyond it as "-", any other character beyond it as "?").
void IndexedPngBytes(uint32_t width, uint32_t height, const uint8_t* pixels, const uint8_t* palette,
                     const std::string& title, std::vector<uint8_t>* bytes);
void RgbPngBytes(uint32_t width, uint32_t height, const uint32_t* pixels, const std::string& title,
                 std::vector<uint8_t>* bytes);
