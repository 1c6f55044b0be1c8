// The browser build in a real browser: headless chromium driven over the
// DevTools protocol, the page served from a static server on a loopback
// port. Skipped (with the reason) only where chromium or the build is
// missing, and never when REVIVE_REQUIRE_WEB is set (CI).
//
//     node tests/web/web_test.mjs NATIVE_BUILD_DIR [WEB_DIR]
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { Browser, findChromium, serve } from "./cdp.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);
const native = path.resolve(process.argv[2] || "build");
const web = path.resolve(process.argv[3] || path.join(native, "web"));
const CLOCK = "2024-01-31T10:00:00";

function skip(reason) {
  if (process.env.REVIVE_REQUIRE_WEB) {
    console.error("web tests: cannot run: " + reason);
    process.exit(1);
  }
  console.log("web tests: SKIPPED: " + reason);
  process.exit(0);
}

// A browser that stops answering must not hang the test run.
setTimeout(() => {
  console.error("web tests: no end after 5 minutes");
  process.exit(1);
}, 300000).unref();

const chromium = findChromium();
if (!chromium) skip("chromium is not installed (apt-get install chromium, or set REVIVE_CHROMIUM)");
if (!fs.existsSync(path.join(web, "revive.wasm"))) skip(web + " is not built (make web needs emscripten)");

// Fixture applications, assembled next to copies of a broken application.
const fixtures = fs.mkdtempSync(path.join(os.tmpdir(), "revive-web-"));
for (const name of ["keys", "looper", "boxes", "fatal", "deep"]) {
  execFileSync(path.join(native, "revive-asm"),
               ["-o", path.join(fixtures, name.toUpperCase() + ".EXE"), path.join(here, "fixtures", name + ".asm")]);
}
fs.mkdirSync(path.join(fixtures, "nocode"));
for (const f of ["DEMO.EXE", "DEMO.MSG"])
  fs.copyFileSync(path.join(native, "examples", "demo", f), path.join(fixtures, "nocode", f));
fs.writeFileSync(path.join(fixtures, "BAD.EXE"), "not a program file");
fs.mkdirSync(path.join(fixtures, "nomsg"));
for (const f of ["DEMO.EXE", "DEMO.OVL"])
  fs.copyFileSync(path.join(native, "examples", "demo", f), path.join(fixtures, "nomsg", f));

const examples = JSON.parse(fs.readFileSync(path.join(web, "examples", "index.json"), "utf8"));

const results = [];
async function test(name, body) {
  const t0 = Date.now();
  try {
    await body();
    results.push([name, null]);
    console.log("ok    " + name + " (" + (Date.now() - t0) + " ms)");
  } catch (e) {
    results.push([name, e]);
    console.log("FAIL  " + name + "\n      " + String(e.stack || e).replace(/\n/g, "\n      "));
  }
}

function nativeScreen(program, args, options = []) {
  try {
    return execFileSync(path.join(native, "revive"), ["--headless", "--clock", CLOCK, ...options, program, ...args],
                        { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  } catch (e) {
    return e.stdout;  // a non-zero exit still wrote the screen
  }
}

function pageUrl(base, program, args = [], extra = {}) {
  const q = new URLSearchParams({ program });
  for (const a of args) q.append("arg", a);
  for (const k in extra) q.set(k, extra[k]);
  return base + "index.html?" + q.toString();
}

// The key table: what the keyboard sends (as the protocol describes a key)
// and the PC key code that must reach the application.
const SHIFT = 8, CTRL = 2, ALT = 1;
const fkey = n => ({ key: "F" + n, code: "F" + n, keyCode: 111 + n });
const KEY_CASES = [
  [{ key: "a", code: "KeyA", keyCode: 65, text: "a" }, 0x1E61],
  [{ key: "A", code: "KeyA", keyCode: 65, text: "A", modifiers: SHIFT }, 0x1E41],
  [{ key: "7", code: "Digit7", keyCode: 55, text: "7" }, 0x0837],
  [{ key: "%", code: "Digit5", keyCode: 53, text: "%", modifiers: SHIFT }, 0x0625],
  [{ key: "/", code: "Slash", keyCode: 191, text: "/" }, 0x352F],
  [{ key: " ", code: "Space", keyCode: 32, text: " " }, 0x3920],
  [{ key: "Enter", code: "Enter", keyCode: 13, text: "\r" }, 0x1C0D],
  [{ key: "Enter", code: "Enter", keyCode: 13, modifiers: CTRL }, 0x1C0A],
  [{ key: "Tab", code: "Tab", keyCode: 9 }, 0x0F09],
  [{ key: "Tab", code: "Tab", keyCode: 9, modifiers: SHIFT }, 0x0F00],
  [{ key: "Backspace", code: "Backspace", keyCode: 8 }, 0x0E08],
  [{ key: "Backspace", code: "Backspace", keyCode: 8, modifiers: CTRL }, 0x0E7F],
  [{ key: "ArrowUp", code: "ArrowUp", keyCode: 38 }, 0x4800],
  [{ key: "ArrowDown", code: "ArrowDown", keyCode: 40 }, 0x5000],
  [{ key: "ArrowLeft", code: "ArrowLeft", keyCode: 37 }, 0x4B00],
  [{ key: "ArrowRight", code: "ArrowRight", keyCode: 39 }, 0x4D00],
  [{ key: "ArrowLeft", code: "ArrowLeft", keyCode: 37, modifiers: CTRL }, 0x7300],
  [{ key: "ArrowRight", code: "ArrowRight", keyCode: 39, modifiers: CTRL }, 0x7400],
  [{ key: "Home", code: "Home", keyCode: 36 }, 0x4700],
  [{ key: "End", code: "End", keyCode: 35 }, 0x4F00],
  [{ key: "PageUp", code: "PageUp", keyCode: 33 }, 0x4900],
  [{ key: "PageDown", code: "PageDown", keyCode: 34 }, 0x5100],
  [{ key: "Insert", code: "Insert", keyCode: 45 }, 0x5200],
  [{ key: "Delete", code: "Delete", keyCode: 46 }, 0x5300],
  [fkey(1), 0x3B00],
  [fkey(10), 0x4400],
  [fkey(11), 0x8500],
  [fkey(12), 0x8600],
  [{ ...fkey(1), modifiers: SHIFT }, 0x5400],
  [{ ...fkey(10), modifiers: SHIFT }, 0x5D00],
  [{ ...fkey(2), modifiers: CTRL }, 0x5F00],
  [{ ...fkey(12), modifiers: CTRL }, 0x8A00],
  [{ ...fkey(3), modifiers: ALT }, 0x6A00],
  [{ ...fkey(11), modifiers: ALT }, 0x8B00],
  [{ key: "c", code: "KeyC", keyCode: 67, modifiers: CTRL }, 0x2E03],
  [{ key: "z", code: "KeyZ", keyCode: 90, modifiers: CTRL }, 0x2C1A],
  [{ key: "x", code: "KeyX", keyCode: 88, modifiers: ALT }, 0x2D00],
  [{ key: "q", code: "KeyQ", keyCode: 81, modifiers: ALT }, 0x1000],
  [{ key: "1", code: "Digit1", keyCode: 49, modifiers: ALT }, 0x7800],
  [{ key: "0", code: "Digit0", keyCode: 48, modifiers: ALT }, 0x8100],
  [{ key: "-", code: "Minus", keyCode: 189, modifiers: ALT }, 0x8200],
  [{ key: "[", code: "BracketLeft", keyCode: 219, modifiers: CTRL }, 0x1A1B],
  [{ key: "6", code: "Digit6", keyCode: 54, modifiers: CTRL }, 0x071E],
  [{ key: "7", code: "Numpad7", keyCode: 103, text: "7", location: 3 }, 0x4737],
  [{ key: "+", code: "NumpadAdd", keyCode: 107, text: "+", location: 3 }, 0x4E2B],
  [{ key: "Enter", code: "NumpadEnter", keyCode: 13, text: "\r", location: 3 }, 0x1C0D],
  [{ key: "Home", code: "Numpad7", keyCode: 36, location: 3 }, 0x4700],
  [{ key: "é", code: "Digit2", keyCode: 50, text: "é" }, 0x0382],
];

const server = await serve({ "/": web, "/fixtures/": fixtures });
const browser = await Browser.launch(chromium);
const page = await browser.newPage();
await page.send("Emulation.setDeviceMetricsOverride", { width: 1400, height: 1000, deviceScaleFactor: 1, mobile: false });
const ended = "/^(ended|error)/.test(revive.status())";

try {
  await test("the start page lists the examples", async () => {
    await page.navigate(server.url);
    const names = await page.waitFor("document.querySelectorAll('#examples a').length >= " + examples.length +
                                     " && [...document.querySelectorAll('#examples a')].map(a => a.textContent)");
    for (const ex of examples) if (!names.includes(ex.name)) throw new Error("missing " + ex.name + " in " + names);
  });

  await test("the start page runs local files from the picker and from a drop", async () => {
    const demo = ["DEMO.EXE", "DEMO.OVL", "DEMO.MSG"].map(f => path.join(native, "examples", "demo", f));
    const want = nativeScreen(demo[0], []).replace(/\d\d\/\d\d\/\d\d/g, "DATE");
    const screen = async () => (await page.eval("revive.screenText()")).replace(/\d\d\/\d\d\/\d\d/g, "DATE");
    await page.navigate(server.url);
    const { root } = await page.send("DOM.getDocument");
    const { nodeId } = await page.send("DOM.querySelector", { nodeId: root.nodeId, selector: "#files" });
    await page.send("DOM.setFileInputFiles", { nodeId, files: demo });
    await page.waitFor(ended);
    if (await screen() !== want) throw new Error("picker: screen differs:\n" + await screen());
    await page.navigate(server.url);
    await page.waitFor("revive.status() === 'idle'");
    const at = { x: 300, y: 400 };
    for (const type of ["dragEnter", "dragOver", "drop"])
      await page.send("Input.dispatchDragEvent", { type, ...at, data: { items: [], files: demo, dragOperationsMask: 1 } });
    await page.waitFor(ended);
    if (await screen() !== want) throw new Error("drop: screen differs:\n" + await screen());
  });

  for (const ex of examples) {
    await test("example " + ex.name + " shows the screen of the native run", async () => {
      await page.navigate(pageUrl(server.url, ex.program, ex.args, { clock: CLOCK }));
      await page.waitFor(ended);
      const status = await page.eval("revive.status()");
      const want = nativeScreen(path.join(native, ex.program), ex.args);
      const got = await page.eval("revive.screenText()");
      if (status !== "ended 0") throw new Error("status " + status);
      if (got !== want) throw new Error("screen differs:\n--- native\n" + want + "--- browser\n" + got);
      const start = await page.eval("revive.timing && revive.timing()");
      if (start && start.shown) console.log("      screen shown " + start.shown.toFixed(0) + " ms after the page began loading");
    });
  }

  await test("keys from the keyboard reach the application as PC key codes", async () => {
    await page.navigate(pageUrl(server.url, "fixtures/KEYS.EXE"));
    await page.waitFor("revive.status() === 'waiting'");
    const wrong = [];
    for (let i = 0; i < KEY_CASES.length; ++i) {
      const [k, want] = KEY_CASES[i];
      await page.key(k);
      await page.waitFor("revive.keyLog().length > " + i + " && revive.status() === 'waiting'");
      const got = (await page.eval("revive.keyLog()"))[i];
      if (got !== want) wrong.push(JSON.stringify(k) + ": 0x" + got.toString(16) + ", want 0x" + want.toString(16));
    }
    if (wrong.length) throw new Error(wrong.join("\n"));
  });

  await test("sendKeys queues a key script; a malformed one is refused", async () => {
    const before = (await page.eval("revive.keyLog()")).length;
    if (!await page.eval("revive.sendKeys('x{F1}{Alt-Z}')")) throw new Error("refused a good script");
    await page.waitFor("revive.keyLog().length === " + (before + 3));
    const log = (await page.eval("revive.keyLog()")).slice(before);
    if (log.join() !== [0x0078, 0x3B00, 0x2C00].join()) throw new Error("got " + log);
    if (await page.eval("revive.sendKeys('{NoSuchKey}')")) throw new Error("took a malformed script");
  });

  await test("pasted text arrives as keys", async () => {
    const before = (await page.eval("revive.keyLog()")).length;
    const text = "h\u00e9\r\n\u4e00\t";
    await page.eval(`(() => {
      const data = new DataTransfer();
      data.setData("text/plain", ${JSON.stringify(text)});
      document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    })()`);
    await page.waitFor("revive.keyLog().length === " + (before + 4));
    const log = (await page.eval("revive.keyLog()")).slice(before);
    // é is 0x82 in code page 437; the CJK character has no glyph there.
    if (log.join() !== [0x0068, 0x0082, 0x1C0D, 0x0F09].join()) throw new Error("got " + log);
  });

  await test("an endless loop leaves the page responsive and Stop ends it", async () => {
    await page.navigate(pageUrl(server.url, "fixtures/LOOPER.EXE"));
    await page.waitFor("revive.status() === 'running' && revive.screenText().startsWith('Counting')");
    // Each answer needs the page's event loop: a frozen page never gives one.
    // The engine yields every few milliseconds; the bound leaves a loaded
    // machine seconds to spare and still ends the wait for a frozen page.
    for (let i = 0; i < 5; ++i) {
      let timer;
      const late = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error("the page gave no answer within 10 s")), 10000);
      });
      try {
        await Promise.race([page.eval("new Promise(r => setTimeout(() => r(1), 10))"), late]);
      } finally {
        clearTimeout(timer);
      }
    }
    const box = await page.eval("(() => { const r = document.getElementById('stop').getBoundingClientRect();" +
                                " return [r.x + r.width / 2, r.y + r.height / 2]; })()");
    await page.click(box[0], box[1]);
    await page.waitFor(ended);
    const status = await page.eval("revive.status()");
    if (status !== "error: stopped") throw new Error("status " + status);
  });

  await test("the Ctrl-Break control interrupts a loop as Ctrl-Break does", async () => {
    await page.navigate(pageUrl(server.url, "fixtures/LOOPER.EXE"));
    await page.waitFor("revive.status() === 'running' && revive.screenText().startsWith('Counting')");
    await page.eval("document.getElementById('break').click()");
    await page.waitFor("revive.status() === 'waiting'");
    await page.key({ key: "Escape", code: "Escape", keyCode: 27 });
    await page.key({ key: "Escape", code: "Escape", keyCode: 27 });
    await page.waitFor(ended);
    // The command line with the same keys shows the same prompts.
    const want = nativeScreen(path.join(fixtures, "LOOPER.EXE"), [], ["--keys", "{Ahead}{Break}{Esc}{Esc}"]);
    const got = await page.eval("revive.screenText()");
    if (got !== want) throw new Error("screen differs:\n--- native\n" + want + "--- browser\n" + got);
    if (await page.eval("revive.status()") !== "ended 0") throw new Error(await page.eval("revive.status()"));
  });

  await test("load() ends a looping or waiting application; the next one takes keys", async () => {
    await page.navigate(pageUrl(server.url, "fixtures/LOOPER.EXE"));
    await page.waitFor("revive.status() === 'running' && revive.screenText().startsWith('Counting')");
    await page.eval("revive.load('fixtures/KEYS.EXE', [])");
    await page.waitFor("revive.status() === 'waiting' && revive.screenText().startsWith('ready')");
    await page.key(KEY_CASES[0][0]);
    await page.waitFor("revive.keyLog().length === 1");
    if ((await page.eval("revive.keyLog()"))[0] !== KEY_CASES[0][1]) throw new Error(await page.eval("revive.keyLog()"));
    // Again from a run that waits for a key: a fresh engine, a fresh log.
    await page.eval("revive.load('fixtures/KEYS.EXE', [])");
    await page.waitFor("revive.status() === 'waiting' && revive.keyLog().length === 0");
    await page.key(KEY_CASES[2][0]);
    await page.waitFor("revive.keyLog().length === 1");
    if ((await page.eval("revive.keyLog()"))[0] !== KEY_CASES[2][1]) throw new Error(await page.eval("revive.keyLog()"));
    await page.eval("revive.stop()");
    if (await page.eval("revive.status()") !== "error: stopped") throw new Error(await page.eval("revive.status()"));
  });

  await test("keys= types its script first; a fatal error ends with exit code 1 and its message", async () => {
    await page.navigate(pageUrl(server.url, "fixtures/FATAL.EXE", [], { keys: "x" }));
    await page.waitFor(ended);
    const want = nativeScreen(path.join(fixtures, "FATAL.EXE"), [], ["--keys", "x"]);
    const got = await page.eval("revive.screenText()");
    if (got !== want) throw new Error("screen differs:\n--- native\n" + want + "--- browser\n" + got);
    if (await page.eval("revive.status()") !== "ended 1") throw new Error(await page.eval("revive.status()"));
    if (!(await page.eval("document.getElementById('message').textContent")).includes("exit code 1"))
      throw new Error("no exit code shown");
    // A malformed script: the command line's reason.
    await page.navigate(pageUrl(server.url, "fixtures/FATAL.EXE", [], { keys: "{Nope" }));
    await page.waitFor(ended);
    const reason = spawnSync(path.join(native, "revive"), ["--headless", "--keys", "{Nope", "FATAL.EXE"],
                             { cwd: fixtures, encoding: "utf8" }).stderr.trim().replace(/^revive: /, "");
    if (await page.eval("revive.status()") !== "error: " + reason) throw new Error(await page.eval("revive.status()"));
  });

  await test("a missing code file shows the engine's message", async () => {
    await page.navigate(pageUrl(server.url, "fixtures/nocode/DEMO.EXE"));
    await page.waitFor("revive.status() === 'waiting'");
    const text = await page.eval("revive.screenText()");
    if (!text.includes("Cannot find overlay file : DEMO.OVL")) throw new Error("screen:\n" + text);
  });

  await test("without a message file the application runs as on the command line", async () => {
    await page.navigate(pageUrl(server.url, "fixtures/nomsg/DEMO.EXE", [], { clock: CLOCK }));
    await page.waitFor(ended);
    const want = nativeScreen(path.join(fixtures, "nomsg", "DEMO.EXE"), []);
    const got = await page.eval("revive.screenText()");
    if (got !== want) throw new Error("screen differs:\n--- native\n" + want + "--- browser\n" + got);
    if (await page.eval("revive.status()") !== "ended 0") throw new Error(await page.eval("revive.status()"));
  });

  await test("a malformed program file shows its fault in plain words", async () => {
    await page.navigate(pageUrl(server.url, "fixtures/BAD.EXE"));
    await page.waitFor(ended);
    const status = await page.eval("revive.status()");
    const shown = await page.eval("document.getElementById('message').textContent");
    // The command line's reason, word for word.
    const want = spawnSync(path.join(native, "revive"), ["--headless", "BAD.EXE"], { cwd: fixtures, encoding: "utf8" })
      .stderr.trim().replace(/^revive: /, "");
    if (status !== "error: " + want) throw new Error("status " + status + ", the command line says " + want);
    if (!shown.includes("BAD.EXE") || !shown.includes("too short")) throw new Error("message " + shown);
  });

  await test("load() starts another application", async () => {
    await page.eval("revive.load('fixtures/KEYS.EXE', [])");
    await page.waitFor("revive.status() === 'waiting' && revive.screenText().startsWith('ready')");
  });

  await test("box-drawing and block characters join without gaps", async () => {
    await page.navigate(pageUrl(server.url, "fixtures/BOXES.EXE"));
    await page.waitFor("revive.status() === 'waiting'");
    await page.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))");
    const r = await page.eval("(() => { const c = document.getElementById('screen').getBoundingClientRect();" +
                              " return { x: c.x, y: c.y, w: c.width, h: c.height }; })()");
    const shot = await page.screenshot();
    const k = r.w / 640;  // whole pixels per screen pixel
    if (k !== Math.floor(k) || r.h !== 400 * k) throw new Error("screen scaled by " + r.w / 640 + " x " + r.h / 400);
    // The screen's pixel (px, py) is lit.
    const lit = (px, py) => {
      const x = Math.floor(r.x + (px + 0.5) * k), y = Math.floor(r.y + (py + 0.5) * k);
      const i = (y * shot.width + x) * 4;
      return shot.rgba[i] > 128 && shot.rgba[i + 1] > 128 && shot.rgba[i + 2] > 128;
    };
    // Rows 1..4 and columns 9..19 (0-based) hold the single frame, with
    // full blocks in row 2, columns 10..18.
    const rowLit = (py, x0, x1) => { for (let x = x0; x < x1; ++x) if (!lit(x, py)) return x; return -1; };
    const colLit = (px, y0, y1) => { for (let y = y0; y < y1; ++y) if (!lit(px, y)) return y; return -1; };
    const find = (x, y0, y1) => { for (let y = y0; y < y1; ++y) if (lit(x, y)) return y; return -1; };
    const top = find(9 * 8 + 6, 16, 32);        // the top line's pixel row in the frame's first cell
    if (top < 0) throw new Error("no top line in the corner cell");
    const gapTop = rowLit(top, 9 * 8 + 7, 19 * 8 + 1);
    if (gapTop >= 0) throw new Error("the top line has a gap at x " + gapTop);
    let left = -1;
    for (let x = 9 * 8; x < 10 * 8; ++x) if (lit(x, 2 * 16 + 8) && lit(x, 3 * 16 + 8)) { left = x; break; }
    if (left < 0) throw new Error("no left line");
    const gapLeft = colLit(left, top + 1, 4 * 16 + 2);
    if (gapLeft >= 0) throw new Error("the left line has a gap at y " + gapLeft);
    // The bar of full blocks: every pixel of row 2, columns 10..18.
    for (let y = 2 * 16; y < 3 * 16; ++y) {
      const g = rowLit(y, 10 * 8, 19 * 8);
      if (g >= 0) throw new Error("the block bar has a gap at " + g + "," + y);
    }
  });

  // The slices of the counting and the wait end with the engine's stack at
  // its deepest, which each build must keep and resume.
  await test("a run paused at the deepest module level goes on, in both builds", async () => {
    const want = nativeScreen(path.join(fixtures, "DEEP.EXE"), [], ["--keys", "x"]);
    for (const engine of ["revive", "asyncify"]) {
      await page.navigate(pageUrl(server.url, "fixtures/DEEP.EXE", [], engine === "asyncify" ? { engine } : {}));
      await page.waitFor("revive.status() === 'waiting'");
      await page.key({ key: "x", code: "KeyX", keyCode: 88, text: "x" });
      await page.waitFor(ended);
      const got = await page.eval("revive.screenText()");
      if (got !== want) throw new Error(engine + ": screen differs:\n--- native\n" + want + "--- browser\n" + got);
      if (await page.eval("revive.status()") !== "ended 0") throw new Error(engine + ": " + await page.eval("revive.status()"));
    }
  });

  // The build for browsers without promise integration: the same page.
  await test("the Asyncify build runs an example, takes keys and stops a loop", async () => {
    const ex = examples[0];
    await page.navigate(pageUrl(server.url, ex.program, ex.args, { clock: CLOCK, engine: "asyncify" }));
    await page.waitFor(ended);
    if (await page.eval("revive.engine()") !== "revive-asyncify") throw new Error("not the Asyncify build");
    if (await page.eval("revive.screenText()") !== nativeScreen(path.join(native, ex.program), ex.args))
      throw new Error("screen differs");
    await page.navigate(pageUrl(server.url, "fixtures/KEYS.EXE", [], { engine: "asyncify" }));
    await page.waitFor("revive.status() === 'waiting'");
    await page.key(KEY_CASES[0][0]);
    await page.key({ ...fkey(1), modifiers: SHIFT });
    await page.waitFor("revive.keyLog().length === 2");
    if ((await page.eval("revive.keyLog()")).join() !== [KEY_CASES[0][1], 0x5400].join()) throw new Error("keys");
    await page.eval("revive.load('fixtures/LOOPER.EXE', [])");
    await page.waitFor("revive.screenText().startsWith('Counting')");
    await page.eval("new Promise(r => setTimeout(() => r(1), 10))");
    await page.eval("revive.stop()");
    if (await page.eval("revive.status()") !== "error: stopped") throw new Error(await page.eval("revive.status()"));
  });

  const errors = page.errors;
  if (errors.length) results.push(["no script errors on the page", new Error(errors.join("\n"))]);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(fixtures, { recursive: true, force: true });
}

const failed = results.filter(r => r[1]);
console.log("web tests: " + (results.length - failed.length) + " passed, " + failed.length + " failed");
process.exit(failed.length ? 1 : 0);
