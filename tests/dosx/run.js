// Runs a batch file in DOSBox-X's core (the npm package `emulators`, pinned in package.json
// beside this file) in plain node, offline, and hands back the files it wrote.
// Usage: node run.js DRIVE CONF [--hold-esc] [--seconds N]
//   DRIVE      a folder whose files become drive C:, RUN.BAT among them
//   CONF       a DOSBox-X configuration without [autoexec]: this script adds one that mounts
//              the drive, calls RUN.BAT and then says it is done
//   --hold-esc once a graphics mode shows (the emulator's screen becomes 640 x 400, as it shows
//              320 x 200 modes doubled) and the screen has been updated 20 times, Esc is
//              pressed and held until the graphics mode has ended and at least 200 ms have
//              passed; the run fails unless that happened
//   --seconds  how long the batch may take (default 120)
// DOS's own output (INT 21h, redirected or not) comes on standard output; BIOS teletype output
// does not reach it. Afterwards every file of the drive that is new or changed is written back
// into DRIVE. Exit code 0 when the batch ran to its end, 1 otherwise, 2 for bad arguments, 3 when
// the emulator's own code failed (an exception from inside DOSBox-X, which this build throws
// now and then: a null function called while DOS walks its memory or closes a file).
"use strict";
const fs = require("fs");
const path = require("path");

const DONE = "KULVO-DOSX-BATCH-DONE";
const ESC = 256; // the key code js-dos gives Esc
const SETTLE_UPDATES = 20;
const HOLD_MS = 200;

function fail(code, message) {
  process.stderr.write("run.js: " + message + "\n");
  process.exit(code);
}

const args = process.argv.slice(2);
let holdEsc = false;
let seconds = 120;
const positional = [];
for (let k = 0; k < args.length; ++k) {
  if (args[k] === "--hold-esc") {
    holdEsc = true;
  } else if (args[k] === "--seconds" && /^[0-9]{1,4}$/.test(args[k + 1] || "")) {
    seconds = +args[++k];
  } else if (args[k].startsWith("--")) {
    fail(2, "unknown option " + args[k]);
  } else {
    positional.push(args[k]);
  }
}
if (positional.length !== 2) fail(2, "usage: node run.js DRIVE CONF [--hold-esc] [--seconds N]");
const [drive, confPath] = positional;

let conf;
const before = new Map();
try {
  conf = fs.readFileSync(confPath, "utf8");
  for (const name of fs.readdirSync(drive)) {
    const file = path.join(drive, name);
    if (fs.statSync(file).isFile()) before.set(name, fs.readFileSync(file));
  }
} catch (error) {
  fail(1, error.message);
}
if (/^\s*\[autoexec\]/im.test(conf)) fail(2, confPath + " has an [autoexec] section of its own");
if (!before.has("RUN.BAT")) fail(2, "no RUN.BAT in " + drive);
conf += "\n[autoexec]\n@echo off\nmount c .\nc:\ncall RUN.BAT\necho " + DONE + "\n";

// A fault inside the emulator comes as an exception from its code (whose one-line source node
// would print in full): said in one line with where it happened.
process.on("uncaughtException", (error) => {
  const where = String(error.stack || "").split("\n").slice(1, 4).join(" <");
  fail(3, "the emulator failed: " + error.message + " (" + where.trim() + ")");
});

require("emulators");
const emulators = global.emulators;
emulators.pathPrefix = path.dirname(require.resolve("emulators")) + "/";

async function main() {
  const files = [...before].map(([name, bytes]) => ({ path: name, contents: new Uint8Array(bytes) }));
  const ci = await emulators.dosboxXNode([...files, { dosboxConf: conf, jsdosConf: { version: "8" } }]);
  const events = ci.events();
  let finished = null;
  const done = new Promise((resolve) => {
    finished = resolve;
  });
  const timer = setTimeout(() => finished("the batch did not end within " + seconds + " s"), seconds * 1000);

  let output = "";
  events.onStdout((text) => {
    process.stdout.write(text);
    output += text;
    if (output.split(/\r?\n/).includes(DONE)) finished("");
  });
  events.onMessage((type, ...message) => {
    if (type === "error") process.stderr.write("run.js: the emulator says: " + message.join(" ") + "\n");
  });
  events.onExit(() => finished("the emulator ended before the batch did"));

  // Esc: pressed a while into a graphics mode and held until the graphics mode has ended (the
  // program has seen the key and given the screen back) and at least HOLD_MS have passed, as a
  // user lets go of a key only after the program has reacted to it.
  let graphics = false;
  let updates = 0;
  let pressedAt = 0;
  let graphicsEndedAt = 0;
  let released = false;
  let onReleased = () => {};
  const release = () => {
    if (released) return;
    released = true;
    ci.sendKeyEvent(ESC, false);
    const ended = graphicsEndedAt === 0 ? "" : ", the graphics mode ended " + (graphicsEndedAt - pressedAt) + " ms after the press";
    process.stderr.write("run.js: Esc held " + (Date.now() - pressedAt) + " ms" + ended + "\n");
    onReleased();
  };
  const releaseInTime = () => setTimeout(release, Math.max(0, pressedAt + HOLD_MS - Date.now()));
  events.onFrameSize((width, height) => {
    graphics = width === 640 && height === 400;
    if (pressedAt !== 0 && !graphics && graphicsEndedAt === 0) {
      graphicsEndedAt = Date.now();
      releaseInTime();
    }
  });
  events.onFrame(() => {
    if (!holdEsc || !graphics || pressedAt !== 0) return;
    if (++updates === SETTLE_UPDATES) {
      pressedAt = Date.now();
      ci.sendKeyEvent(ESC, true);
    }
  });

  const failure = await done;
  clearTimeout(timer);
  if (failure !== "") {
    await ci.exit().catch(() => {});
    fail(1, failure);
  }
  if (pressedAt !== 0 && !released) {
    await new Promise((resolve) => {
      onReleased = resolve;
      releaseInTime();
    });
  }
  if (holdEsc && !released) process.stderr.write("run.js: Esc was never pressed: no graphics mode long enough\n");
  const tree = await ci.fsTree();
  for (const node of tree.nodes || []) {
    if (node.nodes !== null) continue;
    const bytes = Buffer.from(await ci.fsReadFile("/" + node.name));
    const old = before.get(node.name);
    if (old !== undefined && old.equals(bytes)) continue;
    // Whole or not at all: under a temporary name first.
    const target = path.join(drive, node.name);
    fs.writeFileSync(target + ".part", bytes);
    fs.renameSync(target + ".part", target);
  }
  await ci.exit();
  return holdEsc && !released ? 1 : 0;
}

main().then(
  (code) => process.exit(code),
  (error) => fail(1, error && error.stack ? error.stack : String(error)),
);
