// Measures the page in real time in headless Chromium, driven over the DevTools protocol on a
// pipe: how long after the page's load event the first frame shows, and how many frames a
// run of some seconds presents against the raises the timer makes in that time (51 ticks of
// 596 input clocks at 1,193,182 Hz each, about 39.25 a second). Then it hides the page
// for a while behind another tab and shows that it goes on afterwards at the same pace
// instead of replaying the time it missed.
// Usage: node measure.js PAGE_URL [SECONDS]     (CHROMIUM names the browser, else chromium)
//
// Two more ways compare pages, each page in a browser of its own started afresh for it, the
// pages taking turns round after round:
//   node measure.js --cost SECONDS ROUNDS URL...
//     the processor time of all the browser's processes over SECONDS, once the page has run
//     for a second, in a 1280 x 960 window (min and median of the rounds, in per cent of one
//     core), the frames it presented a second meanwhile (KulvoPage.frames, or a bare page's
//     `presented`), and each page's median and min over the first page's;
//   node measure.js --first ROUNDS URL...
//     how long after the load event each page's first frame shows (min and median).
"use strict";
const { spawn, execFileSync } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const RAISES_PER_SECOND = 1193182 / 596 / 51;
const WIDTH = 1280, HEIGHT = 960;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A headless Chromium with a fresh profile, driven over a pipe; close() ends it and removes
// the profile. The browsers still open, for an end by a signal.
const live = new Set();
function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "kulvo-measure-"));
  const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--remote-debugging-pipe", "--user-data-dir=" + profile, "about:blank"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = spawn(process.env.CHROMIUM || "chromium", args,
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  const toBrowser = browser.stdio[3], fromBrowser = browser.stdio[4];
  let nextId = 1, buffer = "";
  const pending = new Map();
  fromBrowser.on("data", (chunk) => {
    buffer += chunk.toString("utf8");
    let end;
    while ((end = buffer.indexOf("\0")) >= 0) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      const waiting = pending.get(message.id);
      if (waiting) {
        pending.delete(message.id);
        message.error ? waiting.reject(new Error(JSON.stringify(message.error))) : waiting.resolve(message.result);
      }
    }
  });
  live.add(browser);
  const exited = new Promise((resolve) => browser.on("exit", resolve));
  const send = (method, params = {}, sessionId) => {
    const id = nextId++;
    toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
  };
  // Its processes outlive it a little (writing the profile): the profile goes once they have.
  const close = async () => {
    const tree = [...treeTicks(browser.pid).keys()];
    browser.kill();
    await Promise.race([exited, sleep(5000)]);
    live.delete(browser);
    for (let k = 0; k < 50 && tree.some((pid) => fs.existsSync(`/proc/${pid}/cmdline`) &&
                                         fs.readFileSync(`/proc/${pid}/cmdline`).length > 0); ++k) {
      await sleep(100);
    }
    fs.rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
  };
  return { browser, send, close };
}

// A tab showing url, once test (an expression) holds in it or five seconds have passed; with
// size, in a window whose inside is size[0] x size[1] device pixels.
async function open(b, url, test, size) {
  const { targetId } = await b.send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await b.send("Target.attachToTarget", { targetId, flatten: true });
  const evaluate = async (expression) =>
    (await b.send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true }, sessionId)).result.value;
  await b.send("Page.enable", {}, sessionId);
  for (let k = 0; size && k < 3; ++k) {
    const inside = await evaluate("[innerWidth * devicePixelRatio, innerHeight * devicePixelRatio]");
    if (inside[0] === size[0] && inside[1] === size[1]) break;
    const { windowId, bounds } = await b.send("Browser.getWindowForTarget", { targetId });
    await b.send("Browser.setWindowBounds", { windowId, bounds: { width: bounds.width + size[0] - inside[0],
                                                                  height: bounds.height + size[1] - inside[1] } });
  }
  await b.send("Page.navigate", { url }, sessionId);
  for (let k = 0; k < 100; ++k) {
    if (await evaluate(test)) break;
    await sleep(50);
  }
  return { sessionId, evaluate };
}
const STARTED = "typeof KulvoPage === 'object' && KulvoPage.times.firstFrame !== null && KulvoPage.times.load !== null";

// Frames presented over the next ms milliseconds of the page's own clock.
async function pace(evaluate, ms, frames = "KulvoPage.frames") {
  const start = await evaluate(`[performance.now(), ${frames}]`);
  await sleep(ms);
  const end = await evaluate(`[performance.now(), ${frames}]`);
  const elapsed = (end[0] - start[0]) / 1000;
  return { frames: end[1] - start[1], expected: elapsed * RAISES_PER_SECOND, elapsed };
}
const line = (what, p) => console.log(`${what}: ${p.frames} frames in ${p.elapsed.toFixed(2)} s = ` +
  `${(p.frames / p.elapsed).toFixed(2)} a second; the timer raised ${p.expected.toFixed(1)} ` +
  `(${Math.max(0, Math.round(p.expected - p.frames))} lost)`);

// The processor time, in clock ticks, of process root and every process below it, by process.
const TICKS_PER_SECOND = +execFileSync("getconf", ["CLK_TCK"]).toString().trim() || 100;
function treeTicks(root) {
  const children = new Map(), ticks = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^[0-9]+$/.test(name)) continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
    } catch (error) {
      continue;  // ended meanwhile
    }
    // After the command's name in brackets: state, parent, ..., user and system time (fields
    // 14 and 15 of the line), which count the process's ended threads too.
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const parent = +fields[1];
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(+name);
    ticks.set(+name, +fields[11] + +fields[12]);
  }
  const tree = new Map(), queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    if (ticks.has(pid)) tree.set(pid, ticks.get(pid));
    queue.push(...(children.get(pid) || []));
  }
  return tree;
}
const ticksSince = (before, after) =>
  [...after].reduce((sum, [pid, t]) => sum + t - (before.get(pid) || 0), 0);

const sorted = (values) => [...values].sort((a, b) => a - b);
const median = (values) => sorted(values)[Math.floor((values.length - 1) / 2)];

async function cost(seconds, rounds, urls) {
  const usage = urls.map(() => []), rates = urls.map(() => []);
  for (let round = 1; round <= rounds; ++round) {
    for (let k = 0; k < urls.length; ++k) {
      const b = launch();
      try {
        const framesOf = "(typeof KulvoPage === 'object' ? KulvoPage.frames : presented)";
        const page = await open(b, urls[k], `${framesOf} > 0`, [WIDTH, HEIGHT]);
        const size = await page.evaluate("[innerWidth * devicePixelRatio, innerHeight * devicePixelRatio]");
        if (size[0] !== WIDTH || size[1] !== HEIGHT) throw new Error(`${urls[k]}: a window of ${size.join(" x ")}`);
        await sleep(1000);
        const t0 = process.hrtime.bigint(), before = treeTicks(b.browser.pid);
        const p = await pace(page.evaluate, seconds * 1000, framesOf);
        const t1 = process.hrtime.bigint(), after = treeTicks(b.browser.pid);
        const share = ticksSince(before, after) / TICKS_PER_SECOND / (Number(t1 - t0) / 1e9) * 100;
        if (p.frames === 0) throw new Error(`${urls[k]} presented no frames`);
        usage[k].push(share);
        rates[k].push(p.frames / p.elapsed);
        console.log(`round ${round} ${urls[k]}: ${share.toFixed(1)} % of a core, ` +
          `${(p.frames / p.elapsed).toFixed(2)} frames a second`);
      } finally {
        await b.close();
      }
    }
  }
  for (let k = 0; k < urls.length; ++k) {
    const min = sorted(usage[k])[0], mid = median(usage[k]);
    let against = "";
    if (k > 0) {
      against = `; against the first: median ${(mid / median(usage[0])).toFixed(2)}, ` +
        `min ${(min / sorted(usage[0])[0]).toFixed(2)}`;
    }
    console.log(`${urls[k]}: min ${min.toFixed(1)} %, median ${mid.toFixed(1)} % of a core, ` +
      `${median(rates[k]).toFixed(2)} frames a second${against}`);
  }
}

async function first(rounds, urls) {
  const delays = urls.map(() => []);
  for (let round = 1; round <= rounds; ++round) {
    for (let k = 0; k < urls.length; ++k) {
      const b = launch();
      try {
        const page = await open(b, urls[k], STARTED, [WIDTH, HEIGHT]);
        const times = await page.evaluate("KulvoPage.times");
        if (times.firstFrame === null || times.load === null) throw new Error(`${urls[k]} showed no frame`);
        delays[k].push(times.firstFrame - times.load);
        console.log(`round ${round} ${urls[k]}: first frame ${(times.firstFrame - times.load).toFixed(1)} ms after the load event`);
      } finally {
        await b.close();
      }
    }
  }
  for (let k = 0; k < urls.length; ++k) {
    console.log(`${urls[k]}: first frame min ${sorted(delays[k])[0].toFixed(1)} ms, ` +
      `median ${median(delays[k]).toFixed(1)} ms after the load event`);
  }
}

async function measure(url, seconds) {
  const b = launch();
  try {
    const first = await open(b, url, STARTED, null);
    const times = await first.evaluate("KulvoPage.times");
    console.log(`first frame ${(times.firstFrame - times.load).toFixed(1)} ms after the load event ` +
      `(load event at ${times.load.toFixed(1)} ms, first frame at ${times.firstFrame.toFixed(1)} ms)`);
    line("visible", await pace(first.evaluate, seconds * 1000));

    // Another tab in front hides the page; then it comes back to the front.
    const other = await b.send("Target.createTarget", { url: "about:blank" });
    const { sessionId: otherSession } = await b.send("Target.attachToTarget", { targetId: other.targetId, flatten: true });
    await b.send("Page.bringToFront", {}, otherSession);
    const before = await first.evaluate("[performance.now(), KulvoPage.frames, document.visibilityState]");
    await sleep(3000);
    await b.send("Page.bringToFront", {}, first.sessionId);
    const after = await first.evaluate("[performance.now(), KulvoPage.frames, document.visibilityState]");
    console.log(`${before[2]} for ${((after[0] - before[0]) / 1000).toFixed(2)} s: ${after[1] - before[1]} frames meanwhile, ` +
      `then ${after[2]}`);
    line("after coming back", await pace(first.evaluate, 3000));
  } finally {
    await b.close();
  }
}

const args = process.argv.slice(2);
const usageLine = "usage: node measure.js PAGE_URL [SECONDS]\n" +
  "       node measure.js --cost SECONDS ROUNDS URL...\n" +
  "       node measure.js --first ROUNDS URL...\n";
const count = (text) => /^[0-9]+(\.[0-9]+)?$/.test(text || "") && +text > 0 ? +text : null;
let run = null;
if (args[0] === "--cost" && count(args[1]) && count(args[2]) && args.length > 3) {
  run = () => cost(count(args[1]), Math.ceil(count(args[2])), args.slice(3));
} else if (args[0] === "--first" && count(args[1]) && args.length > 2) {
  run = () => first(Math.ceil(count(args[1])), args.slice(2));
} else if (args.length >= 1 && args.length <= 2 && !args[0].startsWith("--") && (args.length === 1 || count(args[1]))) {
  run = () => measure(args[0], args.length === 2 ? count(args[1]) : 10);
}
if (!run) {
  process.stderr.write(usageLine);
  process.exit(2);
}
// A signal ends the browsers too (their profiles are left in the temporary folder).
for (const signal of ["SIGTERM", "SIGHUP", "SIGINT"]) {
  process.on(signal, () => {
    for (const browser of live) browser.kill();
    process.exit(128 + os.constants.signals[signal]);
  });
}
run().catch((error) => {
  console.error("measure: " + (process.env.MEASURE_DEBUG ? error.stack : error.message));
  process.exitCode = 1;
});
