// Attaches the title picture to the page's copy of the program, as kulvo-attach does for a
// host executable: the GIF stream becomes the tail of kulvo.wasm and the offset it begins at
// goes into the program's picture offset slot. A WebAssembly module ends in sections, so the
// stream is the payload of a custom section "kulvo.picture" at the module's end: the browser
// passes over it, and the stream's trailer stays the file's last byte.
// Usage: node attach_picture.js PROGRAM.wasm PICTURE.gif OUT.wasm
"use strict";
const fs = require("fs");
const path = require("path");

const MARKER = Buffer.from("KULVO-PICTURE-AT");
const UNPATCHED = 18336;
const SECTION_NAME = Buffer.from("kulvo.picture");

function fail(message) {
  process.stderr.write("attach_picture: " + message + "\n");
  process.exit(1);
}

function leb128(n) {
  const bytes = [];
  do {
    let b = n & 0x7f;
    n = Math.floor(n / 128);
    if (n > 0) b |= 0x80;
    bytes.push(b);
  } while (n > 0);
  return Buffer.from(bytes);
}

if (process.argv.length !== 5) fail("usage: node attach_picture.js PROGRAM.wasm PICTURE.gif OUT.wasm");
const [programPath, picturePath, outPath] = process.argv.slice(2);
const program = fs.readFileSync(programPath);
const gif = fs.readFileSync(picturePath);
if (program.length < 8 || program.readUInt32LE(0) !== 0x6d736100) fail(programPath + " is not WebAssembly");
if (gif.length < 14 || gif.toString("latin1", 0, 3) !== "GIF" || gif[gif.length - 1] !== 0x3b) {
  fail(picturePath + " is not a GIF stream ending in its trailer");
}
const slot = program.indexOf(MARKER);
if (slot < 0) fail(programPath + " has no picture offset slot");
if (program.indexOf(MARKER, slot + 1) >= 0) fail(programPath + " has more than one picture offset slot");
const at = slot + MARKER.length;
if (program.readInt32LE(at) !== UNPATCHED) fail(programPath + " already carries a picture");

const name = Buffer.concat([leb128(SECTION_NAME.length), SECTION_NAME]);
const header = Buffer.concat([Buffer.from([0]), leb128(name.length + gif.length), name]);
const offset = program.length + header.length;
const out = Buffer.concat([program, header, gif]);
out.writeInt32LE(offset, at);

// Whole or not at all: a temporary file beside the target, renamed over it.
const temporary = path.join(path.dirname(outPath), "." + path.basename(outPath) + ".tmp");
try {
  fs.writeFileSync(temporary, out);
  fs.renameSync(temporary, outPath);
} catch (error) {
  try { fs.unlinkSync(temporary); } catch (ignored) {}
  fail("cannot write " + outPath + ": " + error.message);
}
