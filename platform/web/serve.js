// Serves the page's folder on the loopback address, nothing else: a regular file of the folder by
// GET or HEAD, with the type the browser needs for each. Prints the page's address once listening.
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
let root;
try {
  root = fs.realpathSync(folder);
} catch (error) {
  process.stderr.write("serve: no folder " + folder + "\n");
  process.exit(1);
}
if (!fs.statSync(root).isDirectory()) {
  process.stderr.write("serve: " + folder + " is not a folder\n");
  process.exit(1);
}

class Refusal extends Error {
  constructor(status, text) {
    super(text);
    this.status = status;
  }
}
const notFound = () => new Refusal(404, "not found");

// The folder's name for a request's path, or a refusal: only files of the folder itself, no dot
// files, nothing a file system call would refuse (a NUL byte) or a bad percent-escape.
function nameOf(url) {
  const raw = url.split(/[?#]/, 1)[0];
  if (!raw.startsWith("/")) throw new Refusal(400, "bad address");
  let name;
  try {
    name = decodeURIComponent(raw);
  } catch (error) {
    throw new Refusal(400, "bad address");
  }
  if (name.includes("\0")) throw new Refusal(400, "bad address");
  if (name === "/") name = "/kulvo.html";
  const file = path.join(root, path.normalize(name));
  if (path.dirname(file) !== root || path.basename(file).startsWith(".")) throw notFound();
  return file;
}

// The file's bytes when it is a regular file whose real path lies inside the folder. The
// real path is opened without following a link and without blocking (a FIFO would wait for a
// writer), and the opened file is checked again, so a file swapped in between is refused too.
async function read(file) {
  let real;
  try {
    real = await fs.promises.realpath(file);
  } catch (error) {
    throw notFound();
  }
  const inside = path.relative(root, real);
  const outside = inside === ".." || inside.startsWith("../") || path.isAbsolute(inside);
  if (!inside || outside) throw notFound();
  const first = await fs.promises.lstat(real).catch(() => null);
  if (!first || !first.isFile()) throw notFound();
  const flags = fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK;
  const handle = await fs.promises.open(real, flags).catch(() => null);
  if (!handle) throw notFound();
  try {
    const opened = await handle.stat();
    if (!opened.isFile() || opened.ino !== first.ino || opened.dev !== first.dev) throw notFound();
    return await handle.readFile();
  } finally {
    await handle.close().catch(() => {});
  }
}

// Only the names this server is reached by on this machine: a page elsewhere that rebinds its
// own name to 127.0.0.1 still sends its own name. On port 80, http's default, a browser leaves
// the port out.
function hostAllowed(host) {
  const port = server.address().port;
  const names = ["127.0.0.1", "localhost", "[::1]"];
  const forms = port === 80 ? ["", ":80"] : [":" + port];
  return names.some((name) => forms.some((form) => host.toLowerCase() === name + form));
}

// The request's one Host header, or a refusal when it has none or more than one (RFC 9112
// section 3.2). Node keeps only the first in headers.host, so the raw lines are counted.
function hostOf(request) {
  const hosts = [];
  for (let i = 0; i < request.rawHeaders.length; i += 2) {
    if (request.rawHeaders[i].toLowerCase() === "host") hosts.push(request.rawHeaders[i + 1]);
  }
  if (hosts.length !== 1) throw new Refusal(400, hosts.length ? "more than one host" : "no host");
  return hosts[0];
}

async function answer(request, response) {
  if (!hostAllowed(hostOf(request))) throw new Refusal(421, "unknown host");
  if (request.method !== "GET" && request.method !== "HEAD") {
    throw new Refusal(405, "GET or HEAD only");
  }
  const file = nameOf(request.url);
  const bytes = await read(file);
  response.writeHead(200, {
    "Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
    "Content-Length": bytes.length,
    "Cache-Control": "no-cache",
  });
  response.end(request.method === "HEAD" ? undefined : bytes);
}

// Requests without a Host header are refused below, in HTTP/1.0 too, rather than by node itself.
const server = http.createServer({ requireHostHeader: false }, (request, response) => {
  // Whatever goes wrong ends this request only, never the server.
  answer(request, response).catch((error) => {
    const refusal = error instanceof Refusal ? error : notFound();
    try {
      if (response.headersSent) return response.destroy();
      response.writeHead(refusal.status, { "Content-Type": "text/plain; charset=utf-8" });
      response.end(request.method === "HEAD" ? undefined : refusal.message + "\n");
    } catch (failure) {
      response.destroy();
    }
  });
});
server.on("error", (error) => {
  process.stderr.write("serve: " + error.message + "\n");
  process.exit(1);
});
server.listen(+portText, "127.0.0.1", () => {
  process.stdout.write("http://127.0.0.1:" + server.address().port + "/kulvo.html\n");
});
