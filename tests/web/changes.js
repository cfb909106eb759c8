// Loaded first into a copy of kulvo.html (web_e2e.sh changes): records every putImageData the
// page makes onto its canvas, and once the intro runs, checks that each frame puts only what
// changed, and the whole picture on the first frame, after the canvas changed size and when the
// page comes back from a hidden tab. What it found goes into <output id="changes"> as
// "first=... frames=... share=... resized=... visible=... after=...", for a DOM dump.
"use strict";
(() => {
  const puts = [];  // { frame, x, y, w, h, canvas: [width, height] }
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (image, dx, dy, ...dirty) {
    const [x, y, w, h] = dirty.length === 4 ? dirty : [0, 0, image.width, image.height];
    puts.push({ frame: window.KulvoPage ? KulvoPage.frames : 0, x: dx + x, y: dy + y, w, h,
                canvas: [this.canvas.width, this.canvas.height] });
    return put.call(this, image, dx, dy, ...dirty);
  };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // The largest 4:3 box of the canvas, as the program places the picture.
  const box = ([width, height]) => {
    const h = Math.min(Math.floor(width * 3 / 4), height);
    return { w: Math.floor(h * 4 / 3), h };
  };
  // Whether the puts of one frame cover the picture's whole box, and what share of it they put.
  const share = (frame) => {
    const mine = puts.filter((p) => p.frame === frame);
    const b = box(mine.length ? mine[0].canvas : [1, 1]);
    const pixels = mine.reduce((sum, p) => sum + p.w * p.h, 0);
    return pixels / (b.w * b.h);
  };
  const whole = (p) => { const b = box(p.canvas); return p.w === b.w && p.h === b.h ? "whole" : `${p.w}x${p.h}`; };
  // The first put from the put numbered from on that test takes.
  const firstFrom = async (from, test = () => true) => {
    for (let k = 0; k < 100; ++k) {
      const found = puts.slice(from).find(test);
      if (found) return found;
      await sleep(20);
    }
    return null;
  };
  addEventListener("load", async () => {
    const out = document.createElement("output");
    out.id = "changes";
    document.body.appendChild(out);
    for (let k = 0; k < 200 && !(window.KulvoPage && KulvoPage.frames > 60); ++k) await sleep(50);
    const first = puts[0];
    // Frames 11 to 60: the picture and the shape are up, the pulse goes on.
    let total = 0, frames = 0;
    for (let f = 11; f <= 60; ++f) {
      if (!puts.some((p) => p.frame === f)) continue;
      total += share(f);
      ++frames;
    }
    // A new size of the canvas (as the window's), then the page back from a hidden tab.
    let from = puts.length;
    const before = puts[from - 1].canvas[0];
    document.getElementById("canvas").style.width = "60%";
    const resized = await firstFrom(from, (p) => p.canvas[0] !== before);
    await sleep(200);
    from = puts.length;
    // A tab coming back to the front (the event is the page's one sign of it).
    document.dispatchEvent(new Event("visibilitychange"));
    const visible = await firstFrom(from);
    await sleep(200);
    const now = KulvoPage.frames;
    await sleep(300);
    out.textContent = `first=${first ? whole(first) : "none"} frames=${frames} ` +
      `share=${frames ? (total / frames).toFixed(3) : "none"} ` +
      `resized=${resized ? whole(resized) : "none"} visible=${visible ? whole(visible) : "none"} ` +
      `after=${share(now + 2).toFixed(3)}`;
  });
})();
