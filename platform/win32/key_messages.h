// Keys of the Win32 window: Windows' key messages as the PC scan codes (set 1) they carry.
// Pure functions, no Windows types, so that they are tested on any host.
#pragma once

#include <cstdint>

namespace win32_keys {

// A key as the key hold tracks it: the scan code, 0x100 set for the E0-prefixed ones;
// PAUSE for the Pause key, which has a sequence of its own. Always below 512.
constexpr uint16_t EXTENDED = 0x100;
constexpr uint16_t PAUSE = EXTENDED | 0x45;

// The key of a WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or WM_SYSKEYUP message: vk is wParam, and
// lParam holds the scan code in bits 16-23 and the extended-key flag in bit 24. 0 for a
// message that names no key of a PC keyboard.
uint16_t KeyOfMessage(uint32_t vk, uint32_t lParam);

// The bytes the keyboard sends for key: the E0 prefix for an extended one, the release with
// bit 7 set. Pause sends its whole make-and-break sequence on the press and nothing on release.
// Returns how many bytes were written to out.
int ScanCodes(uint16_t key, bool release, uint8_t out[6]);

// Windows puts a plain Left Ctrl message before some Right Ctrl and AltGr (Right Alt)
// messages, with the same time, though no Left Ctrl was touched. True when the message with
// lParam is that one, given the next key message waiting (nextLParam) of the same time.
bool IsFakeControl(uint32_t lParam, uint32_t nextLParam);

}  // namespace win32_keys
