// A small client of the browser's DevTools protocol over a pipe (chromium's
// --remote-debugging-pipe: requests on fd 3, answers on fd 4, each message
// ended by a NUL), with the static file server the browser tests load the
// page from. Node's own modules only.
import { spawn } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";

// Chromium from REVIVE_CHROMIUM, or the first of its usual names on PATH.
export function findChromium() {
  if (process.env.REVIVE_CHROMIUM) return process.env.REVIVE_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch {}
    }
  }
  return null;
}

export class Browser {
  static async launch(executable) {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "revive-chromium-"));
    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1400,1000"];
    if (process.getuid?.() === 0) args.push("--no-sandbox");
    const child = spawn(executable, args, { stdio: ["ignore", "ignore", "pipe", "pipe", "pipe"] });
    const b = new Browser(child, profile);
    await b.send("Target.setDiscoverTargets", { discover: false });
    return b;
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    this.log = "";
    let buf = Buffer.alloc(0);
    child.stderr.on("data", d => { this.log = (this.log + d).slice(-4000); });
    child.stdio[4].on("data", chunk => {
      buf = Buffer.concat([buf, chunk]);
      let end;
      while ((end = buf.indexOf(0)) >= 0) {
        const msg = JSON.parse(buf.subarray(0, end).toString());
        buf = buf.subarray(end + 1);
        this.dispatch(msg);
      }
    });
    this.exited = new Promise(r => child.on("exit", r));
    child.on("exit", () => {
      for (const p of this.pending.values()) p.reject(new Error("the browser ended:\n" + this.log));
      this.pending.clear();
    });
  }

  dispatch(msg) {
    if (msg.id !== undefined) {
      const p = this.pending.get(msg.id);
      if (!p) return;
      this.pending.delete(msg.id);
      if (msg.error) p.reject(new Error(p.method + ": " + msg.error.message));
      else p.resolve(msg.result);
    } else {
      for (const l of this.listeners) l(msg);
    }
  }

  send(method, params = {}, sessionId) {
    const id = this.nextId++;
    const msg = { id, method, params };
    if (sessionId) msg.sessionId = sessionId;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.child.stdio[3].write(JSON.stringify(msg) + "\0");
    });
  }

  async newPage() {
    const { targetId } = await this.send("Target.createTarget", { url: "about:blank" });
    const { sessionId } = await this.send("Target.attachToTarget", { targetId, flatten: true });
    const page = new Page(this, sessionId, targetId);
    await page.send("Page.enable");
    await page.send("Runtime.enable");
    return page;
  }

  async close() {
    try {
      await Promise.race([this.send("Browser.close"), new Promise(r => setTimeout(r, 2000))]);
    } catch {}
    if (this.child.exitCode === null) this.child.kill("SIGKILL");
    await this.exited;
    // The browser's helper processes may still be writing the profile.
    for (let i = 0; i < 20; ++i) {
      try {
        fs.rmSync(this.profile, { recursive: true, force: true });
        break;
      } catch {
        await new Promise(r => setTimeout(r, 100));
      }
    }
  }
}

export class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    this.errors = [];
    browser.listeners.push(msg => {
      if (msg.sessionId !== sessionId) return;
      if (msg.method === "Runtime.exceptionThrown")
        this.errors.push(msg.params.exceptionDetails.exception?.description || msg.params.exceptionDetails.text);
    });
  }

  send(method, params) { return this.browser.send(method, params, this.sessionId); }

  async navigate(url) {
    const loaded = new Promise(resolve => {
      const l = msg => {
        if (msg.sessionId === this.sessionId && msg.method === "Page.loadEventFired") {
          this.browser.listeners.splice(this.browser.listeners.indexOf(l), 1);
          resolve();
        }
      };
      this.browser.listeners.push(l);
    });
    await this.send("Page.navigate", { url });
    await loaded;
  }

  // The value of a page expression (promises awaited).
  async eval(expression) {
    const r = await this.send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) throw new Error(expression + ": " + (r.exceptionDetails.exception?.description || r.exceptionDetails.text));
    return r.result.value;
  }

  // Polls until the expression is true; the last value in the error otherwise.
  // The bound only fails a page that hangs: a loaded machine is slow.
  async waitFor(expression, timeoutMs = 60000) {
    const until = Date.now() + timeoutMs;
    let v;
    while (Date.now() < until) {
      v = await this.eval(expression);
      if (v) return v;
      await new Promise(r => setTimeout(r, 20));
    }
    throw new Error("timed out waiting for " + expression + " (last: " + JSON.stringify(v) + ")");
  }

  // One key pressed and released as the keyboard sends it.
  async key({ key, code, keyCode, text, modifiers = 0, location = 0 }) {
    const base = { key, code, windowsVirtualKeyCode: keyCode, nativeVirtualKeyCode: keyCode, modifiers, location };
    await this.send("Input.dispatchKeyEvent", text ? { type: "keyDown", text, unmodifiedText: text, ...base }
                                                   : { type: "rawKeyDown", ...base });
    await this.send("Input.dispatchKeyEvent", { type: "keyUp", ...base });
  }

  async click(x, y) {
    for (const type of ["mousePressed", "mouseReleased"])
      await this.send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1 });
  }

  // A PNG of the page as { width, height, rgba }.
  async screenshot() {
    const { data } = await this.send("Page.captureScreenshot", { format: "png" });
    return decodePng(Buffer.from(data, "base64"));
  }
}

// Decodes an 8-bit RGB or RGBA PNG (what the browser writes).
export function decodePng(buf) {
  let pos = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos), kind = buf.toString("latin1", pos + 4, pos + 8);
    const body = buf.subarray(pos + 8, pos + 8 + len);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6) || body[12] !== 0)
        throw new Error("PNG: only 8-bit RGB/RGBA without interlace");
      type = body[9];
    } else if (kind === "IDAT") {
      idat.push(body);
    }
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = type === 6 ? 4 : 3, stride = width * bpp;
  const rgba = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const f = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? line[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      let add = 0;
      if (f === 1) add = a;
      else if (f === 2) add = b;
      else if (f === 3) add = (a + b) >> 1;
      else if (f === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = (line[i] + add) & 0xFF;
    }
    for (let x = 0; x < width; ++x) {
      rgba[(y * width + x) * 4] = line[x * bpp];
      rgba[(y * width + x) * 4 + 1] = line[x * bpp + 1];
      rgba[(y * width + x) * 4 + 2] = line[x * bpp + 2];
      rgba[(y * width + x) * 4 + 3] = bpp === 4 ? line[x * bpp + 3] : 255;
    }
    prev = line;
  }
  return { width, height, rgba };
}

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm",
                ".json": "application/json" };

// Serves the folders of `roots` ({ "/": dir, "/fixtures/": dir2 }) on a free
// loopback port; resolves to { url, close }.
export function serve(roots) {
  const server = http.createServer((req, res) => {
    const url = decodeURIComponent(req.url.split("?")[0]);
    const prefix = Object.keys(roots).filter(p => url.startsWith(p)).sort((a, b) => b.length - a.length)[0];
    const file = prefix && path.join(roots[prefix], url.slice(prefix.length) || "index.html");
    if (!file || !file.startsWith(roots[prefix]) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end("not found");
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise(resolve => server.listen(0, "127.0.0.1", () => {
    resolve({ url: "http://127.0.0.1:" + server.address().port + "/", close: () => server.close() });
  }));
}
