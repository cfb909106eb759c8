// Measures the page in real time in headless Chromium, driven over the DevTools protocol on a
// pipe: how long after the page's load event the first frame shows, and how many frames a
// run of some seconds presents against the raises the timer makes in that time (51 ticks of
// 596 input clocks at 1,193,182 Hz each, about 39.25 a second). Then it hides the page
// for a while behind another tab and shows that it goes on afterwards at the same pace
// instead of replaying the time it missed.
// Usage: node measure.js PAGE_URL [SECONDS]     (CHROMIUM names the browser, else chromium)
"use strict";
const { spawn } = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const [url, secondsText = "10"] = process.argv.slice(2);
if (!url) {
  process.stderr.write("usage: node measure.js PAGE_URL [SECONDS]\n");
  process.exit(2);
}
const seconds = +secondsText;
const RAISES_PER_SECOND = 1193182 / 596 / 51;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), "kulvo-measure-"));
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
  "--disable-background-networking", "--disable-component-update", "--disable-sync",
  "--remote-debugging-pipe", "--user-data-dir=" + profile, "about:blank"];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const browser = spawn(process.env.CHROMIUM || "chromium", args,
  { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
const toBrowser = browser.stdio[3], fromBrowser = browser.stdio[4];

let nextId = 1, pending = new Map(), buffer = "";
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
function send(method, params = {}, sessionId) {
  const id = nextId++;
  toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + "\0");
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function open() {
  const { targetId } = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  const evaluate = async (expression) =>
    (await send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true }, sessionId)).result.value;
  await send("Page.enable", {}, sessionId);
  await send("Page.navigate", { url }, sessionId);
  for (let k = 0; k < 100; ++k) {
    if (await evaluate("typeof KulvoPage === 'object' && KulvoPage.times.firstFrame !== null && KulvoPage.times.load !== null")) break;
    await sleep(50);
  }
  return { sessionId, evaluate };
}

// Frames presented over the next ms milliseconds of the page's own clock.
async function pace(evaluate, ms) {
  const start = await evaluate("[performance.now(), KulvoPage.frames]");
  await sleep(ms);
  const end = await evaluate("[performance.now(), KulvoPage.frames]");
  const elapsed = (end[0] - start[0]) / 1000;
  return { frames: end[1] - start[1], expected: elapsed * RAISES_PER_SECOND, elapsed };
}
const line = (what, p) => console.log(`${what}: ${p.frames} frames in ${p.elapsed.toFixed(2)} s = ` +
  `${(p.frames / p.elapsed).toFixed(2)} a second; the timer raised ${p.expected.toFixed(1)} ` +
  `(${Math.max(0, Math.round(p.expected - p.frames))} lost)`);

(async () => {
  const first = await open();
  const times = await first.evaluate("KulvoPage.times");
  console.log(`first frame ${(times.firstFrame - times.load).toFixed(1)} ms after the load event ` +
    `(load event at ${times.load.toFixed(1)} ms, first frame at ${times.firstFrame.toFixed(1)} ms)`);
  line("visible", await pace(first.evaluate, seconds * 1000));

  // Another tab in front hides the page; then it comes back to the front.
  const other = await send("Target.createTarget", { url: "about:blank" });
  const { sessionId: otherSession } = await send("Target.attachToTarget", { targetId: other.targetId, flatten: true });
  await send("Page.bringToFront", {}, otherSession);
  const before = await first.evaluate("[performance.now(), KulvoPage.frames, document.visibilityState]");
  await sleep(3000);
  await send("Page.bringToFront", {}, first.sessionId);
  const after = await first.evaluate("[performance.now(), KulvoPage.frames, document.visibilityState]");
  console.log(`${before[2]} for ${((after[0] - before[0]) / 1000).toFixed(2)} s: ${after[1] - before[1]} frames meanwhile, ` +
    `then ${after[2]}`);
  line("after coming back", await pace(first.evaluate, 3000));
  browser.on("exit", () => fs.rmSync(profile, { recursive: true, force: true }));
  browser.kill();
})().catch((error) => {
  console.error("measure: " + error.message);
  browser.kill();
  process.exit(1);
});
