// Serves the page's folder on the loopback address, nothing else: a file of the folder by GET
// or HEAD, with the type the browser needs for each. Prints the page's address once listening.
// Usage: node serve.js FOLDER [PORT]   (port 0 or none: any free port)
"use strict";
const fs = require("fs");
const http = require("http");
const path = require("path");

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".wasm": "application/wasm",
};

const [folder, portText = "0"] = process.argv.slice(2);
if (!folder || !/^[0-9]{1,5}$/.test(portText) || +portText > 65535) {
  process.stderr.write("usage: node serve.js FOLDER [PORT]\n");
  process.exit(2);
}
const root = fs.realpathSync(folder);

const server = http.createServer((request, response) => {
  const fail = (status, text) => {
    response.writeHead(status, { "Content-Type": "text/plain; charset=utf-8" });
    response.end(request.method === "HEAD" ? undefined : text + "\n");
  };
  if (request.method !== "GET" && request.method !== "HEAD") return fail(405, "GET or HEAD only");
  let name;
  try {
    name = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
  } catch (error) {
    return fail(400, "bad address");
  }
  if (name === "/") name = "/kulvo.html";
  const file = path.join(root, path.normalize(name));
  // Only the folder's own files: no way out of it, no dot files.
  if (path.dirname(file) !== root || path.basename(file).startsWith(".")) {
    return fail(404, "not found");
  }
  fs.readFile(file, (error, bytes) => {
    if (error) return fail(404, "not found");
    response.writeHead(200, {
      "Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
      "Content-Length": bytes.length,
      "Cache-Control": "no-cache",
    });
    response.end(request.method === "HEAD" ? undefined : bytes);
  });
});
server.on("error", (error) => {
  process.stderr.write("serve: " + error.message + "\n");
  process.exit(1);
});
server.listen(+portText, "127.0.0.1", () => {
  process.stdout.write("http://127.0.0.1:" + server.address().port + "/kulvo.html\n");
});
